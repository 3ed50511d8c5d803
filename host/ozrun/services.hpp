// ozrun's side of the ozmos services: one member per service, carrying out
// a stopped call against the host. Results are what the program gets in
// EAX: a count, descriptor or handle (>= 0), or a negative Linux errno.
#pragma once

#include <cstdint>
#include <string>

#include "descriptor_table.hpp"
#include "fault_rules.hpp"
#include "path_resolver.hpp"
#include "program_memory.hpp"
#include "service_table.hpp"
#include "stream_table.hpp"
#include "trace_writer.hpp"
#include "tracee.hpp"

namespace ozrun {

struct ServiceOutcome {
  int32_t result = 0;   // for EAX, unless the program ends
  bool ends = false;    // _exit was called
  int exit_status = 0;  // with this status
};

class Services {
 public:
  Services(ProgramMemory& memory, PathResolver& paths, TraceWriter& trace)
      : memory_(memory), paths_(paths), trace_(trace) {}

  // Carries out one call; `fault` is the --fault rule that picked it, if any.
  ServiceOutcome carry_out(const ServiceCall& call, const FaultRule* fault);

  // Answers a call -EINTR without carrying it out: a signal is on its way
  // to the program.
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

  // services_streams.cpp
  int32_t stream_begin(const std::string& path);
  int32_t stream_write(uint32_t handle, uint32_t buf, uint32_t len, uint32_t limit);
  int32_t stream_end(uint32_t handle);
  void note_stream_write_result(uint32_t handle, int32_t result);

  ProgramMemory& memory_;
  PathResolver& paths_;
  TraceWriter& trace_;
  DescriptorTable fds_;
  StreamTable streams_;
};

}  // namespace ozrun
