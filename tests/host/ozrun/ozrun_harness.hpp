// Running ozrun from a test, scratch directories, and a small JSON reader
// for --trace output.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace ozrun_test {

struct RunResult {
  int status = -1; // ozrun's exit status; -1 if it did not exit normally
  std::string out;
  std::string err;
};

struct RunSetup {
  std::string stdin_text;
  std::string cwd;       // empty: the test's own
  mode_t umask = 022;
};

// Runs ozrun with these arguments and waits for it.
RunResult run_ozrun(const std::vector<std::string>& args, const RunSetup& setup = {});

// A fresh directory under the system's temporary directory, removed with
// everything in it at the end of the test.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view content);
// Names in a directory, sorted, without "." and "..".
std::vector<std::string> list_dir(const std::string& path);

struct Json {
  enum Kind { null, boolean, number, string, array, object } kind = null;
  bool flag = false;
  long long number_value = 0;
  std::string text;
  std::vector<Json> items;                          // array
  std::vector<std::pair<std::string, Json>> fields; // object, in order

  const Json* get(std::string_view key) const;
  std::vector<std::string> keys() const;
};

// Parses exactly one JSON value (integers only); false if malformed.
bool parse_json(std::string_view text, Json& out);

// Each line of a trace, parsed; a line that does not parse fails the test.
std::vector<Json> parse_trace_lines(const std::string& trace);

} // namespace ozrun_test
