// A scratch directory for one test.
#pragma once

#include <string>
#include <string_view>

namespace host_test {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes. Throws std::runtime_error if it
// cannot be made.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "ozmos-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Canonical, so that paths a program reports compare equal to it.
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

}  // namespace host_test
