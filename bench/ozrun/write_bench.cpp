// The cost of one ozmos `write` under ozrun against one native Linux
// `write` from a 32-bit program, both to /dev/null, measured in one run by
// the same freestanding program (write_loop) with the time-stamp counter.
//
//   write_bench [CALLS] [REPEATS]     (defaults 20000 and 9)
//
// Each run of write_loop reports its best batch of calls. A repeat is one
// native run and one under ozrun, the order swapped every repeat, so that a
// change in the machine's load falls on both; it gives one ratio. Prints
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

constexpr double kTarget = 15;  // an ozmos write at most this many times a native one

}  // namespace

int main(int argc, char** argv) {
  std::string calls = argc > 1 ? argv[1] : "20000";
  int repeats = argc > 2 ? std::atoi(argv[2]) : 9;
  if (repeats < 1) repeats = 1;
  std::vector<long> native, traced;
  std::vector<double> ratios;
  for (int i = 0; i < repeats; ++i) {
    long n, t;
    if (i % 2 == 0) {
      n = run_for_cycles({WRITE_LOOP, "linux", calls});
      t = run_for_cycles({OZRUN, WRITE_LOOP, "ozmos", calls});
    } else {
      t = run_for_cycles({OZRUN, WRITE_LOOP, "ozmos", calls});
      n = run_for_cycles({WRITE_LOOP, "linux", calls});
    }
    if (n <= 0 || t <= 0) {
      std::fprintf(stderr, "write_bench: a run failed (native %ld, ozrun %ld)\n", n, t);
      return 1;
    }
    native.push_back(n);
    traced.push_back(t);
    ratios.push_back(static_cast<double>(t) / static_cast<double>(n));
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
  std::printf("  target: at most %.0fx: %s\n", kTarget, ratio <= kTarget ? "holds" : "MISSED");
  return 0;
}
