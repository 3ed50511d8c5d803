#include "services/service_arguments.h"

#include "services/service_table.h"

namespace ozrun {
namespace {

using A = ArgKind;
using R = ResultKind;

struct Row {
  uint32_t nr;
  ServiceArguments shown;
};

// open shows two arguments: its EDX is a copy of the flags, not a mode.
constexpr Row ROWS[] = {
    {svc_write, {{A::DESCRIPTOR, A::BYTES_IN, A::UINT}, R::NUMBER, CLASS_DESC}},
    {svc__exit, {{A::INT}, R::NONE, CLASS_PROCESS}},
    {svc_read, {{A::DESCRIPTOR, A::BYTES_OUT, A::UINT}, R::NUMBER, CLASS_DESC}},
    {svc_open, {{A::PATH, A::OPEN_FLAGS}, R::DESCRIPTOR, CLASS_FILE | CLASS_DESC}},
    {svc_close, {{A::DESCRIPTOR}, R::NUMBER, CLASS_DESC}},
    {svc_getkey, {{}, R::KEY, CLASS_DESC}},
    {svc_writefile, {{A::PATH, A::BYTES_IN, A::UINT}, R::NUMBER, CLASS_FILE}},
    {svc_usleep, {{A::UINT}, R::NUMBER, 0}},
    {svc_mkdir, {{A::PATH}, R::NUMBER, CLASS_FILE}},
    {svc_unlink, {{A::PATH}, R::NUMBER, CLASS_FILE}},
    {svc_rmdir, {{A::PATH}, R::NUMBER, CLASS_FILE}},
    {svc_getcwd, {{A::TEXT_OUT, A::UINT}, R::NUMBER, CLASS_FILE}},
    {svc_ozmfs_stream_begin, {{A::PATH}, R::NUMBER, CLASS_FILE | CLASS_DESC}},
    {svc_ozmfs_stream_write, {{A::HANDLE, A::BYTES_IN, A::UINT}, R::NUMBER, CLASS_DESC}},
    {svc_ozmfs_stream_end, {{A::HANDLE}, R::NUMBER, CLASS_DESC}},
    {svc_chdir, {{A::PATH}, R::NUMBER, CLASS_FILE}},
    {svc_mmap,
     {{A::ADDRESS, A::UINT, A::MMAP_PROT, A::MMAP_FLAGS, A::DESCRIPTOR, A::UINT},
      R::ADDRESS,
      CLASS_DESC | CLASS_MEMORY}},
    {svc_munmap, {{A::ADDRESS, A::UINT}, R::NUMBER, CLASS_MEMORY}},
    {svc_lseek, {{A::DESCRIPTOR, A::INT, A::SEEK_WHENCE}, R::NUMBER, CLASS_DESC}},
    {svc_pipe, {{A::DESCRIPTORS_OUT}, R::NUMBER, CLASS_DESC}},
    {svc_mkfifo, {{A::PATH}, R::NUMBER, CLASS_FILE}},
    {svc_dup, {{A::DESCRIPTOR}, R::DESCRIPTOR, CLASS_DESC}},
    {svc_dup2, {{A::DESCRIPTOR, A::DESCRIPTOR}, R::DESCRIPTOR, CLASS_DESC}},
    {svc_fd_set_inherit, {{A::INT}, R::NUMBER, CLASS_DESC | CLASS_PROCESS}},
    {svc_fd_set_stdio,
     {{A::DESCRIPTOR, A::DESCRIPTOR, A::DESCRIPTOR}, R::NUMBER, CLASS_DESC | CLASS_PROCESS}},
    {svc_fd_set_nonblock, {{A::DESCRIPTOR, A::INT}, R::NUMBER, CLASS_DESC}},
    {svc_spawn, {{A::PATH, A::ARGV, A::UINT}, R::NUMBER, CLASS_FILE | CLASS_PROCESS}},
    {svc_waitpid, {{A::INT, A::STATUS_OUT, A::WAIT_OPTIONS}, R::NUMBER, CLASS_PROCESS}},
    {svc_spawn_ex, {{A::SPAWN_RECORD}, R::NUMBER, CLASS_FILE | CLASS_PROCESS}},
};

constexpr ServiceArguments UNKNOWN_SERVICE = {
    {A::HEX, A::HEX, A::HEX, A::HEX, A::HEX, A::HEX}, R::NUMBER, 0};

constexpr const Row* find_row(uint32_t nr) {
  for (const Row& row : ROWS)
    if (row.nr == nr) return &row;
  return nullptr;
}

constexpr unsigned shown_count(const ServiceArguments& a) {
  unsigned n = 0;
  while (n < MAX_SERVICE_ARGS && a.args[n] != A::NONE) ++n;
  return n;
}

// Every service has a row, and no row shows a register the service does
// not take.
constexpr bool rows_match_the_service_list() {
  struct Listed {
    uint32_t nr;
    unsigned args;
  };
  constexpr Listed LISTED[] = {
#define OZMOS_SERVICE(name, number, args, ...) {number, args},
#include "services.def"
#undef OZMOS_SERVICE
  };
  for (const Listed& s : LISTED) {
    const Row* row = find_row(s.nr);
    if (!row || shown_count(row->shown) > s.args) return false;
  }
  return sizeof ROWS / sizeof ROWS[0] == sizeof LISTED / sizeof LISTED[0];
}
static_assert(rows_match_the_service_list(), "one row per service, within its registers");

}  // namespace

const ServiceArguments& service_arguments(uint32_t nr) {
  const Row* row = find_row(nr);
  return row ? row->shown : UNKNOWN_SERVICE;
}

}  // namespace ozrun
