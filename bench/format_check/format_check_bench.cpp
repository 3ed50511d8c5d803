// Compile-time cost of the format check on the project's own ozmos code:
// the compile commands of the build (compile_commands.json) that load the
// plugin, each run as it is and run once more with the plugin left out, the
// two in turns, source by source.
//
//   format_check_bench [REPEATS] [EVERY]   (defaults 5, 8: every 8th command)
//
// A command's cost is the processor time of the compiler's processes (user
// and system, from wait4), which other work on a shared machine moves less
// than wall time. Its output goes to a scratch file, never into the build
// tree. A batch is one run of one command; per source and repeat each
// contender runs BATCHES times, the two in turns, and keeps its best. A
// repeat's figure is the sum of the bests with the check over the sum
// without; the figure printed is the median over the repeats, with the
// lowest and highest repeat.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double TARGET = 1.05;  // the check adds at most 5% to a compile
constexpr int BATCHES = 3;       // runs of each contender per source and repeat

double ms_of(const timeval& t) {
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

// Processor milliseconds (user and system) of a shell command line and all
// it runs (the driver, cc1, as), or a negative value if it failed.
double timed_shell(const std::string& command) {
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
    return -1;
  int status = 0;
  rusage used{};
  if (wait4(pid, &status, 0, &used) != pid) return -1;
  const double spent = ms_of(used.ru_utime) + ms_of(used.ru_stime);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? spent : -1;
}

// The JSON string that starts at text[at] (its opening quote), unescaped;
// `at` moves past it.
std::string json_string(const std::string& text, size_t& at) {
  std::string out;
  for (++at; at < text.size() && text[at] != '"'; ++at) {
    if (text[at] == '\\' && at + 1 < text.size()) {
      ++at;
      out += text[at] == 'n' ? '\n' : text[at] == 't' ? '\t' : text[at];
    } else {
      out += text[at];
    }
  }
  ++at;
  return out;
}

struct Compile {
  std::string directory, command;
};

// The "directory" and "command" of every entry of a compile_commands.json
// (CMake writes one object per source, with those string fields).
std::vector<Compile> read_compile_commands(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  std::vector<Compile> found;
  Compile current;
  for (size_t at = 0; (at = text.find('"', at)) != std::string::npos;) {
    const std::string key = json_string(text, at);
    const size_t colon = text.find_first_not_of(" \t\n", at);
    if (colon == std::string::npos || text[colon] != ':') continue;
    at = text.find('"', colon);
    if (at == std::string::npos) break;
    const std::string value = json_string(text, at);
    if (key == "directory") current.directory = value;
    if (key == "command") current.command = value;
    if (key == "file") {
      found.push_back(current);
      current = {};
    }
  }
  return found;
}

// The command with its "-o FILE" sent to `output`.
std::string with_output(const std::string& command, const std::string& output) {
  const size_t o = command.find(" -o ");
  if (o == std::string::npos) return command;
  const size_t end = command.find(' ', o + 4);
  return command.substr(0, o + 4) + output + (end == std::string::npos ? "" : command.substr(end));
}

// The command with every word that starts with one of `prefixes` left out.
std::string without(const std::string& command, const std::vector<std::string>& prefixes) {
  std::string out = command;
  for (const std::string& prefix : prefixes) {
    for (size_t at; (at = out.find(" " + prefix)) != std::string::npos;) {
      const size_t end = out.find(' ', at + 1);
      out.erase(at, end == std::string::npos ? std::string::npos : end - at);
    }
  }
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

int positive_or(const char* text, int fallback) {
  const int v = text ? std::atoi(text) : 0;
  return v > 0 ? v : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = positive_or(argc > 1 ? argv[1] : nullptr, 5);
  const int every = positive_or(argc > 2 ? argv[2] : nullptr, 8);
  const std::string plugin_option = std::string(" -fplugin=") + FORMAT_PLUGIN;

  char scratch[] = "/tmp/format-check-bench.XXXXXX";
  if (!mkdtemp(scratch)) {
    std::perror("format_check_bench: mkdtemp");
    return 1;
  }
  const std::string output = std::string(scratch) + "/out.o";

  struct Pair {
    std::string with, without;
  };
  std::vector<Pair> pairs;
  int seen = 0;
  for (const Compile& c : read_compile_commands(COMPILE_COMMANDS)) {
    if (c.command.find(plugin_option) == std::string::npos) continue;
    if (seen++ % every != 0) continue;
    const std::string command =
        "cd '" + c.directory + "' && exec " + with_output(c.command, output);
    pairs.push_back(
        {command, without(command, {plugin_option.substr(1), "-fplugin-arg-ozmos_format-"})});
  }
  if (pairs.empty()) {
    std::fprintf(stderr,
                 "format_check_bench: no command in %s loads %s (a build with "
                 "OZMOS_FORMAT_CHECK=ON)\n",
                 COMPILE_COMMANDS, FORMAT_PLUGIN);
    return 1;
  }

  // One unmeasured pass: the page cache warms up.
  for (const Pair& p : pairs) timed_shell(p.with), timed_shell(p.without);

  std::vector<double> ratios, added_ms, base_ms;
  for (int r = 0; r < repeats; ++r) {
    double with_total = 0, without_total = 0;
    for (size_t k = 0; k < pairs.size(); ++k) {
      // Each contender's best of BATCHES runs, taken in turns.
      double with_best = 1e300, without_best = 1e300;
      for (int b = 0; b < BATCHES; ++b) {
        const bool with_first = (k + r + b) % 2 == 0;
        double first = timed_shell(with_first ? pairs[k].with : pairs[k].without);
        double second = timed_shell(with_first ? pairs[k].without : pairs[k].with);
        if (first < 0 || second < 0) {
          std::fprintf(stderr, "format_check_bench: a compile failed: %s\n", pairs[k].with.c_str());
          return 1;
        }
        if (!with_first) std::swap(first, second);
        with_best = std::min(with_best, first);
        without_best = std::min(without_best, second);
      }
      with_total += with_best;
      without_total += without_best;
    }
    ratios.push_back(with_total / without_total);
    added_ms.push_back((with_total - without_total) / static_cast<double>(pairs.size()));
    base_ms.push_back(without_total / static_cast<double>(pairs.size()));
  }
  unlink(output.c_str());
  rmdir(scratch);

  const double m = median(ratios);
  std::printf(
      "format check: %zu of the build's %d ozmos compile commands, %d repeats; each run with\n"
      "the check and without, in turns; processor time of the compiler\n",
      pairs.size(), seen, repeats);
  std::printf("  compile without the check: median %.1f ms per source\n", median(base_ms));
  std::printf("  with the check: %.3fx (%.3f-%.3f), %+.2f ms per source\n", m,
              *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()), median(added_ms));
  std::printf("  target: at most %.2fx: %s\n", TARGET, m <= TARGET ? "holds" : "MISSED");
  return 0;
}
