/*
 * Makes a uniquely named directory and deletes its whole tree on destruction.
 */
#include "temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace host_test {

TempDir::TempDir(std::string_view prefix) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp overwrites the X's in place, so pattern then holds the real name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = std::filesystem::canonical(pattern).string();
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace host_test
