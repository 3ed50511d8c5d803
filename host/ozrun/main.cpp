// ozrun: runs a statically linked i386 ozmos executable on Linux, carrying
// out every system call it makes as the ozmos service of that number.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "elf_check.h"
#include "engine/engine_choice.h"
#include "files/descriptor_table.h"
#include "files/path_resolver.h"
#include "gdb/gdb_server.h"
#include "kernel.h"
#include "options.h"
#include "processes/cpu_pinning.h"
#include "processes/process_runner.h"
#include "processes/signal_watch.h"

#ifndef OZRUN_VERSION
#define OZRUN_VERSION "unknown"
#endif

namespace {

using namespace ozrun;

constexpr int USAGE_STATUS = 125;

// Descriptors 0-2 closed at start would be reused for the program's files
// and then mistaken for ozrun's standard ones.
void ensure_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) open("/dev/null", O_RDWR);
}

// Each process may hold 1024 descriptors and 64 streams (two host
// descriptors each), besides ozrun's own and what it inherited: under the
// usual soft limit of 1024 the host would run out before one program's own
// table does. Room for every process at once, where the hard limit allows.
void make_room_for_descriptors() {
  constexpr rlim_t WANTED_DESCRIPTORS = ProcessTable::LIMIT * 2048;
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= WANTED_DESCRIPTORS) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > WANTED_DESCRIPTORS
                       ? WANTED_DESCRIPTORS
                       : limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int main(int argc, char** argv) {
  ensure_standard_descriptors();
  // Before anything else: no moment of ozrun's life is left to the
  // terminating signals' default action. Threads inherit the CPU.
  keep_to_one_cpu();
  Kernel kernel;
  SignalWatch signals(kernel.processes);
  kernel.signals = &signals;
  make_room_for_descriptors();
  OptionsParse parsed = parse_options(argc, argv);
  if (!parsed.options) {
    std::fprintf(stderr, "ozrun: %s\nTry 'ozrun --help'.\n", parsed.error.c_str());
    return USAGE_STATUS;
  }
  Options& options = *parsed.options;
  if (options.help) {
    std::fputs(USAGE_TEXT, stdout);
    return 0;
  }
  if (options.version) {
    std::printf("ozrun %s\n", OZRUN_VERSION);
    return 0;
  }

  EngineChoice engine = choose_engine(options.engine);
  if (!engine.kind) {
    std::fprintf(stderr, "ozrun: %s\nTry 'ozrun --help'.\n", engine.error.c_str());
    return USAGE_STATUS;
  }
  kernel.engine = *engine.kind;
  kernel.strict_entry = options.strict_entry;

  const std::string& program = options.program_argv[0];
  ElfVerdict verdict = check_program(program);
  if (verdict.exit_status != 0) {
    std::fprintf(stderr, "ozrun: %s: %s\n", program.c_str(), verdict.reason.c_str());
    return verdict.exit_status;
  }

  std::string error;
  auto paths = std::make_unique<PathResolver>();
  if (!paths->init(options.root, error)) {
    std::fprintf(stderr, "ozrun: %s\n", error.c_str());
    return USAGE_STATUS;
  }
  kernel.faults = options.faults;
  if (options.trace_path && !kernel.trace.json.open(*options.trace_path, error)) {
    std::fprintf(stderr, "ozrun: %s\n", error.c_str());
    return USAGE_STATUS;
  }
  if (options.text_trace.enabled() && !kernel.trace.text.emplace(options.text_trace).open(error)) {
    std::fprintf(stderr, "ozrun: %s\n", error.c_str());
    return USAGE_STATUS;
  }
  GdbServer gdb;
  if (options.gdb_address) {
    if (!gdb.listen(*options.gdb_address, error)) {
      std::fprintf(stderr, "ozrun: %s\n", error.c_str());
      return USAGE_STATUS;
    }
    gdb.watch_signals(kernel.processes);
    kernel.gdb = &gdb;
    // gdb may hold the program stopped before any service call.
    signals.start();
  }

  // A write to a closed pipe answers -EPIPE to the program instead.
  signal(SIGPIPE, SIG_IGN);
  kernel.processes.expect_first();
  std::unique_ptr<Engine> first = make_engine(kernel.engine);
  Engine& tracee = *first;
  // Until the watch thread starts, a handler passes signals to the
  // program's host process; a program that has none needs the thread.
  if (kernel.engine != EngineKind::PTRACE) signals.start();
  signals.expect_program();
  StartFailure failure;
  if (!tracee.start(options.program_argv, failure)) {
    // A signal meant for the program that could not start.
    if (int sig = kernel.processes.forwarded_signal()) end_before_program(sig);
    if (int sig = signals.unwatched_signal()) end_before_program(sig);
    std::fprintf(stderr, "ozrun: %s: %s\n", program.c_str(), failure.message.c_str());
    return failure.exit_status;
  }
  if (tracee.host_process() > 0) signals.program_started(tracee.host_process());
  int pid = kernel.processes.add_first(tracee);
  int status = run_process(kernel, pid, tracee,
                           {program, std::move(paths), std::make_unique<DescriptorTable>()}, true);
  // ozrun ends with its first program: every other process ends too.
  signals.program_ended();
  kernel.processes.ended(pid, status);
  kernel.processes.end_all();
  signals.wake();
  kernel.processes.join_all();
  kernel.trace.finish();
  return status;
}
