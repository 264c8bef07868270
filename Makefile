# Front door to the CMake presets. Every target installs the Debian packages that it lacks.

JOBS ?= $(shell nproc)
SOURCES = $(shell git ls-files '*.h' '*.c' '*.cpp')

.NOTPARALLEL:
.PHONY: test demo bench accuracy accuracy-record sheets fuzz train test-training format check-format tidy clean

## The tests, natively and as AArch64 code under qemu.
test: test-host test-aarch64

## Times the workloads of bench/ on this machine.
bench: configure-host
	cmake --build build/host --parallel $(JOBS) --target benchmarks
	build/host/bench/benchmarks

## Measures the library on the validation faces of FACES=<folder> and prints the tables; fails when
## a figure fell from those of bench/accuracy/reached.txt. After the model data changes,
## `make accuracy-record` measures anew and writes the file, to be committed with the data.
FACES ?= ../shared/faces
ACCURACY_THREADS ?= 4
ACCURACY = build/host/bench/accuracy/accuracy "$(FACES)" --threads $(ACCURACY_THREADS)
accuracy: configure-host
	cmake --build build/host --parallel $(JOBS) --target accuracy
	$(ACCURACY) --compare bench/accuracy/reached.txt

accuracy-record: configure-host
	cmake --build build/host --parallel $(JOBS) --target accuracy
	$(ACCURACY) --record bench/accuracy/reached.txt

## Measures as `make accuracy` does and draws the failed and the WORST worst faces of each sub-mode
## into build/sheets/submodeM.png, each with a list beside it.
WORST ?= 16
sheets: configure-host
	cmake --build build/host --parallel $(JOBS) --target accuracy
	$(ACCURACY) --sheets build/sheets --worst $(WORST)

## Outlines one face of a photo. RECT is its left, top, right and bottom; MODE a sub-mode, 0 to 5.
PHOTO ?= /usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg
RECT ?= 170 155 354 339
MODE ?= 0
OUT ?= build/demo.png
demo: configure-host
	cmake --build build/host --parallel $(JOBS) --target outline_demo
	build/host/example/outline_demo "$(PHOTO)" $(RECT) "$(MODE)" "$(OUT)"

## Fuzzes for FUZZ_SECONDS in all, shared evenly by the targets, each on FUZZ_JOBS processes from
## tests/fuzz/seeds/<target>: exports_fuzz the five exports, images_fuzz the frame check, crops,
## warps, colour conversions, copies and resizes, kernels_fuzz the uint8 and float layers against
## their references. Inputs that crash are left in build/fuzz as crash-*, and each target's corpus
## grows in build/fuzz/corpus/<target>.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 4
FUZZ_TARGETS = exports_fuzz images_fuzz kernels_fuzz
fuzz: configure-fuzz
	cmake --build build/fuzz --parallel $(JOBS) --target $(FUZZ_TARGETS)
	@set -e; share=$$(( $(FUZZ_SECONDS) / $(words $(FUZZ_TARGETS)) )); \
	for target in $(FUZZ_TARGETS); do \
	  mkdir -p build/fuzz/corpus/$$target; \
	  (cd build/fuzz && set -x && tests/fuzz/$$target -fork=$(FUZZ_JOBS) -max_total_time=$$share \
	    -timeout=60 -rss_limit_mb=4096 corpus/$$target ../../tests/fuzz/seeds/$$target); \
	done

## test-PRESET and build-PRESET serve every preset of CMakePresets.json.
test-%: build-%
	ctest --preset $* --parallel $(JOBS)

build-%: configure-%
	cmake --build build/$* --parallel $(JOBS)

configure-%:
	@cmake/install-packages build $(if $(findstring aarch64,$*),cross) \
	  $(if $(findstring clang,$*)$(findstring fuzz,$*),check)
	cmake --preset $* --log-level=NOTICE

## Rebuilds data/ from the labelled photos in FACES=<folder>, which takes hours.
train: recipe-all

test-training: recipe-check

recipe-%: packages-train configure-host
	cmake --build build/host --parallel $(JOBS) --target training_shim training_kernels
	$(MAKE) -f training/Makefile -j $(JOBS) $*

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
