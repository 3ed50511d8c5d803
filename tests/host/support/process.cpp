/*
 * Runs a program in a forked child whose standard streams are files in a scratch directory, and
 * reads the output back once the child has ended. The child prepares itself between fork and
 * execv; a checked step that fails there ends it through give_up with a status from 200 to 203,
 * which the parent collects like an ordinary exit. The scratch directory lives until run_program
 * returns, so it outlasts the reading.
 */
#include "process.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "files.h"
#include "temp_dir.h"

namespace host_test {
namespace {

// Child side: says why it gives up on stderr (already the err file, or the
// test's own) and exits with `code`.
[[noreturn]] void give_up(int code, const char* what, const std::string& name) {
  std::string message =
      std::string("cannot ") + what + " " + name + ": " + std::strerror(errno) + "\n";
  if (write(2, message.data(), message.size()) < 0) {
    // Nothing left to tell.
  }
  // Not exit(), which would run the test's exit handlers and flush its copied stdio buffers a
  // second time.
  _exit(code);
}

}  // namespace

RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options) {
  RunResult result;
  if (argv.empty()) {
    result.err = "no program given\n";
    return result;
  }
  TempDir io("ozmos-run");
  const std::string in = io / "stdin", out = io / "stdout", err = io / "stderr";
  write_file(in, options.stdin_text);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    // Close-on-exec: after the dup2s the program holds only 0, 1 and 2.
    const int in_fd = open(in.c_str(), O_RDONLY | O_CLOEXEC);
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0) give_up(200, "open", io.path());
    if (dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0)
      give_up(200, "redirect to", io.path());
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
      give_up(201, "change to", options.cwd);
    // Set after the output files are made, so it affects only what the program creates.
    if (options.umask) umask(*options.umask);
    // The order matters: once setuid has given up root, changing the groups would be refused. The
    // files are already open, so the new user needs no right to them.
    if (options.user &&
        (setgroups(0, nullptr) != 0 || setgid(*options.user) != 0 || setuid(*options.user) != 0))
      give_up(203, "become user", std::to_string(*options.user));
    // Some tests crash their programs on purpose: no core files.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    execv(args[0], args.data());
    give_up(202, "start", argv[0]);
  }
  if (pid < 0) {
    result.err = std::string("fork failed: ") + std::strerror(errno) + "\n";
    return result;
  }
  int wstatus = 0;
  pid_t waited;
  while ((waited = waitpid(pid, &wstatus, 0)) < 0 && errno == EINTR) {
  }
  if (waited == pid) {
    if (WIFEXITED(wstatus)) {
      result.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
      result.signal = WTERMSIG(wstatus);
      // Signal 9, for example, gives status 137.
      result.status = 128 + result.signal;
    }
  }
  result.out = read_file(out);
  result.err = read_file(err);
  return result;
}

// An empty OZMOS_STAGE counts as unset.
std::string staged(const std::string& relative) {
  const char* stage = std::getenv("OZMOS_STAGE");
  return std::string(stage && *stage ? stage : OZMOS_STAGE_DIR) + "/" + relative;
}

}  // namespace host_test
