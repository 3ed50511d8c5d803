#include "service_table.hpp"

namespace ozrun {
namespace {

struct NamedService {
  const char* name;
  uint32_t nr;
};

constexpr NamedService kNamedServices[] = {
#define OZMOS_SERVICE(name, number) {#name, number},
#include "services.def"
#undef OZMOS_SERVICE
};

// Kept as a switch without a default so that a service added to the list
// without a shape here draws a -Wswitch warning.
constexpr ServiceShape shape_of(ServiceNumber s) {
  switch (s) {
    case svc_write: return {"write", 3, false, true};
    case svc__exit: return {"_exit", 1, false, false};
    case svc_read: return {"read", 3, false, true};
    case svc_open: return {"open", 3, true, false};
    case svc_close: return {"close", 1, false, false};
    case svc_getkey: return {"getkey", 0, false, false};
    case svc_writefile: return {"writefile", 3, true, true};
    case svc_usleep: return {"usleep", 1, false, false};
    case svc_mkdir: return {"mkdir", 1, true, false};
    case svc_unlink: return {"unlink", 1, true, false};
    case svc_rmdir: return {"rmdir", 1, true, false};
    case svc_getcwd: return {"getcwd", 2, false, false};
    case svc_ozmfs_stream_begin: return {"ozmfs_stream_begin", 1, true, false};
    case svc_ozmfs_stream_write: return {"ozmfs_stream_write", 3, false, true};
    case svc_ozmfs_stream_end: return {"ozmfs_stream_end", 1, false, false};
    case svc_chdir: return {"chdir", 1, true, false};
    case svc_mmap: return {"mmap", 6, false, false};
    case svc_munmap: return {"munmap", 2, false, false};
    case svc_lseek: return {"lseek", 3, false, false};
    case svc_pipe: return {"pipe", 1, false, false};
    case svc_mkfifo: return {"mkfifo", 1, true, false};
    case svc_dup: return {"dup", 1, false, false};
    case svc_dup2: return {"dup2", 2, false, false};
    case svc_fd_set_inherit: return {"fd_set_inherit", 1, false, false};
    case svc_fd_set_stdio: return {"fd_set_stdio", 3, false, false};
    case svc_fd_set_nonblock: return {"fd_set_nonblock", 2, false, false};
    case svc_spawn: return {"spawn", 3, true, false};
    case svc_waitpid: return {"waitpid", 3, false, false};
    case svc_spawn_ex: return {"spawn_ex", 1, false, false};
  }
  // Not a service: the trace shows all six registers, which helps to spot a
  // program built for another system.
  return {nullptr, 6, false, false};
}

}  // namespace

// ServiceNumber has a fixed underlying type, so every 32-bit value is one of
// its values and the switch's fall-through covers the numbers with no service.
ServiceShape service_shape(uint32_t nr) { return shape_of(static_cast<ServiceNumber>(nr)); }

std::optional<uint32_t> service_by_name(std::string_view name) {
  for (const NamedService& s : kNamedServices)
    if (name == s.name) return s.nr;
  // The wrapper sleep() has a row of its own for service 22.
  if (name == "sleep") return svc_usleep;
  return std::nullopt;
}

}  // namespace ozrun
