# Front door to the CMake presets. Every target installs the Debian packages that it lacks.

JOBS ?= $(shell nproc)
SOURCES = $(shell git ls-files '*.h' '*.c' '*.cpp')

.NOTPARALLEL:
.PHONY: test bench format check-format tidy clean

## The tests, natively and as AArch64 code under qemu.
test: test-host test-aarch64

## Times the workloads of bench/ on this machine.
bench: configure-host
	cmake --build build/host --parallel $(JOBS) --target benchmarks
	build/host/bench/benchmarks

## test-PRESET and build-PRESET serve every preset of CMakePresets.json.
test-%: build-%
	ctest --preset $* --parallel $(JOBS)

build-%: configure-%
	cmake --build build/$* --parallel $(JOBS)

configure-%:
	@cmake/install-packages build $(if $(findstring aarch64,$*),cross) $(if $(findstring clang,$*),check)
	cmake --preset $* --log-level=NOTICE

packages-%:
	@cmake/install-packages $*

format: packages-check
	@clang-format-16 -i $(SOURCES)

check-format: packages-check
	@clang-format-16 --dry-run --Werror $(SOURCES)

tidy: packages-check configure-host
	run-clang-tidy-16 -quiet -p build/host -j $(JOBS) '^$(CURDIR)/(?!build/|tests/)'

clean:
	rm -rf build
