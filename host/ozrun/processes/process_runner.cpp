#include "processes/process_runner.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "engine/strict_entry.h"
#include "processes/cpu_pinning.h"
#include "processes/signal_watch.h"
#include "services/services.h"

namespace ozrun {
namespace {

// A child's tracer thread, from its start to the end of its process.
void trace_child(Kernel& kernel, int pid, const std::vector<std::string>& argv, UniqueFd program,
                 ProcessSetup setup) {
  keep_child_to_one_cpu(pid);
  // Outlives the process's record: a signal may be sent through it until
  // ended().
  std::unique_ptr<Engine> tracee = make_engine(kernel.engine);
  StartFailure failure;
  bool started = tracee->start(argv, failure, program.get());
  program.reset();
  if (!started) {
    kernel.processes.start_failed(pid, -(failure.error ? failure.error : ENOEXEC));
    return;
  }
  kernel.processes.started(pid, *tracee);
  int status = run_process(kernel, pid, *tracee, std::move(setup), false);
  // Its descriptors and streams are closed by now, as a parent collecting
  // it may expect.
  kernel.processes.ended(pid, status);
}

// Shows how process `pid` ended in the readable trace: its status.
int ended(Kernel& kernel, int pid, const ProcessEnd& end) {
  kernel.trace.process_ended(pid, end);
  return end.signal ? 128 + end.signal : end.exit_status;
}

int killed_by_debugger(Kernel& kernel, int pid, const std::string& name) {
  std::fprintf(stderr, "ozrun: %s: killed at the debugger's request\n", name.c_str());
  return ended(kernel, pid, {0, SIGKILL});
}

}  // namespace

int run_process(Kernel& kernel, int pid, Engine& tracee, ProcessSetup setup, bool first) {
  Services services(kernel, pid, tracee, std::move(setup.paths), std::move(setup.fds));
  std::string error;
  if (!services.learn_memory_layout(error)) {
    std::fprintf(stderr, "ozrun: %s: %s\n", setup.name.c_str(), error.c_str());
    tracee.kill();
    return 125;  // as when a program cannot be traced
  }
  if (kernel.strict_entry && !make_entry_strict(tracee)) {
    std::fprintf(stderr, "ozrun: %s: cannot set up its strict entry\n", setup.name.c_str());
    tracee.kill();
    return 125;
  }
  // gdb, when it debugs this process, sees every stop first.
  GdbServer* gdb = first ? kernel.gdb : nullptr;
  // The readable trace shows each signal on its way to the program.
  if (!gdb && kernel.trace.shows_signals()) tracee.set_report_signals(true);
  if (gdb && gdb->attach(tracee) == GdbVerdict::KILLED)
    return killed_by_debugger(kernel, pid, setup.name);
  for (;;) {
    if (gdb) gdb->resuming();
    Stop stop = tracee.run_to_next_stop();
    if (gdb && gdb->stopped(stop) == GdbVerdict::KILLED)
      return killed_by_debugger(kernel, pid, setup.name);
    switch (stop.kind) {
      case StopKind::SERVICE_CALL: {
        ServiceOutcome outcome = kernel.processes.interrupting() ? services.interrupted(stop.call)
                                                                 : services.carry_out(stop.call);
        if (outcome.ends) {
          tracee.kill();
          if (gdb) gdb->program_exited(outcome.exit_status);
          return ended(kernel, pid, {outcome.exit_status});
        }
        tracee.set_result(outcome.result);
        if (gdb && gdb->service_done(stop.call) == GdbVerdict::KILLED)
          return killed_by_debugger(kernel, pid, setup.name);
        break;
      }
      case StopKind::SIGNAL:
        if (!gdb) tracee.deliver(stop.status);
        if (tracee.delivering() == stop.status) kernel.trace.signal_delivered(pid, stop.status);
        // gdb chose what the program gets. A forwarded signal that it keeps
        // from the program (gdb's default for SIGINT) must not leave every
        // later service cut short.
        if (stop.status == kernel.processes.forwarded_signal() &&
            tracee.delivering() != stop.status)
          kernel.processes.signal_withheld(stop.status);
        break;
      case StopKind::FOREIGN_CALL:
        std::fprintf(stderr,
                     "ozrun: %s: made a 64-bit system call (number %llu); "
                     "an ozmos program has only the i386 services: stopped it\n",
                     setup.name.c_str(), static_cast<unsigned long long>(stop.foreign_nr));
        tracee.kill();
        if (gdb) gdb->program_killed(SIGSYS);
        return ended(kernel, pid, {0, SIGSYS});
      case StopKind::EXITED: return ended(kernel, pid, {stop.status});
      case StopKind::KILLED:
        if (first)
          std::fprintf(stderr, "ozrun: %s: killed by %s%s\n", setup.name.c_str(),
                       signal_description(stop.status).c_str(),
                       stop.core_dumped ? " (core dumped)" : "");
        return ended(kernel, pid, {0, stop.status, stop.core_dumped});
    }
  }
}

int start_child(Kernel& kernel, int parent, std::vector<std::string> argv, UniqueFd program,
                ProcessSetup setup) {
  int pid = kernel.processes.reserve(parent);
  if (pid < 0) return pid;
  try {
    // A thread that cannot start drops the lambda, and the program with it.
    std::thread tracer([&kernel, pid, argv = std::move(argv), program = std::move(program),
                        setup = std::move(setup)]() mutable {
      trace_child(kernel, pid, argv, std::move(program), std::move(setup));
    });
    kernel.processes.attach_thread(pid, std::move(tracer));
  } catch (const std::system_error&) {  // the host has no thread to spare
    kernel.processes.start_failed(pid, -EAGAIN);
  }
  int started = kernel.processes.wait_started(pid);
  return started < 0 ? started : pid;
}

}  // namespace ozrun
