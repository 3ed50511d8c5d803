// Running pelvane under ozrun from host tests, reading ozrun's trace, and
// building REI inputs and the VFR1 frames they must give, byte by byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelvane_test {

using Bytes = std::vector<uint8_t>;

// One line of ozrun's --trace output.
struct TraceCall {
  std::string name;
  std::vector<uint64_t> args;
  std::optional<std::string> path;
  Bytes data;
  std::optional<int64_t> ret;  // none for _exit
  bool fault = false;
};

struct RunResult {
  int status = -1;     // ozrun's exit status: the program's own
  std::string out;     // the program's descriptor 1
  std::string err;     // ozrun's own diagnostics
  std::vector<TraceCall> trace;
};

// A fresh directory under the system's temporary directory, removed with
// everything in it at the end of its scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// ozrun [--fault RULE]... --trace FILE pelvane ARGS..., run in `dir`.
RunResult run_pelvane(const TempDir& dir, const std::vector<std::string>& args,
                      const std::vector<std::string>& faults = {});

void write_file(const std::string& path, const Bytes& bytes);
Bytes read_file(const std::string& path);
bool file_exists(const std::string& path);

// A REI file: the 12-byte little-endian header, then the payload.
Bytes rei(uint16_t width, uint16_t height, uint8_t channels, uint8_t flags, const Bytes& payload,
          uint8_t reserved0 = 0, uint8_t reserved1 = 0);

// The RGB565 word of one pixel: the top 5, 6 and 5 bits of red, green, blue.
uint16_t rgb565(uint8_t r, uint8_t g, uint8_t b);

// The words of a pixel buffer of `channels` bytes per pixel (grey: all three
// from the one byte; a fourth byte is not used).
std::vector<uint16_t> words_of(const Bytes& pixels, int channels);

// A VFR1 file: "VFR1", width, height, format 1, data size, then the words,
// all little-endian.
Bytes frame(uint16_t width, uint16_t height, const std::vector<uint16_t>& words);

// Deterministic noise bytes.
Bytes noise(size_t count, uint32_t seed);

// Checks that every descriptor an `open` in the trace returned is closed
// later in it.
void expect_descriptors_closed(const std::vector<TraceCall>& trace);

// The calls of the trace with this service name.
std::vector<TraceCall> calls_named(const std::vector<TraceCall>& trace, const std::string& name);

}  // namespace pelvane_test
