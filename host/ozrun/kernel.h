// What the services of every process share: the process table, the trace,
// the fault rules and the engine.
#pragma once

#include "engine/engine_choice.h"
#include "fault_rules.h"
#include "gdb_server.h"
#include "process_table.h"
#include "trace_writer.h"

namespace ozrun {

struct Kernel {
  ProcessTable processes;
  TraceSink trace;
  FaultPlan faults;                        // each process counts its calls against its own copy
  GdbServer* gdb = nullptr;                // --gdb: debugs the first program
  EngineKind engine = EngineKind::PTRACE;  // what every process runs on
  bool strict_entry = false;               // --strict-entry, for every process
};

}  // namespace ozrun
