/*
 * Records the usable CPUs and the starting one, from which children's tracer threads later pick
 * theirs.
 */
#include "processes/cpu_pinning.h"

#include <sched.h>

namespace ozrun {
namespace {

cpu_set_t g_usable_cpus;  // as ozrun found them; set before any thread starts
int g_first_cpu = -1;

void pin_calling_thread(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

}  // namespace

void keep_to_one_cpu() {
  int cpu = sched_getcpu();
  // Read before pinning, which would narrow the mask to one CPU.
  if (cpu < 0 || sched_getaffinity(0, sizeof g_usable_cpus, &g_usable_cpus) != 0) return;
  g_first_cpu = cpu;
  pin_calling_thread(cpu);
}

void keep_child_to_one_cpu(int pid) {
  if (g_first_cpu < 0) return;
  // With CPUs 0-3 usable and 2 first, pid 4 skips 2, 3, 0 and gets 1.
  int turn = (pid - 1) % CPU_COUNT(&g_usable_cpus);
  for (int step = 0; step < CPU_SETSIZE; ++step) {
    int cpu = (g_first_cpu + step) % CPU_SETSIZE;
    if (CPU_ISSET(cpu, &g_usable_cpus) && turn-- == 0) return pin_calling_thread(cpu);
  }
}

}  // namespace ozrun
