// What the services of every process share: the process table, the trace
// and the fault rules.
#pragma once

#include "fault_rules.h"
#include "gdb_server.h"
#include "process_table.h"
#include "trace_writer.h"

namespace ozrun {

struct Kernel {
  ProcessTable processes;
  TraceSink trace;
  FaultPlan faults;          // each process counts its calls against its own copy
  GdbServer* gdb = nullptr;  // --gdb: debugs the first program
};

}  // namespace ozrun
