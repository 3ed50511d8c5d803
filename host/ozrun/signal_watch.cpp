#include "signal_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace ozrun {
namespace {

// Again and again, not once: an interruption that lands just before a
// tracer thread enters its host call is lost, and the next one cuts it short.
constexpr int INTERRUPT_EVERY_MS = 10;

void interrupt_host_call(int) {}

}  // namespace

std::string signal_description(int sig) {
  const char* abbrev = sigabbrev_np(sig);
  std::string text = "signal " + std::to_string(sig);
  if (abbrev) text += std::string(" (SIG") + abbrev + ", " + strsignal(sig) + ")";
  return text;
}

// Written with write(2) alone: the main thread may hold stdio's locks.
void end_before_program(int sig) {
  std::string line = "ozrun: ended by " + signal_description(sig) + " before its program started\n";
  ssize_t ignored = write(2, line.data(), line.size());
  (void)ignored;
  _exit(128 + sig);
}

SignalWatch::SignalWatch() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = interrupt_host_call;  // no SA_RESTART: the call returns EINTR
  sigaction(SIGURG, &sa, nullptr);
  sigemptyset(&forwarded_);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaddset(&forwarded_, sig);
  }
  pthread_sigmask(SIG_BLOCK, &forwarded_, nullptr);
}

SignalWatch::~SignalWatch() {
  if (thread_.joinable()) {
    stop_ = true;
    wake();
    thread_.join();
  }
  if (signal_fd_ >= 0) close(signal_fd_);
  if (wake_fd_ >= 0) close(wake_fd_);
}

bool SignalWatch::start(ProcessTable& processes) {
  signal_fd_ = signalfd(-1, &forwarded_, SFD_CLOEXEC);
  wake_fd_ = eventfd(0, EFD_CLOEXEC);
  if (signal_fd_ < 0 || wake_fd_ < 0) {
    // Unwatched, the signals end ozrun as usual, and the programs with it.
    pthread_sigmask(SIG_UNBLOCK, &forwarded_, nullptr);
    return false;
  }
  thread_ = std::thread([this, &processes] { watch(processes); });
  return true;
}

void SignalWatch::wake() {
  uint64_t one = 1;
  if (wake_fd_ >= 0) {
    ssize_t ignored = write(wake_fd_, &one, sizeof one);
    (void)ignored;
  }
}

void SignalWatch::watch(ProcessTable& processes) {
  while (!stop_) {
    pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    int ready = poll(fds, 2, processes.interrupting() ? INTERRUPT_EVERY_MS : -1);
    if (ready < 0 && errno != EINTR) return;
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      signalfd_siginfo info;
      if (read(signal_fd_, &info, sizeof info) == sizeof info &&
          !processes.forward_signal(static_cast<int>(info.ssi_signo)))
        end_before_program(static_cast<int>(info.ssi_signo));
    }
    if (ready > 0 && (fds[1].revents & POLLIN)) {
      uint64_t count;
      ssize_t ignored = read(wake_fd_, &count, sizeof count);
      (void)ignored;
    }
    if (processes.interrupting()) processes.poke_tracers();
  }
}

}  // namespace ozrun
