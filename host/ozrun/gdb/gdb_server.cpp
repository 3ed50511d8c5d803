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

#include "gdb/gdb_peer.h"
#include "gdb/gdb_registers.h"
#include "gdb/gdb_signals.h"

namespace ozrun {
namespace {

// PacketSize is hexadecimal, as every number in the protocol is: 4000 is
// MAX_PAYLOAD.
static_assert(GdbConnection::MAX_PAYLOAD == 0x4000);
constexpr char SUPPORTED[] =
    "PacketSize=4000;qXfer:features:read+;QStartNoAckMode+;swbreak+;QCatchSyscalls+;"
    "vContSupported+";
constexpr uint8_t INT3 = 0xcc;
constexpr int GDB_SIGTRAP = 5;  // gdb's number, the same as the host's

// ---- the program's memory, as a debugger reaches it ----
//
// Every mapped page, read-only code too (gdb writes breakpoints and patches
// there); an unmapped one ends a read and fails a write.
std::string read_program(Engine& engine, uint32_t addr, uint32_t len) {
  std::string out(len, '\0');
  out.resize(engine.debug_read(addr, out.data(), len));
  return out;
}

bool write_program(Engine& engine, uint32_t addr, std::string_view bytes) {
  return engine.debug_write(addr, bytes.data(), bytes.size());
}

// "ADDR,LEN" with both in hex, inside the 32-bit space.
bool parse_range(std::string_view text, uint32_t& addr, uint32_t& len) {
  size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  return parse_hex32(text.substr(0, comma), addr) && parse_hex32(text.substr(comma + 1), len) &&
         uint64_t{addr} + len <= (uint64_t{1} << 32);
}

std::string hex2(unsigned v) {
  char s[8];
  std::snprintf(s, sizeof s, "%02x", v & 0xff);
  return s;
}

std::string hex32(uint32_t v) {
  char s[12];
  std::snprintf(s, sizeof s, "%x", v);
  return s;
}

bool set_instruction_pointer(Engine& engine, uint32_t eip) {
  ProgramRegisters regs;
  if (!engine.read_registers(regs)) return false;
  regs.general[REG_EIP] = eip;
  return engine.write_registers(regs);
}

uint32_t instruction_pointer(Engine& engine) {
  ProgramRegisters regs;
  return engine.read_registers(regs) ? regs.general[REG_EIP] : 0;
}

// The final reply after the program's end waits this long for its ack: a
// client that never answers must not hold ozrun after its program.
constexpr int LAST_ACK_WAIT_MS = 500;

}  // namespace

GdbServer::~GdbServer() {
  if (listen_fd_ >= 0) close(listen_fd_);
  if (pipe_in_ >= 0) close(pipe_in_);
  if (pipe_out_ >= 0) close(pipe_out_);
}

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
  int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(fd, 4) != 0) {
    error = "--gdb " + shown + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  listen_fd_ = fd;
  socklen_t bound_size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &bound_size);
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
  pipe_in_ = fcntl(0, F_DUPFD_CLOEXEC, 3);
  pipe_out_ = fcntl(1, F_DUPFD_CLOEXEC, 3);
  int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (pipe_in_ < 0 || pipe_out_ < 0 || null < 0 || dup2(null, 0) < 0 || dup2(2, 1) < 0) {
    error = std::string("--gdb -: cannot take standard input and output: ") + std::strerror(errno);
    if (null >= 0) close(null);
    return false;
  }
  close(null);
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
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == ECONNABORTED || (errno == EINTR && !signal_came(true))) continue;
      return -1;
    }
    GdbPeer peer;
    std::string refusal;
    if (!find_gdb_peer(fd, peer))
      refusal = "a connection with no TCP peer";
    else if (peer.found && peer.owner != geteuid())
      refusal = "a connection from " + peer.address + " of uid " + std::to_string(peer.owner) +
                ", not ozrun's uid " + std::to_string(geteuid());
    else if (!peer.found && peer.loopback)
      refusal = "a connection from " + peer.address + " whose owner cannot be found";
    if (refusal.empty()) return fd;
    std::fprintf(stderr, "ozrun: gdb server: refused %s\n", refusal.c_str());
    close(fd);
  }
}

