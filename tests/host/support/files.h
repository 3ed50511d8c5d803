// Whole files read and written in one call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace host_test {

using Bytes = std::vector<uint8_t>;

// A file's bytes; empty if it cannot be read.
std::string read_file(const std::filesystem::path& path);
Bytes read_bytes(const std::filesystem::path& path);

// Creates or truncates the file; throws std::runtime_error if it cannot be
// written.
void write_file(const std::filesystem::path& path, std::string_view content);
void write_bytes(const std::filesystem::path& path, const Bytes& content);

// Names in a directory, sorted, without "." and "..".
std::vector<std::string> list_dir(const std::filesystem::path& path);

}  // namespace host_test
