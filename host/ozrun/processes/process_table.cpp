/*
 * Keeps one record per process and takes it from STARTING to RUNNING or FAILED, and from RUNNING
 * to ENDED, with a condition variable on which parents wait for their children. The parent's
 * thread calls reserve(), attach_thread() and wait_started() in that order, while the child's
 * tracer thread reports through started() or start_failed(), and later ended(). A forwarded signal
 * and the end of the run are kept as flags under the same mutex, so a process still starting when
 * they come picks them up in started(). An ended record leaves through wait_child(), or through
 * sweep() once its parent has ended.
 */
#include "processes/process_table.h"

#include <cerrno>
#include <csignal>
#include <vector>

namespace ozrun {

int ProcessTable::add_first(Engine& engine) {
  std::lock_guard<std::mutex> hold(mutex_);
  int pid = next_pid_++;
  Record& r = records_[pid];
  r.state = State::RUNNING;
  r.engine = &engine;
  r.tracer = pthread_self();
  r.has_tracer = true;
  // A signal that came while it was starting is its too.
  if (forwarded_) engine.send_signal(forwarded_);
  return pid;
}

int ProcessTable::reserve(int parent) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (ending_ || forwarded_) return -EINTR;
  // Orphans that have ended go first, so that they do not count against LIMIT.
  sweep();
  if (records_.size() >= LIMIT) return -EAGAIN;
  int pid = next_pid_++;
  // This creates the record, in state STARTING, which has_child() does not count yet.
  records_[pid].parent = parent;
  return pid;
}

void ProcessTable::attach_thread(int pid, std::thread thread) {
  std::lock_guard<std::mutex> hold(mutex_);
  records_[pid].thread = std::move(thread);
}

void ProcessTable::started(int pid, Engine& engine) {
  std::lock_guard<std::mutex> hold(mutex_);
  Record& r = records_[pid];
  // The state changes under the same lock as the flags are read below: a signal either finds the
  // process RUNNING or is found here.
  r.state = State::RUNNING;
  r.engine = &engine;
  r.tracer = pthread_self();
  r.has_tracer = true;
  // A signal or ozrun's end that came while it was starting.
  if (ending_)
    engine.send_signal(SIGKILL);
  else if (forwarded_)
    engine.send_signal(forwarded_);
  changed_.notify_all();
}

void ProcessTable::start_failed(int pid, int error) {
  std::lock_guard<std::mutex> hold(mutex_);
  Record& r = records_[pid];
  r.state = State::FAILED;
  r.status = error;
  changed_.notify_all();
}

int ProcessTable::wait_started(int pid) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return records_[pid].state != State::STARTING; });
  Record& r = records_[pid];
  if (r.state != State::FAILED) return 0;
  int error = r.status;
  // The handle is moved out before the record goes, since destroying a joinable std::thread ends
  // ozrun. It is empty when the thread itself could not be created.
  std::thread thread = std::move(r.thread);
  records_.erase(pid);
  lock.unlock();
  if (thread.joinable()) thread.join();
  return error;
}

void ProcessTable::ended(int pid, int status) {
  std::lock_guard<std::mutex> hold(mutex_);
  Record& r = records_[pid];
  r.state = State::ENDED;
  r.status = status;
  // Cleared under the mutex, because the tracer destroys its engine soon after this returns and
  // forward_signal() or end_all() could otherwise still use it.
  r.engine = nullptr;
  r.has_tracer = false;
  // Children that outlive their parent get parent 0, which lets sweep() drop them once they end.
  for (auto& [child, record] : records_)
    if (record.parent == pid) record.parent = 0;
  changed_.notify_all();
}

bool ProcessTable::has_child(int parent, int pid) const {
  for (const auto& [child, r] : records_)
    if (r.parent == parent && (pid == -1 || child == pid) && r.state != State::STARTING &&
        r.state != State::FAILED)
      return true;
  return false;
}

int ProcessTable::wait_child(int parent, int pid, bool nohang, int& status) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!has_child(parent, pid)) return -ECHILD;
  for (;;) {
    // Ended children are looked for before nohang and the flags are considered, so one that has
    // already ended is collected even during an interruption. With pid -1 the lowest number wins,
    // as the map is ordered.
    for (auto it = records_.begin(); it != records_.end(); ++it) {
      Record& r = it->second;
      if (r.parent != parent || (pid != -1 && it->first != pid) || r.state != State::ENDED)
        continue;
      int child = it->first;
      status = r.status;
      // Its tracer has returned from ended(): the join is immediate.
      if (r.thread.joinable()) r.thread.join();
      records_.erase(it);
      return child;
    }
    if (nohang) return 0;
    if (ending_ || forwarded_) return -EINTR;
    changed_.wait(lock);
  }
}

void ProcessTable::expect_first() {
  std::lock_guard<std::mutex> hold(mutex_);
  first_expected_ = true;
}

bool ProcessTable::forward_signal(int sig) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!first_expected_) return false;
  forwarded_ = sig;
  ++forward_count_;
  interrupting_ = true;
  // Processes still STARTING are passed over here; started() sends them the signal.
  for (auto& [pid, r] : records_)
    if (r.state == State::RUNNING && r.engine) r.engine->send_signal(sig);
  changed_.notify_all();
  return true;
}

void ProcessTable::signal_withheld(int sig) {
  std::lock_guard<std::mutex> hold(mutex_);
  // A different signal forwarded since then stays in force, and so does the interruption once
  // ozrun is ending.
  if (forwarded_ != sig || ending_) return;
  forwarded_ = 0;
  interrupting_ = false;
}

int ProcessTable::forwarded_signal() {
  std::lock_guard<std::mutex> hold(mutex_);
  return forwarded_;
}

void ProcessTable::end_all() {
  std::lock_guard<std::mutex> hold(mutex_);
  ending_ = true;
  interrupting_ = true;
  for (auto& [pid, r] : records_)
    if (r.state == State::RUNNING && r.engine) r.engine->send_signal(SIGKILL);
  changed_.notify_all();
}

void ProcessTable::poke_tracers() {
  std::lock_guard<std::mutex> hold(mutex_);
  // has_tracer is cleared in ended() under this mutex, so pthread_kill never gets the handle of a
  // thread that has finished.
  for (auto& [pid, r] : records_)
    if (r.has_tracer) pthread_kill(r.tracer, SIGURG);
}

void ProcessTable::join_all() {
  // Handles are taken under the mutex but joined without it, because a tracer needs it to get
  // through ended(). The table is then searched again, as a tracer may have started another child
  // meanwhile.
  for (;;) {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      for (auto& [pid, r] : records_)
        if (r.thread.joinable()) threads.push_back(std::move(r.thread));
    }
    if (threads.empty()) return;
    for (std::thread& t : threads) t.join();
  }
}

void ProcessTable::sweep() {
  for (auto it = records_.begin(); it != records_.end();) {
    Record& r = it->second;
    // The first program also has parent 0, so its number is excepted by hand.
    if (r.state == State::ENDED && r.parent == 0 && it->first != 1) {
      if (r.thread.joinable()) r.thread.join();
      it = records_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace ozrun
