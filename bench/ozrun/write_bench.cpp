// The cost of one ozmos `write` under ozrun against one native Linux
// `write` from a 32-bit program, both to /dev/null, measured in one run by
// the same freestanding program (write_loop) with the time-stamp counter.
//
//   write_bench [CALLS] [REPEATS]     (defaults 20000 and 9)
//
// Each run of write_loop reports its best batch of calls. A repeat is one
// native run and one under ozrun on each engine (the KVM one where it can
// run), in an order that rotates every repeat, so that a change in the
// machine's load falls on all; it gives one ratio of each. Prints
// each figure's median over the repeats and the ratio's median with the
// lowest and highest repeat.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Runs argv and returns the number it prints, or -1.
long run_for_cycles(const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[64];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) return -1;
  return std::strtol(text.c_str(), nullptr, 10);
}

template <typename T>
T median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

constexpr double TARGET = 15;       // an ozmos write at most this many times a native one
constexpr double KVM_TARGET = 1.5;  // on the KVM engine

}  // namespace

int main(int argc, char** argv) {
  std::string calls = argc > 1 ? argv[1] : "20000";
  int repeats = argc > 2 ? std::atoi(argv[2]) : 9;
  if (repeats < 1) repeats = 1;
  const std::vector<std::string> runs[] = {
      {WRITE_LOOP, "linux", calls},
      {OZRUN, WRITE_LOOP, "ozmos", calls},
      {OZRUN, "--engine", "kvm", WRITE_LOOP, "ozmos", calls},
  };
  const int count = run_for_cycles(runs[2]) > 0 ? 3 : 2;
  if (count == 2) std::printf("(the KVM engine cannot run here: not measured)\n");
  std::vector<long> native, traced, kvm;
  std::vector<double> ratios, kvm_ratios, kvm_over_ptrace;
  for (int i = 0; i < repeats; ++i) {
    long cycles[3] = {};
    for (int k = 0; k < count; ++k) {
      int which = (i + k) % count;
      cycles[which] = run_for_cycles(runs[which]);
      if (cycles[which] <= 0) {
        std::fprintf(stderr, "write_bench: a run failed (%s)\n", runs[which].back().c_str());
        return 1;
      }
    }
    native.push_back(cycles[0]);
    traced.push_back(cycles[1]);
    ratios.push_back(static_cast<double>(cycles[1]) / static_cast<double>(cycles[0]));
    if (count == 3) {
      kvm.push_back(cycles[2]);
      kvm_ratios.push_back(static_cast<double>(cycles[2]) / static_cast<double>(cycles[0]));
      kvm_over_ptrace.push_back(static_cast<double>(cycles[2]) / static_cast<double>(cycles[1]));
    }
  }
  double ratio = median(ratios);
  std::printf(
      "one-byte write to /dev/null, %s calls per run in 10 batches (the best counts), "
      "median of %d repeats\n",
      calls.c_str(), repeats);
  std::printf("  native Linux write (i386, int 0x80): %8ld cycles/call\n", median(native));
  std::printf("  ozmos write under ozrun:             %8ld cycles/call\n", median(traced));
  std::printf("  ozrun/native: %.1fx (repeats %.1f-%.1f)\n", ratio,
              *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()));
  std::printf("  target: at most %.0fx: %s\n", TARGET, ratio <= TARGET ? "holds" : "MISSED");
  if (count == 3) {
    double k = median(kvm_ratios), kp = median(kvm_over_ptrace);
    std::printf("  ozmos write on the KVM engine:       %8ld cycles/call\n", median(kvm));
    std::printf("  KVM/native: %.2fx (repeats %.2f-%.2f)\n", k,
                *std::min_element(kvm_ratios.begin(), kvm_ratios.end()),
                *std::max_element(kvm_ratios.begin(), kvm_ratios.end()));
    std::printf("  KVM/ptrace: %.2fx (repeats %.2f-%.2f)\n", kp,
                *std::min_element(kvm_over_ptrace.begin(), kvm_over_ptrace.end()),
                *std::max_element(kvm_over_ptrace.begin(), kvm_over_ptrace.end()));
    std::printf("  target: KVM at most %.1fx native: %s\n", KVM_TARGET,
                k <= KVM_TARGET ? "holds" : "MISSED");
    std::printf("  target: KVM at most a third of ptrace: %s\n",
                kp <= 1.0 / 3 ? "holds" : "MISSED");
  }
  return 0;
}
