// What the services of every process share: the process table, the trace
// and the fault rules.
#pragma once

#include "fault_rules.hpp"
#include "gdb_server.hpp"
#include "process_table.hpp"
#include "trace_writer.hpp"

namespace ozrun {

struct Kernel {
  ProcessTable processes;
  TraceSink trace;
  FaultPlan faults;          // each process counts its calls against its own copy
  GdbServer* gdb = nullptr;  // --gdb: debugs the first program
};

}  // namespace ozrun
