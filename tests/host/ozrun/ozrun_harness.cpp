#include "ozrun_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ozrun_test {

RunResult run_ozrun(const std::vector<std::string>& args, const RunSetup& setup) {
  TempDir io;
  std::string in = io / "stdin", out = io / "stdout", err = io / "stderr";
  write_file(in, setup.stdin_text);
  pid_t pid = fork();
  if (pid == 0) {
    int in_fd = open(in.c_str(), O_RDONLY);
    int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(200);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (!setup.cwd.empty() && chdir(setup.cwd.c_str()) != 0) _exit(201);
    umask(setup.umask);
    rlimit no_core{0, 0}; // the signal tests crash on purpose
    setrlimit(RLIMIT_CORE, &no_core);
    std::vector<char*> argv;
    std::string ozrun = OZRUN_PATH;
    argv.push_back(ozrun.data());
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(202);
  }
  RunResult result;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.out = read_file(out);
  result.err = read_file(err);
  return result;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ozrun-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
  // Canonical, so that paths the program reports compare equal.
  path_ = std::filesystem::canonical(pattern).string();
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file(const std::string& path, std::string_view content) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

const Json* Json::get(std::string_view key) const {
  for (const auto& [k, v] : fields)
    if (k == key) return &v;
  return nullptr;
}

std::vector<std::string> Json::keys() const {
  std::vector<std::string> out;
  for (const auto& field : fields) out.push_back(field.first);
  return out;
}

namespace {

struct Reader {
  std::string_view s;
  size_t i = 0;

  bool literal(std::string_view word) {
    if (s.substr(i, word.size()) != word) return false;
    i += word.size();
    return true;
  }

  bool string(std::string& out) {
    if (i >= s.size() || s[i] != '"') return false;
    for (++i; i < s.size(); ++i) {
      char c = s[i];
      if (c == '"') {
        ++i;
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (++i >= s.size()) return false;
      switch (s[i]) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'u': {
        if (i + 4 >= s.size()) return false;
        unsigned v = static_cast<unsigned>(std::stoul(std::string(s.substr(i + 1, 4)), nullptr, 16));
        if (v > 0xff) return false; // the trace escapes single bytes only
        out += static_cast<char>(v);
        i += 4;
        break;
      }
      default: return false;
      }
    }
    return false;
  }

  bool value(Json& out) {
    if (i >= s.size()) return false;
    char c = s[i];
    if (c == '{') {
      out.kind = Json::object;
      ++i;
      if (i < s.size() && s[i] == '}') return ++i, true;
      for (;;) {
        std::string key;
        Json v;
        if (!string(key) || !literal(":") || !value(v)) return false;
        out.fields.emplace_back(std::move(key), std::move(v));
        if (literal("}")) return true;
        if (!literal(",")) return false;
      }
    }
    if (c == '[') {
      out.kind = Json::array;
      ++i;
      if (i < s.size() && s[i] == ']') return ++i, true;
      for (;;) {
        Json v;
        if (!value(v)) return false;
        out.items.push_back(std::move(v));
        if (literal("]")) return true;
        if (!literal(",")) return false;
      }
    }
    if (c == '"') {
      out.kind = Json::string;
      return string(out.text);
    }
    if (literal("null")) return out.kind = Json::null, true;
    if (literal("true")) return out.kind = Json::boolean, out.flag = true, true;
    if (literal("false")) return out.kind = Json::boolean, out.flag = false, true;
    size_t start = i;
    if (s[i] == '-') ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == start || (s[start] == '-' && i == start + 1)) return false;
    out.kind = Json::number;
    out.number_value = std::stoll(std::string(s.substr(start, i - start)));
    return true;
  }
};

} // namespace

bool parse_json(std::string_view text, Json& out) {
  Reader r{text};
  return r.value(out) && r.i == text.size();
}

std::vector<Json> parse_trace_lines(const std::string& trace) {
  std::vector<Json> lines;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    Json j;
    EXPECT_TRUE(parse_json(line, j)) << "not one JSON value: " << line;
    lines.push_back(std::move(j));
  }
  return lines;
}

} // namespace ozrun_test
