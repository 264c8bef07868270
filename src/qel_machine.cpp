/*
 * Supplies the machine that the library asks by default, built on system calls and system files,
 * and a pointer through which another can take its place.
 */
#include "src/qel_machine.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace qel {
namespace {

int32_t bind_calling_thread(const CpuSet& cpus) {
  // Thread id 0 means the calling thread. The raw call returns -1 on failure.
  return static_cast<int32_t>(
      syscall(SYS_sched_setaffinity, 0, sizeof cpus.bits, cpus.bits.data()));
}

constinit Machine real_machine{
    .cpuinfo_path = "/proc/cpuinfo",
    .cpu_type_path = "/sys/devices/soc1/cpu_type",
    .configured_cpus = [] { return static_cast<int32_t>(sysconf(_SC_NPROCESSORS_CONF)); },
    .online_cpus = [] { return static_cast<int32_t>(sysconf(_SC_NPROCESSORS_ONLN)); },
    .set_affinity = bind_calling_thread,
};

// Set at compile time, so machine() already works while other globals are being constructed.
constinit Machine* current_machine = &real_machine;

}  // namespace

Machine& machine() { return *current_machine; }

// The replacement is not owned and must outlive its use; it brings its own cached values.
void replace_machine(Machine* replacement) {
  current_machine = replacement ? replacement : &real_machine;
}

}  // namespace qel
