// The gdb server's command loop: one packet from gdb at a time, answered
// while the program stays stopped, until gdb resumes it, kills it, detaches
// or goes.
#include <algorithm>
#include <set>

#include "gdb/gdb_registers.h"
#include "gdb/gdb_server.h"
#include "gdb/gdb_signals.h"
#include "hex_text.h"

namespace ozrun {
namespace {

// PacketSize is hexadecimal, as every number in the protocol is: 4000 is
// MAX_PAYLOAD.
static_assert(GdbConnection::MAX_PAYLOAD == 0x4000);
constexpr char SUPPORTED[] =
    "PacketSize=4000;qXfer:features:read+;QStartNoAckMode+;swbreak+;QCatchSyscalls+;"
    "vContSupported+";

}  // namespace

// Returns once the program is to go on or has been killed. On RESUME, handle_resume() has already
// left the signal and the choice of step or run in the tracee.
GdbVerdict GdbServer::command_loop() {
  std::string packet;
  for (;;) {
    switch (connection_->receive(packet)) {
      // A lost connection ends like a D packet, but with nobody left to answer.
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
        // Acknowledgements stop only after the "OK" has gone out, because that exchange still uses
        // them.
        if (packet == "QStartNoAckMode") connection_->stop_acks();
        continue;
      case Next::RESUME: return GdbVerdict::GOES_ON;
      // No reply is sent here: the k packet expects none, and handle() has already answered vKill.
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

// A reply left untouched is the protocol's way of saying that a packet is not supported, so reply
// must be empty on entry.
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
      // The chain stops at the first failure, so a packet that does not decode leaves the
      // program's registers as they were.
      reply = read_gdb_registers(engine, regs) && decode_registers(args, regs) &&
                      write_gdb_registers(engine, regs)
                  ? "OK"
                  : "E01";
      return Next::REPLY;
    case 'p': {
      // encode_register fills the reply itself; on any failure "E01" replaces whatever is there.
      uint32_t n;
      if (!parse_hex32(args, n) || !read_gdb_registers(engine, regs) ||
          !encode_register(regs, n, reply))
        reply = "E01";
      return Next::REPLY;
    }
    case 'P': {
      size_t eq = args.find('=');
      uint32_t n;
      // One register is changed by reading the whole set, altering entry n and writing the set
      // back, so the others keep their values.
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
    case 'z': reply = breakpoints_.handle(*tracee_, packet); return Next::REPLY;
    case 'k': return Next::KILL;
    case 'D': return Next::DETACH;
    case 'c':
    case 'C':
    case 's':
    case 'S': return handle_resume(packet, reply);
    case 'v':
      if (packet.starts_with("vCont")) return handle_resume(packet, reply);
      if (packet.starts_with("vKill")) {
        // vKill, unlike k, waits for an answer, and command_loop() sends nothing for KILL.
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
    // The thread list is "m1", one thread numbered 1, and the next query ends it with "l".
    reply = "m1";
  } else if (packet == "qsThreadInfo") {
    reply = "l";
  } else if (packet.starts_with("QCatchSyscalls:")) {
    reply = catch_syscalls_reply(packet.substr(15));
  } else if (packet.starts_with("qXfer:features:read:")) {
    // What follows the prefix is ANNEX:OFFSET,LENGTH in hexadecimal: "target.xml:0,ffb" asks for
    // 4091 bytes from the start.
    std::string_view rest = packet.substr(20);
    size_t colon = rest.find(':');
    uint32_t offset, len;
    if (colon == std::string_view::npos || !parse_range(rest.substr(colon + 1), offset, len)) {
      reply = "E01";
    } else if (rest.substr(0, colon) != "target.xml") {
      reply = "E00";
    } else {
      std::string_view xml = i386_target_description();
      // Halved because escaping can turn one byte into two characters.
      len = std::min<uint32_t>(len, GdbConnection::MAX_PAYLOAD / 2);
      if (offset >= xml.size()) {
        reply = "l";
      } else {
        std::string_view part = xml.substr(offset, len);
        // "l" marks the last part and "m" tells gdb to ask again from a later offset.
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
    // The first action that covers our thread wins. In "vCont;c:2;s:1", "c:2" names another thread
    // and is passed over, and "s" is chosen; an action without a thread fits everyone.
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
    // Empty when no action covers our thread; the test also guards chosen[0].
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
  // Stays 0 for c and s, which is gdb's number for no signal.
  uint32_t gdb_sig = 0;
  if (action == 'C' || action == 'S') {
    // The older form may carry an address after the signal: "C05;1000" is signal 5, resuming at
    // 0x1000. An action from vCont has no semicolon left by now.
    size_t semi = rest.find(';');
    if (!parse_hex32(rest.substr(0, semi), gdb_sig)) {
      reply = "E01";
      return Next::REPLY;
    }
    rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
  }
  if (!rest.empty()) {
    uint32_t addr;
    // The last step that can fail. The signal and resume mode are set only after it, so a refused
    // packet leaves both unchanged.
    if (!parse_hex32(rest, addr) || !set_instruction_pointer(*tracee_, addr)) {
      reply = "E01";
      return Next::REPLY;
    }
  }
  tracee_->deliver(host_signal_from_gdb(static_cast<int>(gdb_sig)));
  tracee_->set_resume(action == 's' || action == 'S' ? Engine::Resume::STEP : Engine::Resume::RUN);
  return Next::RESUME;
}

// The length is cut to half of MAX_PAYLOAD because each byte takes two hex digits.
std::string GdbServer::read_memory_reply(std::string_view args) {
  uint32_t addr, len;
  if (!parse_range(args, addr, len)) return "E01";
  // gdb takes a shorter reply as a partial read and asks for the rest.
  len = std::min<uint32_t>(len, GdbConnection::MAX_PAYLOAD / 2);
  if (len == 0) return "";
  // Every mapped page, read-only code too; an unmapped one ends the read.
  std::string bytes(len, '\0');
  // Keeps only the bytes really read: if 4 of 16 can be read, the reply is 8 hex digits. Only a
  // read that gets nothing is an error.
  bytes.resize(tracee_->debug_read(addr, bytes.data(), len));
  if (bytes.empty()) return "E14";
  std::string reply;
  append_hex_bytes(reply, bytes.data(), bytes.size());
  return reply;
}

std::string GdbServer::write_memory_reply(std::string_view args, bool binary) {
  // The first ':' ends the header; any later one belongs to the data, which in an X packet is raw
  // bytes.
  size_t colon = args.find(':');
  uint32_t addr, len;
  if (colon == std::string_view::npos || !parse_range(args.substr(0, colon), addr, len))
    return "E01";
  std::string bytes;
  std::string_view data = args.substr(colon + 1);
  // The decoded size must equal the stated length, so a truncated packet writes nothing:
  // "1000,2:abcd" is accepted, "1000,2:ab" is not.
  if (!(binary ? unescape_binary(data, bytes) : from_hex(data, bytes)) || bytes.size() != len)
    return "E01";
  // Read-only code too (gdb patches it); an unmapped page fails the write.
  return tracee_->debug_write(addr, bytes.data(), bytes.size()) ? "OK" : "E14";
}

// "0" turns catching off, "1" catches every call, and "1;4;b" only calls 4 and 11.
std::string GdbServer::catch_syscalls_reply(std::string_view args) {
  if (args == "0") {
    catch_all_ = false;
    catch_numbers_.clear();
    return "OK";
  }
  if (!args.starts_with("1")) return "E01";
  // Collected apart from catch_numbers_, so that a bad number halfway through leaves the earlier
  // settings in force.
  std::set<uint32_t> numbers;
  args.remove_prefix(1);
  while (!args.empty()) {
    if (args[0] != ';') return "E01";
    args.remove_prefix(1);
    size_t semi = args.find(';');
    uint32_t nr;
    if (!parse_hex32(args.substr(0, semi), nr)) return "E01";
    numbers.insert(nr);
    // Keeps the semicolon, which the top of the loop expects: after the 4 in "1;4;b", args is
    // ";b".
    args = semi == std::string_view::npos ? std::string_view{} : args.substr(semi);
  }
  // Must be read before the move on the next line, which may leave the set empty.
  catch_all_ = numbers.empty();
  catch_numbers_ = std::move(numbers);
  return "OK";
}

}  // namespace ozrun
