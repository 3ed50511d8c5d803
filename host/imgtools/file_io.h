// Whole-file reading, and writing that never leaves a partial output behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace imgtools {

// Reads the whole file at `path` into `bytes`. On failure `error` says why
// (the system's reason, e.g. "No such file or directory").
bool read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

// Writes `bytes` to a temporary file beside `path` and renames it into place,
// so `path` holds either its old contents or the complete new file. On failure
// the temporary file is removed and `path` is untouched.
bool write_file_atomic(const std::string& path, const std::vector<uint8_t>& bytes,
                       std::string& error);

}  // namespace imgtools
