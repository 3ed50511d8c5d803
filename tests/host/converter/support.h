// Running pelvane under ozrun from host tests, and building REI inputs and
// the VFR1 frames they must give, byte by byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/rei_file.h"
#include "support/temp_dir.h"
#include "support/trace.h"

namespace pelvane_test {

using host_test::Bytes;
using host_test::calls_named;
using host_test::read_bytes;
using host_test::rei;
using host_test::TempDir;
using host_test::TraceCall;
using host_test::write_bytes;

struct RunResult : host_test::RunResult {
  std::vector<TraceCall> trace;  // ozrun's trace of the run
};

// ozrun [--fault RULE]... --trace FILE pelvane ARGS..., run in `dir`. The
// status is the program's own; `out` is its descriptor 1, `err` ozrun's own
// diagnostics. `program` is another build of pelvane to run instead of the
// staged one.
RunResult run_pelvane(const TempDir& dir, const std::vector<std::string>& args,
                      const std::vector<std::string>& faults = {}, const std::string& program = {});

// As run_pelvane, but run in `cwd` with umask 022, with `ozrun_options`
// (such as --root) before the program and the trace kept in a directory of
// its own, so that `cwd` holds only what pelvane makes.
RunResult run_pelvane_in(const std::string& cwd, const std::vector<std::string>& ozrun_options,
                         const std::vector<std::string>& args);

bool file_exists(const std::string& path);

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

}  // namespace pelvane_test
