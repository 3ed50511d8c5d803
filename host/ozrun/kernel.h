// What the services of every process share: the process table, the trace,
// the fault rules, the engine and ozrun's signal watch.
#pragma once

#include "engine/engine_choice.h"
#include "gdb/gdb_server.h"
#include "processes/process_table.h"
#include "services/fault_rules.h"
#include "trace/trace_fan_out.h"

namespace ozrun {

class SignalWatch;

struct Kernel {
  ProcessTable processes;
  TraceFanOut trace;                       // the JSON and the readable trace
  FaultPlan faults;                        // each process counts its calls against its own copy
  GdbServer* gdb = nullptr;                // --gdb: debugs the first program
  SignalWatch* signals = nullptr;          // started by the first service call
  EngineKind engine = EngineKind::PTRACE;  // what every process runs on
  bool strict_entry = false;               // --strict-entry, for every process
};

}  // namespace ozrun
