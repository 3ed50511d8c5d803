/*
 * Walks a directory tree into a map from relative path to node, and compares two such maps. The
 * walk records what lstat reports for each entry, adding a regular file's bytes or a link's
 * target, and descends only into real directories. The comparison then needs no file system: it
 * looks up each map's paths in the other and prints the nodes that differ.
 */
#include "file_tree.h"

#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "files.h"

namespace host_test {
namespace {

void add_nodes(FileTree& tree, const std::string& top, const std::string& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string path = entry.path().string();
    struct stat st {};
    // An entry that lstat cannot reach, such as one removed during the walk, is left out of the
    // tree.
    if (lstat(path.c_str(), &st) != 0) continue;
    TreeNode n;
    // Keeps the set-user-ID, set-group-ID and sticky bits with the permissions; the file type goes
    // into kind instead.
    n.mode = st.st_mode & 07777;
    n.uid = st.st_uid;
    n.gid = st.st_gid;
    if (S_ISREG(st.st_mode)) {
      n.kind = 'f';
      n.content = read_file(path);
    } else if (S_ISDIR(st.st_mode)) {
      n.kind = 'd';
      add_nodes(tree, top, path);
    } else if (S_ISLNK(st.st_mode)) {
      n.kind = 'l';
      n.content = std::filesystem::read_symlink(path).string();
      n.mode = 0;  // a link's own bits mean nothing
    } else if (S_ISFIFO(st.st_mode)) {
      n.kind = 'p';
    } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
      n.kind = S_ISCHR(st.st_mode) ? 'c' : 'b';
      n.rdev = st.st_rdev;
    } else if (S_ISSOCK(st.st_mode)) {
      n.kind = 's';
    }
    // Cuts off top and the slash after it, so top must not end in a slash itself: with top
    // "/tmp/x", "/tmp/x/a/b" is stored as "a/b".
    tree[path.substr(top.size() + 1)] = n;
  }
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const TreeNode& n) {
  return os << n.kind << " '" << n.content << "' mode " << std::oct << n.mode << std::dec
            << " owner " << n.uid << ":" << n.gid << " rdev " << n.rdev;
}

FileTree snapshot_tree(const std::string& top) {
  FileTree tree;
  add_nodes(tree, top, top);
  return tree;
}

std::vector<std::string> tree_differences(const FileTree& expected, const FileTree& actual) {
  std::vector<std::string> out;
  // Here a is the node found and b the one wanted; a null pointer leaves its part out of the line.
  auto say = [&out](const std::string& path, const char* what, const TreeNode* a,
                    const TreeNode* b) {
    std::ostringstream line;
    line << path << ": " << what;
    if (a) line << " " << *a;
    if (b) line << ", wanted " << *b;
    out.push_back(line.str());
  };
  for (const auto& [path, node] : expected) {
    auto found = actual.find(path);
    if (found == actual.end())
      say(path, "gone", nullptr, &node);
    else if (!(found->second == node))
      say(path, "is", &found->second, &node);
  }
  // The first loop has already reported paths present in both trees, so only those missing from
  // expected are left.
  for (const auto& [path, node] : actual)
    if (!expected.count(path)) say(path, "appeared:", &node, nullptr);
  return out;
}

}  // namespace host_test
