// The processes of one ozrun run, shared by their tracer threads under one
// mutex: each one's number, its parent, its engine and tracer thread,
// and its status once it has ended.
//
// Numbers count from 1 (the program named on ozrun's command line) and are
// never reused within a run. A process that ends stays in the table until
// its parent collects it with waitpid, or until the parent itself ends.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/engine.h"

namespace ozrun {

class ProcessTable {
 public:
  // At most this many processes exist at once, counting those that have
  // ended and wait to be collected.
  static constexpr size_t LIMIT = 64;

  ProcessTable() = default;
  ProcessTable(const ProcessTable&) = delete;
  ProcessTable& operator=(const ProcessTable&) = delete;

  // Registers the first program, traced by the calling thread: its number.
  int add_first(Engine& engine);

  // A number for a new child of `parent`; -EAGAIN when LIMIT processes
  // exist, -EINTR once ozrun is ending.
  int reserve(int parent);
  // The new child's tracer thread, which started it. The thread reports
  // its start with started() or start_failed().
  void attach_thread(int pid, std::thread thread);
  void started(int pid, Engine& engine);
  void start_failed(int pid, int error);
  // In the parent: 0 once the child runs, or its start failure (-errno),
  // in which case the number is forgotten.
  int wait_started(int pid);

  // The last act of a tracer thread: the process has ended with `status`
  // (its _exit value, or 128 + the signal that ended it).
  void ended(int pid, int status);

  // waitpid for `parent`: `pid` > 0 for that child, -1 for any. Returns the
  // child's number with its status; 0 when `nohang` and none has ended;
  // -ECHILD when there is no such child; -EINTR when a signal for the
  // processes, or ozrun's end, cuts the wait short.
  int wait_child(int parent, int pid, bool nohang, int& status);

  // The first program is about to be started: a signal from now on is its
  // (add_first passes on one that came meanwhile).
  void expect_first();
  // Sends `sig` to every running process; from now on services are cut
  // short (interrupting()). False when no program has been started or is
  // being started, so that there is none to take the signal.
  bool forward_signal(int sig);
  // The signal passed on to the processes, or 0.
  int forwarded_signal();
  // How many signals have been passed on so far: one that comes later
  // makes it grow.
  unsigned forward_count() const { return forward_count_.load(); }
  // A debugger kept the forwarded `sig` from the program it debugs, which
  // therefore lives on: services are no longer cut short, unless ozrun is
  // ending.
  void signal_withheld(int sig);
  // Kills every process still running; ozrun is ending.
  void end_all();
  // Whether blocked services should be cut short: a signal was forwarded or
  // ozrun is ending.
  bool interrupting() const { return interrupting_.load(std::memory_order_relaxed); }
  // Interrupts every tracer thread's blocking host call (SIGURG, whose
  // handler does nothing and does not restart calls).
  void poke_tracers();
  // Waits for every tracer thread but the caller's to finish.
  void join_all();

 private:
  enum class State { STARTING, FAILED, RUNNING, ENDED };
  struct Record {
    int parent = 0;  // 0: none, or it has ended
    State state = State::STARTING;
    Engine* engine = nullptr;  // while it runs
    pthread_t tracer{};
    bool has_tracer = false;  // `tracer` is live: it has not returned from ended()
    int status = 0;           // ended: the status; failed: -errno
    std::thread thread;       // empty for the first program's (ozrun's main thread)
  };

  // Joins and forgets the ended processes nobody will collect; called with
  // the mutex held.
  void sweep();
  bool has_child(int parent, int pid) const;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int, Record> records_;
  int next_pid_ = 1;
  int forwarded_ = 0;  // the signal passed on to every process, once one was
  bool first_expected_ = false;
  bool ending_ = false;
  std::atomic<bool> interrupting_{false};
  std::atomic<unsigned> forward_count_{0};
};

}  // namespace ozrun
