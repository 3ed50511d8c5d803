// spawn, spawn_ex, waitpid and the settings a child starts with
// (fd_set_stdio; fd_set_inherit and fd_set_nonblock are one line each in
// the dispatcher).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "elf_check.h"
#include "processes/process_runner.h"
#include "services/services.h"
#include "unique_fd.h"

namespace ozrun {
namespace {

// The largest argument vector a child gets: its count, and its texts with
// their NULs together. Each text is also at most 4095 bytes, the longest
// that ProgramMemory::read_path reads.
constexpr uint32_t MAX_ARGUMENTS = 1024;
constexpr size_t MAX_ARGUMENT_BYTES = 64 * 1024;

constexpr uint32_t WAIT_NO_HANG = 1;

// A descriptor number for a child's 0, 1 or 2: -1 (the caller's own of that
// number) or one a descriptor may have.
bool valid_stdio(uint32_t fd) {
  return static_cast<int32_t>(fd) == -1 || fd < DescriptorTable::LIMIT;
}

}  // namespace

int32_t Services::read_arguments(uint32_t argv, uint32_t n, std::vector<std::string>& out) {
  if (n > MAX_ARGUMENTS) return -E2BIG;
  std::vector<uint32_t> pointers(n);
  if (!memory_.read(argv, pointers.data(), n * sizeof(uint32_t))) return -EFAULT;
  size_t total = 0;
  for (uint32_t p : pointers) {
    std::string text;
    int r = memory_.read_path(p, text);
    if (r == -ENAMETOOLONG) return -E2BIG;
    if (r) return r;
    total += text.size() + 1;
    if (total > MAX_ARGUMENT_BYTES) return -E2BIG;
    out.push_back(std::move(text));
  }
  return 0;
}

int32_t Services::spawn(const std::string& path, uint32_t argv, uint32_t n, const int32_t stdio[3],
                        bool inherit) {
  std::vector<std::string> args;
  if (int32_t r = read_arguments(argv, n, args)) return r;
  // Resolved like open; O_NONBLOCK so that a FIFO cannot hold the caller up.
  UniqueFd program(paths_->open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0));
  // A socket cannot be opened at all (-ENXIO); like every other node that is
  // not a regular file, it is not an ozmos executable.
  if (program.get() == -ENXIO) return -ENOEXEC;
  if (!program.valid()) return program.get();
  if (check_open_program(program.get()).exit_status != 0) return -ENOEXEC;
  auto fds = std::make_unique<DescriptorTable>();
  if (int r = fds->copy_for_child(*fds_, stdio, inherit)) return r;
  auto paths = std::make_unique<PathResolver>(*paths_);
  if (!paths->complete()) return -EMFILE;
  return start_child(kernel_, pid_, std::move(args), std::move(program),
                     {path, std::move(paths), std::move(fds)});
}

// The record holds seven words: path, argv, n, the child's 0, 1 and 2, and
// its inherit setting.
int32_t Services::spawn_ex(uint32_t record_addr) {
  uint32_t record[7];
  if (!memory_.read(record_addr, record, sizeof record)) return -EFAULT;
  std::string path;
  if (int r = take_path(record[0], path)) return r;
  int32_t stdio[3];
  for (int i = 0; i < 3; ++i) {
    if (!valid_stdio(record[3 + i])) return -EBADF;
    stdio[i] = static_cast<int32_t>(record[3 + i]);
  }
  return spawn(path, record[1], record[2], stdio, record[6] != 0);
}

int32_t Services::set_stdio(uint32_t a, uint32_t b, uint32_t c) {
  if (!valid_stdio(a) || !valid_stdio(b) || !valid_stdio(c)) return -EBADF;
  child_stdio_[0] = static_cast<int32_t>(a);
  child_stdio_[1] = static_cast<int32_t>(b);
  child_stdio_[2] = static_cast<int32_t>(c);
  return 0;
}

int32_t Services::wait_for_child(uint32_t pid, uint32_t status_addr, uint32_t options) {
  int32_t wanted = static_cast<int32_t>(pid);
  if ((options & ~WAIT_NO_HANG) != 0 || wanted == 0 || wanted < -1) return -EINVAL;
  // Checked first, so that a bad pointer never loses a child's status.
  if (status_addr != 0 && !memory_.writable(status_addr, sizeof(int32_t))) return -EFAULT;
  int status = 0;
  int child = kernel_.processes.wait_child(pid_, wanted, options & WAIT_NO_HANG, status);
  if (child > 0 && status_addr != 0) {
    int32_t value = status;
    memory_.write(status_addr, &value, sizeof value);
  }
  return child;
}

}  // namespace ozrun
