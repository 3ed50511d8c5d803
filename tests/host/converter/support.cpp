#include "support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace pelvane_test {
namespace {

std::string stage_dir() {
  const char* env = std::getenv("OZMOS_STAGE");
  return env && *env ? env : OZMOS_STAGE_DIR;
}

std::string read_fd(int fd) {
  std::string text;
  char buf[4096];
  ssize_t got;
  while ((got = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(got));
  return text;
}

// A minimal reader for the trace's flat JSON objects: keys with numbers,
// null, true, strings or arrays of numbers as values.
class TraceLine {
 public:
  explicit TraceLine(const std::string& line) : s_(line) {}

  TraceCall parse() {
    TraceCall call;
    expect('{');
    while (peek() != '}') {
      std::string key = string();
      expect(':');
      if (key == "name") {
        if (peek() == 'n') word("null");
        else call.name = string();
      } else if (key == "args") {
        expect('[');
        while (peek() != ']') {
          call.args.push_back(static_cast<uint64_t>(number()));
          if (peek() == ',') ++at_;
        }
        expect(']');
      } else if (key == "path") {
        if (peek() == 'n') word("null");
        else call.path = string();
      } else if (key == "data") {
        std::string hex = string();
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
          call.data.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
      } else if (key == "ret") {
        if (peek() == 'n') word("null");
        else call.ret = number();
      } else if (key == "fault") {
        word("true");
        call.fault = true;
      } else {
        // "nr" and anything added later: a number, null or true.
        if (peek() == 'n') word("null");
        else if (peek() == 't') word("true");
        else number();
      }
      if (peek() == ',') ++at_;
    }
    return call;
  }

 private:
  char peek() const { return at_ < s_.size() ? s_[at_] : '\0'; }
  void expect(char c) {
    if (peek() != c) throw std::runtime_error("trace line: expected '" + std::string(1, c) + "' in " + s_);
    ++at_;
  }
  void word(const char* w) {
    for (; *w; ++w) expect(*w);
  }
  int64_t number() {
    size_t used = 0;
    int64_t v = std::stoll(s_.substr(at_), &used);
    at_ += used;
    return v;
  }
  std::string string() {
    expect('"');
    std::string out;
    while (peek() != '"') {
      char c = s_[at_++];
      if (c == '\\') {
        char e = s_[at_++];
        if (e == 'u') {
          out += static_cast<char>(std::stoul(s_.substr(at_, 4), nullptr, 16));
          at_ += 4;
        } else {
          out += e;
        }
      } else {
        out += c;
      }
    }
    expect('"');
    return out;
  }

  const std::string& s_;
  size_t at_ = 0;
};

std::vector<TraceCall> read_trace(const std::string& path) {
  std::vector<TraceCall> calls;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) calls.push_back(TraceLine(line).parse());
  return calls;
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pelvane-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

RunResult run_pelvane(const TempDir& dir, const std::vector<std::string>& args,
                      const std::vector<std::string>& faults) {
  std::string stage = stage_dir();
  std::string trace_path = dir.file(".trace");
  std::vector<std::string> argv = {stage + "/bin/ozrun", "--trace", trace_path};
  for (const auto& f : faults) {
    argv.push_back("--fault");
    argv.push_back(f);
  }
  argv.push_back(stage + "/ozmos/bin/pelvane");
  argv.insert(argv.end(), args.begin(), args.end());

  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[0]);
    close(err_pipe[1]);
    if (chdir(dir.path().c_str()) != 0) _exit(120);
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    _exit(121);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  RunResult result;
  // pelvane writes a line at most, and ozrun little more: neither pipe can
  // fill while the other is drained first.
  result.out = read_fd(out_pipe[0]);
  result.err = read_fd(err_pipe[0]);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  result.trace = read_trace(trace_path);
  std::filesystem::remove(trace_path);
  return result;
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

Bytes rei(uint16_t width, uint16_t height, uint8_t channels, uint8_t flags, const Bytes& payload,
          uint8_t reserved0, uint8_t reserved1) {
  const uint8_t header[12] = {0x00, 0x49, 0x45, 0x52,
                              static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                              static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8),
                              channels, flags, reserved0, reserved1};
  Bytes b(sizeof header + payload.size());
  std::copy(std::begin(header), std::end(header), b.begin());
  std::copy(payload.begin(), payload.end(), b.begin() + sizeof header);
  return b;
}

uint16_t rgb565(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

std::vector<uint16_t> words_of(const Bytes& pixels, int channels) {
  std::vector<uint16_t> words;
  for (size_t i = 0; i + channels <= pixels.size(); i += channels) {
    if (channels == 1) words.push_back(rgb565(pixels[i], pixels[i], pixels[i]));
    else words.push_back(rgb565(pixels[i], pixels[i + 1], pixels[i + 2]));
  }
  return words;
}

Bytes frame(uint16_t width, uint16_t height, const std::vector<uint16_t>& words) {
  uint32_t size = uint32_t{width} * height * 2;
  Bytes b = {'V', 'F', 'R', '1',
             static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
             static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8),
             1, 0, 0, 0,
             static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
             static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
  for (uint16_t w : words) {
    b.push_back(static_cast<uint8_t>(w));
    b.push_back(static_cast<uint8_t>(w >> 8));
  }
  return b;
}

Bytes noise(size_t count, uint32_t seed) {
  Bytes b(count);
  uint32_t s = seed | 1;
  for (auto& v : b) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    v = static_cast<uint8_t>(s >> 11);
  }
  return b;
}

void expect_descriptors_closed(const std::vector<TraceCall>& trace) {
  for (size_t i = 0; i < trace.size(); ++i) {
    if (trace[i].name != "open" || !trace[i].ret || *trace[i].ret < 0) continue;
    bool closed = false;
    for (size_t j = i + 1; j < trace.size() && !closed; ++j)
      closed = trace[j].name == "close" && !trace[j].args.empty() &&
               static_cast<int64_t>(trace[j].args[0]) == *trace[i].ret;
    EXPECT_TRUE(closed) << "descriptor " << *trace[i].ret << " from open #" << i << " never closed";
  }
}

std::vector<TraceCall> calls_named(const std::vector<TraceCall>& trace, const std::string& name) {
  std::vector<TraceCall> out;
  for (const auto& c : trace)
    if (c.name == name) out.push_back(c);
  return out;
}

}  // namespace pelvane_test
