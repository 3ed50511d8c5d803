// ozrun's terminating signals, watched by a thread of their own once a
// program makes its first service call.
//
// SIGINT, SIGTERM, SIGHUP and SIGQUIT are then blocked in every ozrun thread
// (each program unblocks them before it starts) and read here from a
// signalfd, then passed on to every process, which dies of it at its next
// return from a service, as it would natively. A signal that ozrun was
// started ignoring stays ignored, by ozrun and by the programs.
//
// A process is usually stopped inside a service, which may be a host call
// that blocks (a read from a pipe, a sleep). While services are being cut
// short (a signal was passed on, or ozrun is ending), this thread interrupts
// every tracer thread's host call every 10 ms with SIGURG, whose handler
// does nothing and restarts nothing: however a call's start fell against
// the signal's arrival, it returns within a few milliseconds.
//
// Until the thread starts, ozrun has one thread and the first program has
// made no service call, so there is no service to cut short: a handler
// takes the signals instead. It passes one on to the program, which is
// running or starting (the main thread, waiting for its next stop, then
// sees it die of it), and ends ozrun at once with 128 + N and one line on
// standard error if no program is being started yet (while ozrun reads its
// options, checks the program or opens the trace). A run that makes no
// service call but _exit so never pays for the thread.
#pragma once

#include <signal.h>

#include <atomic>
#include <string>
#include <thread>

#include "processes/process_table.h"
#include "unique_fd.h"

namespace ozrun {

// "signal 15 (SIGTERM, Terminated)", for ozrun's messages.
std::string signal_description(int sig);

// Ends ozrun at once for a signal that no program took: one line on
// standard error, status 128 + sig.
[[noreturn]] void end_before_program(int sig);

class SignalWatch {
 public:
  // Sets up SIGURG, and the handler that serves until the thread starts.
  // Call before any thread or program starts.
  explicit SignalWatch(ProcessTable& processes);
  ~SignalWatch();  // stops the thread
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Starts the watch thread unless it runs: blocks the signals in the
  // calling thread, which every thread started later inherits, and passes
  // on one that the handler took meanwhile. Call from ozrun's main thread
  // before it starts any other thread. If the host refuses the descriptors
  // it needs, the signals end ozrun as usual (and its programs with it).
  void start();

  // The first program is about to be started; then it runs as host
  // process `host`, until it has ended. Until the thread starts, a signal
  // from now on is its.
  void expect_program();
  void program_started(pid_t host);
  void program_ended();
  // A signal that came for the program before the thread started, or 0.
  int unwatched_signal() const;

  // Makes the thread look again at once: ozrun has begun to end.
  void wake();

 private:
  void watch();

  ProcessTable& processes_;
  sigset_t forwarded_;
  UniqueFd signal_fd_;
  UniqueFd wake_fd_;
  bool started_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace ozrun
