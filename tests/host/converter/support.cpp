/*
 * Runs pelvane under ozrun with a trace and returns its result together with the parsed trace; it
 * also builds the pixel words, frames and noise that tests compare against or feed in. Both public
 * runners go through run_traced, which builds the command line, runs it, reads the trace and then
 * deletes the trace file. For expected output, words_of turns pixels into RGB565 words and frame
 * puts the 16-byte header before them.
 */
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

namespace pelvane_test {

namespace {

RunResult run_traced(const std::string& trace_path, const std::string& cwd,
                     const std::vector<std::string>& ozrun_options, const std::string& program,
                     const std::vector<std::string>& args, std::optional<mode_t> umask) {
  // ozrun's options must stand before the program and the program's arguments after it, so the
  // order of these steps is the order of the command line.
  std::vector<std::string> argv = {host_test::staged("bin/ozrun"), "--trace", trace_path};
  argv.insert(argv.end(), ozrun_options.begin(), ozrun_options.end());
  argv.push_back(program.empty() ? host_test::staged("ozmos/bin/pelvane") : program);
  argv.insert(argv.end(), args.begin(), args.end());
  // Braced initialisers are evaluated left to right, so the run has ended before its trace is
  // read.
  RunResult result{host_test::run_program(argv, {"", cwd, umask}),
                   host_test::read_trace(trace_path)};
  std::filesystem::remove(trace_path);
  return result;
}

}  // namespace

RunResult run_pelvane(const TempDir& dir, const std::vector<std::string>& args,
                      const std::vector<std::string>& faults, const std::string& program) {
  std::vector<std::string> options;
  for (const auto& f : faults) {
    options.push_back("--fault");
    options.push_back(f);
  }
  return run_traced(dir / ".trace", dir.path(), options, program, args, std::nullopt);
}

RunResult run_pelvane_in(const std::string& cwd, const std::vector<std::string>& ozrun_options,
                         const std::vector<std::string>& args) {
  // This directory lives until the function returns, so the trace path stays valid for the whole
  // run.
  TempDir traces("ozmos-trace");
  return run_traced(traces / "trace", cwd, ozrun_options, {}, args, 022);
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

uint16_t rgb565(uint8_t r, uint8_t g, uint8_t b) {
  // The low 3, 2 and 3 bits are dropped: (128, 128, 128) gives 0x8000 | 0x0400 | 0x0010 = 0x8410.
  return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

std::vector<uint16_t> words_of(const Bytes& pixels, int channels) {
  std::vector<uint16_t> words;
  // Bytes that don't fill a last pixel are ignored: 7 bytes at 3 channels give 2 words. Channels
  // must be 1, or at least 3, since the colour branch reads three bytes.
  for (size_t i = 0; i + channels <= pixels.size(); i += channels) {
    if (channels == 1)
      words.push_back(rgb565(pixels[i], pixels[i], pixels[i]));
    else
      words.push_back(rgb565(pixels[i], pixels[i + 1], pixels[i + 2]));
  }
  return words;
}

Bytes frame(uint16_t width, uint16_t height, const std::vector<uint16_t>& words) {
  // Widened first, so that large dimensions don't overflow int. The size comes from the
  // dimensions, not from the words passed: 3 x 2 gives 12.
  uint32_t size = uint32_t{width} * height * 2;
  Bytes b = {'V',
             'F',
             'R',
             '1',
             static_cast<uint8_t>(width),
             static_cast<uint8_t>(width >> 8),
             static_cast<uint8_t>(height),
             static_cast<uint8_t>(height >> 8),
             1,
             0,
             0,
             0,
             static_cast<uint8_t>(size),
             static_cast<uint8_t>(size >> 8),
             static_cast<uint8_t>(size >> 16),
             static_cast<uint8_t>(size >> 24)};
  for (uint16_t w : words) {
    b.push_back(static_cast<uint8_t>(w));
    b.push_back(static_cast<uint8_t>(w >> 8));
  }
  return b;
}

Bytes noise(size_t count, uint32_t seed) {
  Bytes b(count);
  // A zero state would stay zero for ever under these shifts, so the lowest bit is set; seeds 2
  // and 3 therefore give the same bytes.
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
    // An open that failed or has no recorded result left nothing to close.
    if (trace[i].name != "open" || !trace[i].ret || *trace[i].ret < 0) continue;
    bool closed = false;
    // Only calls after the open count, because an earlier close of the same number belonged to
    // another use of it.
    for (size_t j = i + 1; j < trace.size() && !closed; ++j)
      closed = trace[j].name == "close" && !trace[j].args.empty() &&
               static_cast<int64_t>(trace[j].args[0]) == *trace[i].ret;
    EXPECT_TRUE(closed) << "descriptor " << *trace[i].ret << " from open #" << i << " never closed";
  }
}

}  // namespace pelvane_test
