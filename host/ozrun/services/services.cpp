#include "services/services.h"

#include <cerrno>
#include <ctime>
#include <optional>
#include <utility>

#include "processes/signal_watch.h"
#include "services/service_table.h"

namespace ozrun {
namespace {

int32_t without_restart_codes(int32_t result) { return is_restart_code(result) ? -EINTR : result; }

int32_t sleep_microseconds(uint32_t usec) {
  timespec t{static_cast<time_t>(usec / 1000000), static_cast<long>(usec % 1000000) * 1000};
  return nanosleep(&t, nullptr) == 0 ? 0 : -errno;
}

}  // namespace

int Services::take_path(uint32_t addr, std::string& path) {
  int r = memory_.read_path(addr, path);
  trace_.path(r == 0 ? &path : nullptr);
  return r;
}

Services::Services(Kernel& kernel, int pid, Engine& engine, std::unique_ptr<PathResolver> paths,
                   std::unique_ptr<DescriptorTable> fds)
    : kernel_(kernel),
      pid_(pid),
      memory_(engine),
      trace_(kernel.trace, pid),
      faults_(kernel.faults),
      paths_(std::move(paths)),
      fds_(std::move(fds)) {
  trace_.watch({&memory_, fds_.get()});
}

ServiceOutcome Services::carry_out(const ServiceCall& call) {
  // A service may block in a host call that a signal must cut short, and
  // may start processes: from the first one on, a thread watches the
  // signals. _exit alone needs none.
  if (call.nr != svc__exit && kernel_.signals) kernel_.signals->start();
  const FaultRule* fault = faults_.pick(call.nr);
  ServiceShape shape = service_shape(call.nr);
  trace_.begin(call, shape);
  // Read once here for every service that takes a path; a path that cannot
  // be read is the call's result, unless a fault rule answers instead.
  std::string path;
  int path_error = shape.takes_path ? take_path(call.args[0], path) : 0;
  if (fault && fault->has_ret) {
    // Not carried out; the trace still shows what it would have acted on.
    if (call.nr == svc_ozmfs_stream_write) note_stream_write_result(call.args[0], fault->ret);
    trace_.end(fault->ret, true, false);
    return {fault->ret};
  }
  if (call.nr == svc__exit) {
    trace_.end(std::nullopt, false);
    return {0, true, static_cast<int>(call.args[0] & 0xff)};
  }
  uint32_t limit = fault ? fault->max : UINT32_MAX;
  int32_t result = path_error ? path_error : without_restart_codes(dispatch(call, path, limit));
  trace_.end(result, fault != nullptr);
  return {result};
}

ServiceOutcome Services::interrupted(const ServiceCall& call) {
  ServiceShape shape = service_shape(call.nr);
  trace_.begin(call, shape);
  if (shape.takes_path && trace_.enabled()) {
    std::string path;
    take_path(call.args[0], path);
  }
  trace_.end(-EINTR, false);
  return {-EINTR};
}

// Every service of the list has its case here: a missing one is an error,
// not a warning, wherever this file is built.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
int32_t Services::dispatch(const ServiceCall& call, const std::string& path, uint32_t limit) {
  if (!service_shape(call.nr).name) return -ENOSYS;  // a number that no service has
  const uint32_t* a = call.args;
  // No default, so that the compiler sees every service of the list.
  switch (static_cast<ServiceNumber>(call.nr)) {
    case svc_write: return write(a[0], a[1], a[2], limit);
    case svc_read: return read(a[0], a[1], a[2], limit);
    case svc_open: return open(path, a[1]);  // EDX is not a mode: new files get 0666 less the umask
    case svc_close: return fds_->close(a[0]);
    case svc_getkey: return getkey();
    case svc_writefile: return writefile(path, a[1], a[2]);
    case svc_usleep: return sleep_microseconds(a[0]);
    case svc_mkdir: return make_directory(path);
    case svc_unlink: return unlink(path);
    case svc_rmdir: return remove_directory(path);
    case svc_getcwd: return current_directory(a[0], a[1]);
    case svc_ozmfs_stream_begin: return stream_begin(path);
    case svc_ozmfs_stream_write: return stream_write(a[0], a[1], a[2], limit);
    case svc_ozmfs_stream_end: return stream_end(a[0]);
    case svc_chdir: return change_directory(path);
    case svc_lseek: return lseek(a[0], a[1], a[2]);
    case svc_pipe: return pipe(a[0]);
    case svc_mkfifo: return make_fifo(path);
    case svc_dup: return fds_->dup(a[0]);
    case svc_dup2: return fds_->dup2(a[0], a[1]);
    case svc_fd_set_inherit: child_inherits_ = a[0] != 0; return 0;
    case svc_fd_set_stdio: return set_stdio(a[0], a[1], a[2]);
    case svc_fd_set_nonblock: return fds_->set_nonblock(a[0], a[1] != 0);
    case svc_spawn: return spawn(path, a[1], a[2], child_stdio_, child_inherits_);
    case svc_spawn_ex: return spawn_ex(a[0]);
    case svc_waitpid: return wait_for_child(a[0], a[1], a[2]);
    case svc_mmap: return mmap(a[0], a[1], a[2], a[3], a[4], a[5]);
    case svc_munmap: return munmap(a[0], a[1]);
    case svc__exit: break;  // carry_out ends the program before dispatching
  }
  return -ENOSYS;
}
#pragma GCC diagnostic pop

}  // namespace ozrun
