// The cost of one ozmos `write` under ozrun against one native Linux
// `write` from a 32-bit program, both to /dev/null, measured in one run by
// the same freestanding program (write_loop) with the time-stamp counter.
// Prints both figures (the median of several runs each) and their ratio.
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

long median(std::vector<long> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string calls = argc > 1 ? argv[1] : "100000";
  int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  if (rounds < 1) rounds = 1;
  std::vector<long> native, traced;
  // Alternate the two, so that a change in the machine's load falls on both.
  for (int i = 0; i < rounds; ++i) {
    long n = run_for_cycles({WRITE_LOOP, "linux", calls});
    long t = run_for_cycles({OZRUN, WRITE_LOOP, "ozmos", calls});
    if (n <= 0 || t <= 0) {
      std::fprintf(stderr, "write_bench: a run failed (native %ld, ozrun %ld)\n", n, t);
      return 1;
    }
    native.push_back(n);
    traced.push_back(t);
  }
  long n = median(native), t = median(traced);
  std::printf("one-byte write to /dev/null, %s calls per run, median of %d runs\n", calls.c_str(),
              rounds);
  std::printf("  native Linux write (i386, int 0x80): %8ld cycles/call\n", n);
  std::printf("  ozmos write under ozrun:             %8ld cycles/call\n", t);
  std::printf("  ratio: %.1fx (target: at most 15x)\n",
              static_cast<double>(t) / static_cast<double>(n));
  return 0;
}
