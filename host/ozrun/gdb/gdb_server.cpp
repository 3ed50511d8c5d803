#include "gdb/gdb_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

#include "gdb/gdb_peer.h"
#include "gdb/gdb_signals.h"
#include "hex_text.h"
#include "unique_fd.h"

namespace ozrun {
namespace {

// A reply of one letter and one byte in hex: W with the exit status, X or
// T with gdb's number of a signal.
std::string letter_and_byte(char letter, int value) {
  std::string reply(1, letter);
  append_hex_byte(reply, static_cast<uint8_t>(value));
  return reply;
}

// T05 with one "name:NUMBER;" pair for a caught service call.
std::string syscall_stop(const char* name, uint32_t nr) {
  std::string reply = std::string("T05") + name + ":";
  append_hex_number(reply, nr);
  return reply + ";thread:1;";
}

// The final reply after the program's end waits this long for its ack: a
// client that never answers must not hold ozrun after its program.
constexpr int LAST_ACK_WAIT_MS = 500;

}  // namespace

bool GdbServer::listen(const GdbAddress& where, std::string& error) {
  if (where.over_pipe) return take_standard_streams(error);
  sockaddr_storage address{};
  socklen_t size;
  uint16_t port_number = htons(where.port);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (inet_pton(AF_INET, where.host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = port_number;
    size = sizeof *v4;
  } else if (inet_pton(AF_INET6, where.host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = port_number;
    size = sizeof *v6;
  } else {
    error = "--gdb: '" + where.host + "' is not a numeric IPv4 or IPv6 address";
    return false;
  }
  std::string shown = address.ss_family == AF_INET6 ? "[" + where.host + "]" : where.host;
  shown += ":" + std::to_string(where.port);
  UniqueFd fd(socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int on = 1;
  if (fd.valid()) setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (!fd.valid() || bind(fd.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(fd.get(), 4) != 0) {
    error = "--gdb " + shown + ": " + std::strerror(errno);
    return false;
  }
  listen_fd_ = std::move(fd);
  socklen_t bound_size = sizeof address;
  getsockname(listen_fd_.get(), reinterpret_cast<sockaddr*>(&address), &bound_size);
  char name[INET6_ADDRSTRLEN] = "";
  bool is_v6 = address.ss_family == AF_INET6;
  inet_ntop(address.ss_family, is_v6 ? static_cast<void*>(&v6->sin6_addr) : &v4->sin_addr, name,
            sizeof name);
  unsigned bound_port = ntohs(is_v6 ? v6->sin6_port : v4->sin_port);
  std::fprintf(stderr, "ozrun: waiting for gdb on %s%s%s:%u\n", is_v6 ? "[" : "", name,
               is_v6 ? "]" : "", bound_port);
  return true;
}

// gdb's pipe form: the protocol takes ozrun's standard input and output, so
// the program's descriptors 0, 1 and 2 (ozrun's own) become /dev/null,
// ozrun's standard error and ozrun's standard error.
bool GdbServer::take_standard_streams(std::string& error) {
  pipe_in_.reset(fcntl(0, F_DUPFD_CLOEXEC, 3));
  pipe_out_.reset(fcntl(1, F_DUPFD_CLOEXEC, 3));
  UniqueFd null(open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!pipe_in_.valid() || !pipe_out_.valid() || !null.valid() || dup2(null.get(), 0) < 0 ||
      dup2(2, 1) < 0) {
    error = std::string("--gdb -: cannot take standard input and output: ") + std::strerror(errno);
    return false;
  }
  return true;
}

void GdbServer::watch_signals(const ProcessTable& processes) { processes_ = &processes; }

// A signal passed on while gdb holds the program stopped is the program's
// once gdb resumes it, and gdb then sees it; but it ends the session when
// ozrun waits for an acknowledgement (a peer that never sends one would keep
// it from the program for good), and so does a second signal in any wait.
bool GdbServer::signal_came(bool acking) const {
  if (!processes_) return false;
  unsigned since_stop = processes_->forward_count() - signals_at_stop_;
  return since_stop >= (acking ? 1u : 2u);
}

// Waits for a connection from ozrun's own user; another user's is refused
// with a line on standard error and the wait goes on. -1 when a signal for
// the program ended the wait, or the listening socket failed.
int GdbServer::accept_own_user() {
  for (;;) {
    UniqueFd fd(accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!fd.valid()) {
      if (errno == ECONNABORTED || (errno == EINTR && !signal_came(true))) continue;
      return -1;
    }
    GdbPeer peer;
    std::string refusal;
    if (!find_gdb_peer(fd.get(), peer))
      refusal = "a connection with no TCP peer";
    else if (peer.found && peer.owner != geteuid())
      refusal = "a connection from " + peer.address + " of uid " + std::to_string(peer.owner) +
                ", not ozrun's uid " + std::to_string(geteuid());
    else if (!peer.found && peer.loopback)
      refusal = "a connection from " + peer.address + " whose owner cannot be found";
    if (refusal.empty()) return fd.release();
    std::fprintf(stderr, "ozrun: gdb server: refused %s\n", refusal.c_str());
  }
}

GdbVerdict GdbServer::attach(Engine& tracee) {
  signals_at_stop_ = processes_ ? processes_->forward_count() : 0;
  int in = pipe_in_.release(), out = pipe_out_.release();
  if (listen_fd_.valid()) {
    in = out = accept_own_user();
    listen_fd_.reset();
    // Interrupted by a signal (ozrun's own SIGINT or SIGTERM) or failed: no
    // debugger; the signal, already sent on to the program, takes its course.
    if (in < 0) return GdbVerdict::GOES_ON;
    int on = 1;
    setsockopt(in, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  connection_ =
      std::make_unique<GdbConnection>(in, out, [this](bool acking) { return signal_came(acking); });
  tracee_ = &tracee;
  tracee.set_report_signals(true);
  last_stop_ = "T05thread:1;";
  return command_loop();
}

bool GdbServer::catches(uint32_t nr) const { return catch_all_ || catch_numbers_.count(nr) != 0; }

void GdbServer::resuming() {
  if (!connection_) return;
  breakpoints_.insert(*tracee_);
  connection_->program_running(*tracee_);
}

GdbVerdict GdbServer::stopped(const Stop& stop) {
  if (!connection_) return GdbVerdict::GOES_ON;
  connection_->program_stopped();
  signals_at_stop_ = processes_ ? processes_->forward_count() : 0;
  if (stop.kind == StopKind::EXITED) {
    connection_->send(letter_and_byte('W', stop.status), LAST_ACK_WAIT_MS);
    end_session();
    return GdbVerdict::GOES_ON;
  }
  if (stop.kind == StopKind::KILLED) {
    connection_->send(letter_and_byte('X', gdb_signal_from_host(stop.status)), LAST_ACK_WAIT_MS);
    end_session();
    return GdbVerdict::GOES_ON;
  }
  breakpoints_.take_out(*tracee_);
  if (stop.kind == StopKind::SERVICE_CALL && catches(stop.call.nr))
    return serve(syscall_stop("syscall_entry", stop.call.nr));
  if (stop.kind != StopKind::SIGNAL) return GdbVerdict::GOES_ON;
  if (stop.status == SIGTRAP) return serve(breakpoints_.trap_stop_reply(*tracee_));
  return serve(letter_and_byte('T', gdb_signal_from_host(stop.status)) + "thread:1;");
}

GdbVerdict GdbServer::service_done(const ServiceCall& call) {
  if (!connection_) return GdbVerdict::GOES_ON;
  if (catches(call.nr)) return serve(syscall_stop("syscall_return", call.nr));
  // A step over `int 0x80` ends with the call carried out.
  if (tracee_->resume() == Engine::Resume::STEP) return serve("T05thread:1;");
  return GdbVerdict::GOES_ON;
}

void GdbServer::program_killed(int sig) {
  if (!connection_) return;
  connection_->send(letter_and_byte('X', gdb_signal_from_host(sig)), LAST_ACK_WAIT_MS);
  end_session();
}

void GdbServer::program_exited(int status) {
  if (!connection_) return;
  connection_->send(letter_and_byte('W', status), LAST_ACK_WAIT_MS);
  end_session();
}

GdbVerdict GdbServer::serve(const std::string& stop_reply) {
  last_stop_ = stop_reply;
  // A signal that came before this stop is already on its way to gdb.
  signals_at_stop_ = processes_ ? processes_->forward_count() : 0;
  if (!connection_->send(stop_reply)) {
    detach();
    return GdbVerdict::GOES_ON;
  }
  return command_loop();
}

void GdbServer::detach() {
  breakpoints_.drop_all(*tracee_);
  catch_all_ = false;
  catch_numbers_.clear();
  tracee_->set_report_signals(false);
  tracee_->set_resume(Engine::Resume::RUN);
  tracee_->deliver(0);
  end_session();
}

void GdbServer::end_session() { connection_.reset(); }

}  // namespace ozrun
