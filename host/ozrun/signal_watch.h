// ozrun's terminating signals, watched by a thread of their own.
//
// SIGINT, SIGTERM, SIGHUP and SIGQUIT are blocked in every ozrun thread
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
// The watch starts before ozrun does anything else. A signal that comes
// before the first program is being started (while ozrun reads its options,
// checks the program or opens the trace) has no program to go to: ozrun
// then ends at once with 128 + N and one line on standard error.
#pragma once

#include <signal.h>

#include <atomic>
#include <string>
#include <thread>

#include "process_table.h"

namespace ozrun {

// "signal 15 (SIGTERM, Terminated)", for ozrun's messages.
std::string signal_description(int sig);

// Ends ozrun at once for a signal that no program took: one line on
// standard error, status 128 + sig.
[[noreturn]] void end_before_program(int sig);

class SignalWatch {
 public:
  // Blocks the signals ozrun passes on and sets up SIGURG. Call before any
  // thread or program starts, so that all inherit the mask.
  SignalWatch();
  ~SignalWatch();  // stops the thread
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Starts watching for `processes`. Call before any other thread starts.
  // False if the host refused the descriptors it needs: the signals are then
  // unblocked and end ozrun as usual (and its programs with it).
  bool start(ProcessTable& processes);

  // Makes the thread look again at once: ozrun has begun to end.
  void wake();

 private:
  void watch(ProcessTable& processes);

  sigset_t forwarded_;
  int signal_fd_ = -1;
  int wake_fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace ozrun
