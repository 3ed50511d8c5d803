// ozrun's side of the ozmos services for one process: one member per
// service, carrying out a stopped call against the host. Results are what
// the program gets in EAX: a count, descriptor or handle (>= 0), or a
// negative Linux errno. Each process has its own Services, with its own
// descriptors, streams, working directory and fault counts; only its tracer
// thread uses them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "files/descriptor_table.h"
#include "files/path_resolver.h"
#include "files/stream_table.h"
#include "kernel.h"
#include "memory/program_memory.h"
#include "services/fault_rules.h"
#include "services/service_table.h"
#include "trace/trace_fan_out.h"

namespace ozrun {

struct ServiceOutcome {
  int32_t result = 0;   // for EAX, unless the program ends
  bool ends = false;    // _exit was called
  int exit_status = 0;  // with this status
};

class Services {
 public:
  Services(Kernel& kernel, int pid, Engine& engine, std::unique_ptr<PathResolver> paths,
           std::unique_ptr<DescriptorTable> fds);

  // Learns the program's memory as it was started; call once, while it
  // is held at its first instruction. False with `error` if it cannot.
  bool learn_memory_layout(std::string& error) { return memory_.learn_layout(error); }

  // Carries out one call, or answers it as a --fault rule says.
  ServiceOutcome carry_out(const ServiceCall& call);

  // Answers a call -EINTR without carrying it out: a signal is on its way
  // to the program, or ozrun is ending.
  ServiceOutcome interrupted(const ServiceCall& call);

 private:
  // `limit` is a --fault max=N (else no limit) on the bytes a call moves;
  // `path` is the path a service that takes one named, already read.
  int32_t dispatch(const ServiceCall& call, const std::string& path, uint32_t limit);

  // Reads the path at `addr` and shows it in the trace: 0 or -errno.
  int take_path(uint32_t addr, std::string& path);

  // services_descriptors.cpp
  int32_t write(uint32_t fd, uint32_t buf, uint32_t len, uint32_t limit);
  int32_t read(uint32_t fd, uint32_t buf, uint32_t len, uint32_t limit);
  int32_t open(const std::string& path, uint32_t flags);
  static constexpr int NOT_A_DESCRIPTOR = INT32_MIN;
  int open_program_descriptor(const std::string& path, int host_flags);
  int32_t lseek(uint32_t fd, uint32_t offset, uint32_t whence);
  int32_t pipe(uint32_t fds_addr);
  int32_t getkey();

  // services_filesystem.cpp
  int32_t make_directory(const std::string& path);
  int32_t unlink(const std::string& path);
  int32_t remove_directory(const std::string& path);
  int32_t make_fifo(const std::string& path);
  int32_t change_directory(const std::string& path);
  int32_t current_directory(uint32_t buf, uint32_t size);
  int32_t writefile(const std::string& path, uint32_t data, uint32_t len);

  // services_memory.cpp
  int32_t mmap(uint32_t addr, uint32_t len, uint32_t prot, uint32_t flags, uint32_t fd,
               uint32_t offset);
  int32_t munmap(uint32_t addr, uint32_t len);
  // Fills [at, at+len) of a new mapping from the file, from `offset` on.
  int32_t copy_file_into(uint32_t at, uint32_t len, int host, uint32_t offset);

  // services_streams.cpp
  int32_t stream_begin(const std::string& path);
  int32_t stream_write(uint32_t handle, uint32_t buf, uint32_t len, uint32_t limit);
  int32_t stream_end(uint32_t handle);
  void note_stream_write_result(uint32_t handle, int32_t result);

  // services_processes.cpp
  int32_t spawn(const std::string& path, uint32_t argv, uint32_t n, const int32_t stdio[3],
                bool inherit);
  int32_t spawn_ex(uint32_t record_addr);
  int32_t wait_for_child(uint32_t pid, uint32_t status_addr, uint32_t options);
  int32_t set_stdio(uint32_t a, uint32_t b, uint32_t c);
  int32_t read_arguments(uint32_t argv, uint32_t n, std::vector<std::string>& out);

  Kernel& kernel_;
  int pid_;
  ProgramMemory memory_;
  TraceWriter trace_;
  FaultPlan faults_;
  std::unique_ptr<PathResolver> paths_;
  std::unique_ptr<DescriptorTable> fds_;
  StreamTable streams_;
  // What a child gets (fd_set_stdio, fd_set_inherit): the descriptors
  // that become its 0, 1 and 2 (-1: the caller's own of that number), and
  // whether it also gets every other open descriptor.
  int32_t child_stdio_[3] = {-1, -1, -1};
  bool child_inherits_ = false;
};

}  // namespace ozrun
