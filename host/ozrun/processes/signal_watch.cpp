#include "processes/signal_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace ozrun {
namespace {

// Again and again, not once: an interruption that lands just before a
// tracer thread enters its host call is lost, and the next one cuts it short.
constexpr int INTERRUPT_EVERY_MS = 10;

constexpr int FORWARDED[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void interrupt_host_call(int) {}

// What the handler reads, set before it is installed or atomically: a
// handler may allocate nothing and take no lock.
struct Unwatched {
  pid_t ozrun = 0;
  std::atomic<bool> program_expected{false};
  std::atomic<pid_t> program{0};
  std::atomic<int> signal{0};
  struct Line {
    int sig;
    char text[128];
    size_t length;
  } lines[sizeof FORWARDED / sizeof FORWARDED[0]];
};
Unwatched g_unwatched;

// The signals' handler until the watch thread starts.
void take_unwatched(int sig) {
  if (getpid() != g_unwatched.ozrun) {
    // The program's process between its start and its execve: the signal
    // does there what it would have done.
    signal(sig, SIG_DFL);
    kill(getpid(), sig);  // delivered once the handler returns
    return;
  }
  if (!g_unwatched.program_expected.load()) {
    for (const Unwatched::Line& line : g_unwatched.lines)
      if (line.sig == sig) {
        ssize_t ignored = write(2, line.text, line.length);
        (void)ignored;
      }
    _exit(128 + sig);
  }
  g_unwatched.signal.store(sig);
  if (pid_t program = g_unwatched.program.load(); program > 0) kill(program, sig);
}

std::string before_program_line(int sig) {
  return "ozrun: ended by " + signal_description(sig) + " before its program started\n";
}

}  // namespace

std::string signal_description(int sig) {
  const char* abbrev = sigabbrev_np(sig);
  std::string text = "signal " + std::to_string(sig);
  if (abbrev) text += std::string(" (SIG") + abbrev + ", " + strsignal(sig) + ")";
  return text;
}

// Written with write(2) alone: the main thread may hold stdio's locks.
void end_before_program(int sig) {
  std::string line = before_program_line(sig);
  ssize_t ignored = write(2, line.data(), line.size());
  (void)ignored;
  _exit(128 + sig);
}

SignalWatch::SignalWatch(ProcessTable& processes) : processes_(processes) {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = interrupt_host_call;  // no SA_RESTART: the call returns EINTR
  sigaction(SIGURG, &sa, nullptr);
  g_unwatched.ozrun = getpid();
  sigemptyset(&forwarded_);
  size_t at = 0;
  for (int sig : FORWARDED) {
    std::string line = before_program_line(sig);
    Unwatched::Line& l = g_unwatched.lines[at++];
    l.sig = sig;
    l.length = std::min(line.size(), sizeof l.text);
    std::memcpy(l.text, line.data(), l.length);
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaddset(&forwarded_, sig);
  }
  // Each one blocks the others while it runs; host calls it cuts short
  // return EINTR, and the waits for the program retry.
  struct sigaction take {};
  take.sa_mask = forwarded_;
  take.sa_handler = take_unwatched;
  for (int sig : FORWARDED)
    if (sigismember(&forwarded_, sig)) sigaction(sig, &take, nullptr);
}

SignalWatch::~SignalWatch() {
  if (thread_.joinable()) {
    stop_ = true;
    wake();
    thread_.join();
  }
}

void SignalWatch::start() {
  if (started_) return;
  started_ = true;
  pthread_sigmask(SIG_BLOCK, &forwarded_, nullptr);
  signal_fd_.reset(signalfd(-1, &forwarded_, SFD_CLOEXEC));
  wake_fd_.reset(eventfd(0, EFD_CLOEXEC));
  if (!signal_fd_.valid() || !wake_fd_.valid()) {
    // Unwatched, the signals end ozrun as usual, and the programs with it.
    for (int sig : FORWARDED)
      if (sigismember(&forwarded_, sig)) signal(sig, SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &forwarded_, nullptr);
    return;
  }
  // The handler may have passed one on already: the processes hear of it.
  if (int sig = g_unwatched.signal.load()) processes_.forward_signal(sig);
  thread_ = std::thread([this] { watch(); });
}

void SignalWatch::expect_program() { g_unwatched.program_expected.store(true); }

void SignalWatch::program_started(pid_t host) {
  g_unwatched.program.store(host);
  // One that came while it was starting is its too (twice is as once: the
  // signal is still pending, or it has already ended the program).
  if (int sig = g_unwatched.signal.load()) kill(host, sig);
}

// Its number may be a new process's soon: the handler sends no more.
void SignalWatch::program_ended() { g_unwatched.program.store(0); }

int SignalWatch::unwatched_signal() const { return g_unwatched.signal.load(); }

void SignalWatch::wake() {
  uint64_t one = 1;
  if (wake_fd_.valid()) {
    ssize_t ignored = write(wake_fd_.get(), &one, sizeof one);
    (void)ignored;
  }
}

void SignalWatch::watch() {
  while (!stop_) {
    pollfd fds[2] = {{signal_fd_.get(), POLLIN, 0}, {wake_fd_.get(), POLLIN, 0}};
    int ready = poll(fds, 2, processes_.interrupting() ? INTERRUPT_EVERY_MS : -1);
    if (ready < 0 && errno != EINTR) return;
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      signalfd_siginfo info;
      if (read(signal_fd_.get(), &info, sizeof info) == sizeof info &&
          !processes_.forward_signal(static_cast<int>(info.ssi_signo)))
        end_before_program(static_cast<int>(info.ssi_signo));
    }
    if (ready > 0 && (fds[1].revents & POLLIN)) {
      uint64_t count;
      ssize_t ignored = read(wake_fd_.get(), &count, sizeof count);
      (void)ignored;
    }
    if (processes_.interrupting()) processes_.poke_tracers();
  }
}

}  // namespace ozrun
