// Start-up cost of ozrun: the wall time of `ozrun exit_ozmos` (ozrun
// starting, tracing the program to its one _exit, ending) against the wall
// time of exit_native, a static i386 program that makes one Linux exit call,
// on both engines (`ozrun --engine kvm exit_ozmos` too, where it can run).
// A third program, exit_libc, returns from main on the host C library and
// is linked as ozrun is: the C library's own start-up, which ozrun cannot
// go below. What ozrun adds to that floor is also given in native runs:
// each round's (ozrun - C library) / native. Each is spawned the same way and waited for; a time
// runs from just before the spawn to the return of waitpid.
//
//   startup_bench [ROUNDS] [REPEATS] [OZRUN]   (defaults 40, 10, the build's ozrun)
//
// OZRUN names another ozrun to measure, such as an older build.
// A round runs each program once, in an order that rotates every round, so
// that a change in the machine's load falls on all. Each round gives a
// ratio to the native run; a figure is the median of all rounds' ratios,
// with the lowest and highest of the repeats' medians as its spread.
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr double TARGET = 2.5;  // ozrun's run at most this many times the native one
// What ozrun adds to the C-library floor, at most this many native runs.
constexpr double OVER_FLOOR_TARGET = 1.5;

struct Contender {
  const char* name;
  std::vector<const char*> argv;
  std::vector<double> us;       // every run's wall time
  std::vector<double> ratios;   // every round's time over the native run's
  std::vector<double> medians;  // each repeat's median ratio
};

double now_us() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Microseconds from spawn to reaped exit, or a negative value if the run
// failed or ended with a status other than 0.
double timed_run(const std::vector<const char*>& args) {
  std::vector<char*> argv;
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  argv.push_back(nullptr);
  char* no_environment[] = {nullptr};
  double start = now_us();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), no_environment) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  double spent = now_us() - start;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? spent : -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

double least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double most(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

int positive_or(const char* text, int fallback) {
  int v = text ? std::atoi(text) : 0;
  return v > 0 ? v : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = positive_or(argc > 1 ? argv[1] : nullptr, 40);
  int repeats = positive_or(argc > 2 ? argv[2] : nullptr, 10);
  Contender all[] = {
      {"native i386 exit", {EXIT_NATIVE}, {}, {}, {}},
      {"C-library exit", {EXIT_LIBC}, {}, {}, {}},
      {"ozrun, ozmos exit", {argc > 3 ? argv[3] : OZRUN, EXIT_OZMOS}, {}, {}, {}},
      {"ozrun on KVM", {argc > 3 ? argv[3] : OZRUN, "--engine", "kvm", EXIT_OZMOS}, {}, {}, {}},
  };
  // The KVM engine takes part where it runs at all.
  const int COUNT = timed_run(all[3].argv) > 0 ? 4 : 3;
  if (COUNT == 3) std::printf("(the KVM engine cannot run here: not measured)\n");
  std::vector<double> kvm_over_ptrace, kvm_over_ptrace_medians;
  Contender& native = all[0];
  // Each round's (ozrun - C library) / native, and each repeat's median.
  std::vector<double> over_floor, over_floor_medians;

  // One unmeasured round: the page cache warms up.
  for (int i = 0; i < COUNT; ++i) timed_run(all[i].argv);

  for (int r = 0; r < repeats; ++r) {
    size_t first = native.ratios.size();
    for (int round = 0; round < rounds; ++round) {
      double spent[4];
      for (int k = 0; k < COUNT; ++k) {
        int i = (round + k) % COUNT;
        spent[i] = timed_run(all[i].argv);
        if (spent[i] <= 0) {
          std::fprintf(stderr, "startup_bench: %s failed\n", all[i].argv.back());
          return 1;
        }
      }
      for (int i = 0; i < COUNT; ++i) {
        all[i].us.push_back(spent[i]);
        all[i].ratios.push_back(spent[i] / spent[0]);
      }
      over_floor.push_back((spent[2] - spent[1]) / spent[0]);
      if (COUNT == 4) kvm_over_ptrace.push_back(spent[3] / spent[2]);
    }
    for (int i = 0; i < COUNT; ++i)
      all[i].medians.push_back(
          median(std::vector<double>(all[i].ratios.begin() + first, all[i].ratios.end())));
    over_floor_medians.push_back(
        median(std::vector<double>(over_floor.begin() + first, over_floor.end())));
    if (COUNT == 4)
      kvm_over_ptrace_medians.push_back(
          median(std::vector<double>(kvm_over_ptrace.begin() + first, kvm_over_ptrace.end())));
  }

  std::printf(
      "start-up: exit-only programs, %d rounds (%d repeats of %d), wall time from spawn\n"
      "to reaped exit; ratio: median over rounds of the time over the native run's\n"
      "(spread: lowest and highest median of a repeat)\n",
      rounds * repeats, repeats, rounds);
  for (int i = 0; i < COUNT; ++i) {
    const Contender& c = all[i];
    std::printf("  %-18s median %7.1f us, best %7.1f us", c.name, median(c.us), least(c.us));
    if (&c != &native)
      std::printf(", ratio %5.2fx (%.2f-%.2f)", median(c.ratios), least(c.medians),
                  most(c.medians));
    std::printf("\n");
  }
  const Contender& ozrun = all[2];
  const Contender& libc = all[1];
  std::printf("  ozrun over the C-library floor: median %.0f us more\n",
              median(ozrun.us) - median(libc.us));
  std::printf("  ozrun over the floor, in native execs: median %.2f (%.2f-%.2f)\n",
              median(over_floor), least(over_floor_medians), most(over_floor_medians));
  std::printf("  target: ozrun at most %.1fx native: %s\n", TARGET,
              median(ozrun.ratios) <= TARGET ? "holds" : "MISSED");
  std::printf("  target: ozrun over the floor at most %.1f native execs: %s\n", OVER_FLOOR_TARGET,
              median(over_floor) <= OVER_FLOOR_TARGET ? "holds" : "MISSED");
  if (COUNT == 4) {
    double ratio = median(kvm_over_ptrace);
    std::printf("  KVM engine over ptrace engine: %.2fx (%.2f-%.2f)\n", ratio,
                least(kvm_over_ptrace_medians), most(kvm_over_ptrace_medians));
    std::printf("  target: the KVM engine at most the ptrace engine's time: %s\n",
                ratio <= 1.0 ? "holds" : "MISSED");
  }
  return 0;
}
