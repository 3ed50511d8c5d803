// ozrun: runs a statically linked i386 ozmos executable on Linux, carrying
// out every system call it makes as the ozmos service of that number.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "elf_check.hpp"
#include "gdb_server.hpp"
#include "options.hpp"
#include "path_resolver.hpp"
#include "program_memory.hpp"
#include "services.hpp"
#include "trace_writer.hpp"
#include "tracee.hpp"

#ifndef OZRUN_VERSION
#define OZRUN_VERSION "unknown"
#endif

namespace {

using namespace ozrun;

constexpr int kUsageStatus = 125;

volatile sig_atomic_t g_program_pid = 0;
volatile sig_atomic_t g_signal_forwarded = 0;

// A signal meant to stop ozrun goes to the program, which dies of it at its
// next return from a service, as it would natively; ozrun then reports that.
// The program is usually stopped inside a service, which may be a host call
// that blocks (a read from a pipe or terminal). So from now on calls are
// answered -EINTR without being carried out, and a 10 ms interval timer
// interrupts a host call that was already blocking (no SA_RESTART), however
// the signal's arrival fell against the call's start.
void forward_to_program(int sig) {
  if (g_program_pid > 0) kill(g_program_pid, sig);
  if (!g_signal_forwarded) {
    g_signal_forwarded = 1;
    itimerval every_10ms{{0, 10000}, {0, 10000}};
    setitimer(ITIMER_REAL, &every_10ms, nullptr);
  }
}

void interrupt_host_call(int) {}

void forward_terminating_signals() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = interrupt_host_call;
  sigaction(SIGALRM, &sa, nullptr);
  sa.sa_handler = forward_to_program;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    // A signal ozrun was started ignoring (a background job's SIGINT) stays
    // ignored, by ozrun and by the program, which inherited that.
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
}

// Descriptors 0-2 closed at start would be reused for the program's files
// and then mistaken for ozrun's standard ones.
void ensure_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) open("/dev/null", O_RDWR);
}

// The program may hold 1024 descriptors and 64 streams (two host
// descriptors each), besides ozrun's own and what it inherited: under the
// usual soft limit of 1024 the host would run out before the program's own
// table does.
void make_room_for_descriptors() {
  constexpr rlim_t kWanted = 4096;
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= kWanted) return;
  limit.rlim_cur =
      limit.rlim_max == RLIM_INFINITY || limit.rlim_max > kWanted ? kWanted : limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

std::string signal_description(int sig) {
  const char* abbrev = sigabbrev_np(sig);
  std::string text = "signal " + std::to_string(sig);
  if (abbrev) text += std::string(" (SIG") + abbrev + ", " + strsignal(sig) + ")";
  return text;
}

int killed_by_debugger(const std::string& program) {
  std::fprintf(stderr, "ozrun: %s: killed at the debugger's request\n", program.c_str());
  return 128 + SIGKILL;
}

// `gdb`, when given, sees every stop first (see gdb_server.hpp).
int run(Tracee& tracee, FaultPlan& faults, PathResolver& paths, TraceWriter& trace,
        const std::string& program, GdbServer* gdb) {
  ProgramMemory memory(tracee.pid());
  Services services(memory, paths, trace);
  if (gdb && gdb->attach(tracee) == GdbVerdict::killed) return killed_by_debugger(program);
  for (;;) {
    if (gdb) gdb->resuming();
    Stop stop = tracee.run_to_next_stop();
    if (gdb && gdb->stopped(stop) == GdbVerdict::killed) return killed_by_debugger(program);
    switch (stop.kind) {
      case StopKind::service_call: {
        ServiceOutcome outcome = g_signal_forwarded
                                     ? services.interrupted(stop.call)
                                     : services.carry_out(stop.call, faults.pick(stop.call.nr));
        if (outcome.ends) {
          tracee.kill();
          if (gdb) gdb->program_exited(outcome.exit_status);
          return outcome.exit_status;
        }
        tracee.set_result(outcome.result);
        if (gdb && gdb->service_done(stop.call) == GdbVerdict::killed)
          return killed_by_debugger(program);
        break;
      }
      case StopKind::signal: break;  // the debugger chose what the program gets
      case StopKind::foreign_call:
        std::fprintf(stderr,
                     "ozrun: %s: made a 64-bit system call (number %llu); an ozmos program has "
                     "only the i386 "
                     "services: stopped it\n",
                     program.c_str(), static_cast<unsigned long long>(stop.foreign_nr));
        tracee.kill();
        return 128 + SIGSYS;
      case StopKind::exited: return stop.status;
      case StopKind::killed:
        std::fprintf(stderr, "ozrun: %s: killed by %s%s\n", program.c_str(),
                     signal_description(stop.status).c_str(),
                     stop.core_dumped ? " (core dumped)" : "");
        return 128 + stop.status;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  ensure_standard_descriptors();
  make_room_for_descriptors();
  OptionsParse parsed = parse_options(argc, argv);
  if (!parsed.options) {
    std::fprintf(stderr, "ozrun: %s\nTry 'ozrun --help'.\n", parsed.error.c_str());
    return kUsageStatus;
  }
  Options& options = *parsed.options;
  if (options.help) {
    std::fputs(kUsageText, stdout);
    return 0;
  }
  if (options.version) {
    std::printf("ozrun %s\n", OZRUN_VERSION);
    return 0;
  }

  const std::string& program = options.program_argv[0];
  ElfVerdict verdict = check_program(program);
  if (verdict.exit_status != 0) {
    std::fprintf(stderr, "ozrun: %s: %s\n", program.c_str(), verdict.reason.c_str());
    return verdict.exit_status;
  }

  std::string error;
  PathResolver paths;
  if (!paths.init(options.root, error)) {
    std::fprintf(stderr, "ozrun: %s\n", error.c_str());
    return kUsageStatus;
  }
  TraceWriter trace;
  if (options.trace_path && !trace.open(*options.trace_path, error)) {
    std::fprintf(stderr, "ozrun: %s\n", error.c_str());
    return kUsageStatus;
  }
  TextTrace text_trace(options.text_trace);
  if (options.text_trace.enabled()) {
    if (!text_trace.open(error)) {
      std::fprintf(stderr, "ozrun: %s\n", error.c_str());
      return kUsageStatus;
    }
    trace.add_text(&text_trace);
  }
  std::unique_ptr<GdbServer> gdb;
  if (options.gdb_address) {
    gdb = std::make_unique<GdbServer>();
    if (!gdb->listen(*options.gdb_address, error)) {
      std::fprintf(stderr, "ozrun: %s\n", error.c_str());
      return kUsageStatus;
    }
  }

  // A write to a closed pipe answers -EPIPE to the program instead.
  signal(SIGPIPE, SIG_IGN);
  keep_to_one_cpu();
  Tracee tracee;
  StartFailure failure;
  if (!tracee.start(options.program_argv, failure)) {
    std::fprintf(stderr, "ozrun: %s: %s\n", program.c_str(), failure.message.c_str());
    return failure.exit_status;
  }
  g_program_pid = tracee.pid();
  forward_terminating_signals();
  int status = run(tracee, options.faults, paths, trace, program, gdb.get());
  g_program_pid = 0;
  text_trace.finish();
  return status;
}
