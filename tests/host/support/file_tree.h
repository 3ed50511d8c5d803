// A directory tree as a value: every node under a top directory, found
// with lstat alone, so that a test can compare a whole tree before and
// after a run and see that nothing changed but what it expected.
#pragma once

#include <sys/types.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace host_test {

struct TreeNode {
  char kind = '?';      // f file, d directory, l link, p FIFO, c device, b block device, s socket
  std::string content;  // a file's bytes, a link's target
  mode_t mode = 0;      // permission bits (0 for a link)
  uid_t uid = 0;
  gid_t gid = 0;
  dev_t rdev = 0;  // a device's number
  bool operator==(const TreeNode&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TreeNode& n);

// Nodes by their path relative to the top ("a", "a/b").
using FileTree = std::map<std::string, TreeNode>;

// Every node under `top`. No link is followed and only regular files are
// opened, so a FIFO or a device is never touched.
FileTree snapshot_tree(const std::string& top);

// One line per path that differs: gone, appeared, or changed.
std::vector<std::string> tree_differences(const FileTree& expected, const FileTree& actual);

}  // namespace host_test
