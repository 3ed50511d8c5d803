/*
 * Reads and writes files through binary streams, so bytes pass unchanged, and lists directories in
 * a fixed order. The byte vector writer goes through the text one, so both share its truncation
 * and its error check.
 */
#include "files.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace host_test {

std::string read_file(const std::filesystem::path& path) {
  // If the open fails, the iterator equals the end iterator at once and the result is empty, so a
  // caller cannot tell a missing file from an empty one.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // A failed open leaves the stream in a failed state and the write does nothing, so this check
  // catches that too.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_bytes(const std::filesystem::path& path, const Bytes& content) {
  write_file(path, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

std::vector<std::string> list_dir(const std::filesystem::path& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path))
    names.push_back(entry.path().filename().string());
  // The directory iterator gives entries in no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace host_test
