// The kinds of thing that can stand at an output path, for the tests of
// writefile, the ozmfs streams and pelvane's frame writer: one shared table
// of prepared states and of what a native open for writing would make of
// each, and a scratch layout that prepares one of them.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "file_tree.h"
#include "temp_dir.h"

namespace host_test {

// top/outside.txt ("secret") and top/root/, which holds sub/ and is the
// program's working directory (and its --root when a case is confined).
// The output path is always "out" in root.
struct OutputLayout {
  std::string top, root;
  std::string in(const std::string& name) const { return root + "/" + name; }
};

// A regular file that the write leaves holding the new bytes.
struct OutputWritten {
  std::string path;  // relative to top
  mode_t mode;
};

struct OutputPathCase {
  const char* name;
  std::function<void(const OutputLayout&)> prepare;  // throws if it cannot
  bool confined;                                     // run under --root root
  int open_result;                                   // 0, or what starting the write gives (-errno)
  int write_result;                                  // 0, or what the first write of bytes gives
  std::vector<OutputWritten> written;                // every file changed; nothing else may change
  bool fifo = false;          // root/out is a FIFO, which the layout holds open for reading
  bool needs_device = false;  // made with mknod
};

const std::vector<OutputPathCase>& output_path_cases();

// Whether this host lets a test make and open device nodes (root, and a
// file system that allows them); `why` says what stands in the way.
bool device_nodes_work(std::string& why);

// One case prepared in a fresh scratch directory.
class PreparedOutput {
 public:
  explicit PreparedOutput(const OutputPathCase& c);
  ~PreparedOutput();
  PreparedOutput(const PreparedOutput&) = delete;
  PreparedOutput& operator=(const PreparedOutput&) = delete;

  const OutputLayout& layout() const { return layout_; }

  // The tree as prepared, before the run.
  const FileTree& before() const { return before_; }

  // The tree the run must leave: as before, with every written file holding
  // `content` (a file replaced as root keeps its owner and group).
  FileTree expected_after(const std::string& content) const;

  // What reached the FIFO's reader (empty when the case has no FIFO).
  std::string fifo_bytes();

 private:
  const OutputPathCase& case_;
  TempDir top_;
  OutputLayout layout_;
  int fifo_reader_ = -1;
  FileTree before_;
};

}  // namespace host_test