GdbVerdict GdbServer::attach(Engine& tracee) {
  signals_at_stop_ = processes_ ? processes_->forward_count() : 0;
  int in = pipe_in_, out = pipe_out_;
  pipe_in_ = pipe_out_ = -1;
  if (listen_fd_ >= 0) {
    in = out = accept_own_user();
    close(listen_fd_);
    listen_fd_ = -1;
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
  insert_breakpoints();
  connection_->program_running(*tracee_);
}

GdbVerdict GdbServer::stopped(const Stop& stop) {
  if (!connection_) return GdbVerdict::GOES_ON;
  connection_->program_stopped();
  signals_at_stop_ = processes_ ? processes_->forward_count() : 0;
  if (stop.kind == StopKind::EXITED) {
    connection_->send("W" + hex2(static_cast<unsigned>(stop.status)), LAST_ACK_WAIT_MS);
    end_session();
    return GdbVerdict::GOES_ON;
  }
  if (stop.kind == StopKind::KILLED) {
    connection_->send("X" + hex2(static_cast<unsigned>(gdb_signal_from_host(stop.status))),
                      LAST_ACK_WAIT_MS);
    end_session();
    return GdbVerdict::GOES_ON;
  }
  inserted_at_last_stop_.clear();
  for (const auto& [addr, original] : inserted_) inserted_at_last_stop_.insert(addr);
  remove_breakpoints();
  if (stop.kind == StopKind::SERVICE_CALL && catches(stop.call.nr))
    return serve("T05syscall_entry:" + hex32(stop.call.nr) + ";thread:1;");
  if (stop.kind != StopKind::SIGNAL) return GdbVerdict::GOES_ON;
  if (stop.status == SIGTRAP) return serve(trap_stop_reply());
  return serve("T" + hex2(static_cast<unsigned>(gdb_signal_from_host(stop.status))) + "thread:1;");
}

GdbVerdict GdbServer::service_done(const ServiceCall& call) {
  if (!connection_) return GdbVerdict::GOES_ON;
  if (catches(call.nr)) return serve("T05syscall_return:" + hex32(call.nr) + ";thread:1;");
  // A step over `int 0x80` ends with the call carried out.
  if (tracee_->resume() == Engine::Resume::STEP) return serve("T05thread:1;");
  return GdbVerdict::GOES_ON;
}

void GdbServer::program_killed(int sig) {
  if (!connection_) return;
  connection_->send("X" + hex2(static_cast<unsigned>(gdb_signal_from_host(sig))), LAST_ACK_WAIT_MS);
  end_session();
}

void GdbServer::program_exited(int status) {
  if (!connection_) return;
  connection_->send("W" + hex2(static_cast<unsigned>(status)), LAST_ACK_WAIT_MS);
  end_session();
}

// What stopped the program with SIGTRAP: a watchpoint (the debug status
// register says which), one of our breakpoints (int3, whose trap leaves EIP
// one past it: moved back), or a step.
std::string GdbServer::trap_stop_reply() {
  uint32_t status = tracee_->take_debug_status();
  if (status & 0xf) {
    for (int i = 0; i < 4; ++i) {
      if (!(status & (1u << i)) || !watches_[i].used) continue;
      const char* kind = watches_[i].type == '2'   ? "watch"
                         : watches_[i].type == '3' ? "rwatch"
                                                   : "awatch";
      return std::string("T05") + kind + ":" + hex32(watches_[i].asked_addr) + ";thread:1;";
    }
  }
  uint32_t eip = instruction_pointer(*tracee_);
  if (tracee_->trapped_by_int3() && inserted_at_last_stop_.count(eip - 1)) {
    set_instruction_pointer(*tracee_, eip - 1);
    tracee_->deliver(0);
    return "T05swbreak:;thread:1;";
  }
  return "T05thread:1;";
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

GdbVerdict GdbServer::command_loop() {
  std::string packet;
  for (;;) {
    switch (connection_->receive(packet)) {
      case GdbConnection::Received::CLOSED: detach(); return GdbVerdict::GOES_ON;
      case GdbConnection::Received::INTERRUPT: continue;  // already stopped
      case GdbConnection::Received::OVERSIZED: connection_->send("E01"); continue;
      case GdbConnection::Received::PACKET: break;
    }
    std::string reply;
    Next next = handle(packet, reply);
    switch (next) {
      case Next::REPLY:
        connection_->send(reply);
        if (packet == "QStartNoAckMode") connection_->stop_acks();
        continue;
      case Next::RESUME: return GdbVerdict::GOES_ON;
      case Next::KILL:
        tracee_->kill();
        end_session();
        return GdbVerdict::KILLED;
      case Next::DETACH:
        connection_->send("OK");
        detach();
        return GdbVerdict::GOES_ON;
    }
  }
}

GdbServer::Next GdbServer::handle(std::string_view packet, std::string& reply) {
  Engine& engine = *tracee_;
  if (packet.empty()) return Next::REPLY;
  std::string_view args = packet.substr(1);
  GdbRegisters regs;
  switch (packet[0]) {
    case '?': reply = last_stop_; return Next::REPLY;
    case 'q':
    case 'Q': return handle_query(packet, reply);
    case 'H':
    case 'T': reply = "OK"; return Next::REPLY;  // the one thread
    case 'g':
      reply = read_gdb_registers(engine, regs) ? encode_registers(regs) : "E01";
      return Next::REPLY;
    case 'G':
      reply = read_gdb_registers(engine, regs) && decode_registers(args, regs) &&
                      write_gdb_registers(engine, regs)
                  ? "OK"
                  : "E01";
      return Next::REPLY;
    case 'p': {
      uint32_t n;
      if (!parse_hex32(args, n) || !read_gdb_registers(engine, regs) ||
          !encode_register(regs, n, reply))
        reply = "E01";
      return Next::REPLY;
    }
    case 'P': {
      size_t eq = args.find('=');
      uint32_t n;
      reply = eq != std::string_view::npos && parse_hex32(args.substr(0, eq), n) &&
                      read_gdb_registers(engine, regs) &&
                      decode_register(args.substr(eq + 1), n, regs) &&
                      write_gdb_registers(engine, regs)
                  ? "OK"
                  : "E01";
      return Next::REPLY;
    }
    case 'm': reply = read_memory_reply(args); return Next::REPLY;
    case 'M': reply = write_memory_reply(args, false); return Next::REPLY;
    case 'X': reply = write_memory_reply(args, true); return Next::REPLY;
    case 'Z':
    case 'z': reply = handle_break_or_watch(packet); return Next::REPLY;
    case 'k': return Next::KILL;
    case 'D': return Next::DETACH;
    case 'c':
    case 'C':
    case 's':
    case 'S': return handle_resume(packet, reply);
    case 'v':
      if (packet.starts_with("vCont")) return handle_resume(packet, reply);
      if (packet.starts_with("vKill")) {
        connection_->send("OK");
        return Next::KILL;
      }
      return Next::REPLY;  // vMustReplyEmpty and the rest: not supported
    default: return Next::REPLY;
  }
}

GdbServer::Next GdbServer::handle_query(std::string_view packet, std::string& reply) {
  if (packet.starts_with("qSupported")) {
    reply = SUPPORTED;
  } else if (packet == "QStartNoAckMode") {
    reply = "OK";
  } else if (packet.starts_with("qAttached")) {
    reply = "0";  // ozrun started the program: gdb ends it when it quits
  } else if (packet == "qC") {
    reply = "QC1";
  } else if (packet == "qfThreadInfo") {
    reply = "m1";
  } else if (packet == "qsThreadInfo") {
    reply = "l";
  } else if (packet.starts_with("QCatchSyscalls:")) {
    reply = catch_syscalls_reply(packet.substr(15));
  } else if (packet.starts_with("qXfer:features:read:")) {
    std::string_view rest = packet.substr(20);
    size_t colon = rest.find(':');
    uint32_t offset, len;
    if (colon == std::string_view::npos || !parse_range(rest.substr(colon + 1), offset, len)) {
      reply = "E01";
    } else if (rest.substr(0, colon) != "target.xml") {
      reply = "E00";
    } else {
      std::string_view xml = i386_target_description();
      len = std::min<uint32_t>(len, GdbConnection::MAX_PAYLOAD / 2);
      if (offset >= xml.size()) {
        reply = "l";
      } else {
        std::string_view part = xml.substr(offset, len);
        reply = (offset + part.size() >= xml.size() ? "l" : "m") + escape_binary(part);
      }
    }
  }
  return Next::REPLY;  // anything else: the empty reply
}

// c/C/s/S [ADDR] and vCont: the first action for our thread (or for all)
// says how the program goes on, with which signal.
GdbServer::Next GdbServer::handle_resume(std::string_view packet, std::string& reply) {
  char action;
  std::string_view rest;
  if (packet.starts_with("vCont")) {
    if (packet == "vCont?") {
      reply = "vCont;c;C;s;S";
      return Next::REPLY;
    }
    if (!packet.starts_with("vCont;")) return Next::REPLY;
    std::string_view actions = packet.substr(6);
    std::string_view chosen;
    while (!actions.empty()) {
      size_t semi = actions.find(';');
      std::string_view one = actions.substr(0, semi);
      actions = semi == std::string_view::npos ? std::string_view{} : actions.substr(semi + 1);
      size_t colon = one.find(':');
      std::string_view thread = colon == std::string_view::npos ? "" : one.substr(colon + 1);
      if (thread.empty() || thread == "-1" || thread == "1" || thread == "p1.1" ||
          thread == "p1.-1") {
        chosen = one.substr(0, colon);
        break;
      }
    }
    if (chosen.empty() ||
        (chosen[0] != 'c' && chosen[0] != 'C' && chosen[0] != 's' && chosen[0] != 'S')) {
      reply = "E01";
      return Next::REPLY;
    }
    action = chosen[0];
    rest = chosen.substr(1);
  } else {
    action = packet[0];
    rest = packet.substr(1);
  }
  uint32_t gdb_sig = 0;
  if (action == 'C' || action == 'S') {
    size_t semi = rest.find(';');
    if (!parse_hex32(rest.substr(0, semi), gdb_sig)) {
      reply = "E01";
      return Next::REPLY;
    }
    rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
  }
  if (!rest.empty()) {
    uint32_t addr;
    if (!parse_hex32(rest, addr) || !set_instruction_pointer(*tracee_, addr)) {
      reply = "E01";
      return Next::REPLY;
    }
  }
  tracee_->deliver(host_signal_from_gdb(static_cast<int>(gdb_sig)));
  tracee_->set_resume(action == 's' || action == 'S' ? Engine::Resume::STEP : Engine::Resume::RUN);
  return Next::RESUME;
}

std::string GdbServer::read_memory_reply(std::string_view args) {
  uint32_t addr, len;
  if (!parse_range(args, addr, len)) return "E01";
  // gdb takes a shorter reply as a partial read and asks for the rest.
  len = std::min<uint32_t>(len, GdbConnection::MAX_PAYLOAD / 2);
  if (len == 0) return "";
  std::string bytes = read_program(*tracee_, addr, len);
  return bytes.empty() ? "E14" : to_hex(bytes.data(), bytes.size());
}

std::string GdbServer::write_memory_reply(std::string_view args, bool binary) {
  size_t colon = args.find(':');
  uint32_t addr, len;
  if (colon == std::string_view::npos || !parse_range(args.substr(0, colon), addr, len))
    return "E01";
  std::string bytes;
  std::string_view data = args.substr(colon + 1);
  if (!(binary ? unescape_binary(data, bytes) : from_hex(data, bytes)) || bytes.size() != len)
    return "E01";
  return write_program(*tracee_, addr, bytes) ? "OK" : "E14";
}

std::string GdbServer::catch_syscalls_reply(std::string_view args) {
  if (args == "0") {
    catch_all_ = false;
    catch_numbers_.clear();
    return "OK";
  }
  if (!args.starts_with("1")) return "E01";
  std::set<uint32_t> numbers;
  args.remove_prefix(1);
  while (!args.empty()) {
    if (args[0] != ';') return "E01";
    args.remove_prefix(1);
    size_t semi = args.find(';');
    uint32_t nr;
    if (!parse_hex32(args.substr(0, semi), nr)) return "E01";
    numbers.insert(nr);
    args = semi == std::string_view::npos ? std::string_view{} : args.substr(semi);
  }
  catch_all_ = numbers.empty();
  catch_numbers_ = std::move(numbers);
  return "OK";
}

// Z0/z0 ADDR,KIND: software breakpoints; Z2-Z4/z2-z4 ADDR,LEN: write, read
// and access watchpoints. Z1 (hardware breakpoints) is not offered.
std::string GdbServer::handle_break_or_watch(std::string_view packet) {
  bool insert = packet[0] == 'Z';
  if (packet.size() < 3 || packet[2] != ',') return "E01";
  char type = packet[1];
  std::string_view rest = packet.substr(3);
  rest = rest.substr(0, rest.find(';'));  // conditions and commands: not offered
  uint32_t addr, len;
  if (!parse_range(rest, addr, len)) return "E01";
  if (type == '0') {
    if (!insert) {
      breakpoints_.erase(addr);
      return "OK";
    }
    if (read_program(*tracee_, addr, 1).size() != 1) return "E14";
    breakpoints_.insert(addr);
    return "OK";
  }
  if (type < '2' || type > '4') return "";
  if (insert) return set_watch(type, addr, len) ? "OK" : "E01";
  return clear_watch(type, addr, len) ? "OK" : "E01";
}

// A range splits into aligned pieces of 1, 2 or 4 bytes, one debug register
// each; all of them are set, or none.
bool GdbServer::set_watch(char type, uint32_t addr, uint32_t len) {
  if (len == 0) return false;
  Watch saved[4];
  std::copy(std::begin(watches_), std::end(watches_), saved);
  uint64_t at = addr;
  const uint64_t end = uint64_t{addr} + len;
  while (at < end) {
    uint32_t size = 4;
    while (at % size != 0 || at + size > end) size /= 2;
    Watch* slot = nullptr;
    for (Watch& w : watches_)
      if (!w.used) {
        slot = &w;
        break;
      }
    if (!slot) {
      std::copy(saved, saved + 4, watches_);
      return false;
    }
    *slot = {true, static_cast<uint32_t>(at), size, type, addr, len};
    at += size;
  }
  if (write_debug_control()) return true;
  std::copy(saved, saved + 4, watches_);
  write_debug_control();
  return false;
}

bool GdbServer::clear_watch(char type, uint32_t addr, uint32_t len) {
  bool found = false;
  for (Watch& w : watches_)
    if (w.used && w.type == type && w.asked_addr == addr && w.asked_len == len) {
      w = {};
      found = true;
    }
  return write_debug_control() && found;
}

// DR7: for slot i, local enable at bit 2i, the access kind at bits 16+4i
// (01 write, 11 read or write: the processor cannot watch reads alone) and
// the length at 18+4i (00 one byte, 01 two, 11 four).
bool GdbServer::write_debug_control() {
  uint32_t control = 0;
  uint32_t addr[4] = {};
  for (int i = 0; i < 4; ++i) {
    const Watch& w = watches_[i];
    if (!w.used) continue;
    addr[i] = w.addr;
    uint32_t rw = w.type == '2' ? 1 : 3;
    uint32_t size = w.len == 1 ? 0 : w.len == 2 ? 1 : 3;
    control |= 1u << (2 * i) | rw << (16 + 4 * i) | size << (18 + 4 * i);
  }
  return tracee_->set_debug_registers(addr, control);
}

void GdbServer::insert_breakpoints() {
  Engine& engine = *tracee_;
  // A step from a breakpoint's own address must run the program's
  // instruction there, not the trap.
  uint32_t eip = tracee_->resume() == Engine::Resume::STEP ? instruction_pointer(engine) : 0;
  for (uint32_t addr : breakpoints_) {
    if (tracee_->resume() == Engine::Resume::STEP && addr == eip) continue;
    std::string original = read_program(engine, addr, 1);
    if (original.size() != 1) continue;
    if (write_program(engine, addr, std::string(1, static_cast<char>(INT3))))
      inserted_[addr] = static_cast<uint8_t>(original[0]);
  }
}

void GdbServer::remove_breakpoints() {
  Engine& engine = *tracee_;
  for (const auto& [addr, original] : inserted_)
    write_program(engine, addr, std::string(1, static_cast<char>(original)));
  inserted_.clear();
}

void GdbServer::detach() {
  if (tracee_->alive()) {
    remove_breakpoints();
    for (Watch& w : watches_) w = {};
    write_debug_control();
  }
  breakpoints_.clear();
  catch_all_ = false;
  catch_numbers_.clear();
  tracee_->set_report_signals(false);
  tracee_->set_resume(Engine::Resume::RUN);
  tracee_->deliver(0);
  end_session();
}

void GdbServer::end_session() { connection_.reset(); }

}  // namespace ozrun
