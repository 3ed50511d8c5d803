// The framing of the gdb remote protocol over one connection (a socket, or
// a pair of pipes): "$payload#xx" packets with a two-digit checksum, the
// '+'/'-' replies that acknowledge them until no-ack mode, and the lone 0x03
// byte that asks a running program to stop.
//
// Nothing a peer sends can make this allocate without bound: a packet longer
// than MAX_PAYLOAD is read through to its end and reported as oversized. A
// packet with a bad checksum is refused with '-' (in no-ack mode, dropped),
// so the peer sends it again.
//
// While the program runs, ozrun's main thread waits for it, so the peer's
// input arrives as SIGIO on that thread: the handler reads what came, sends
// the program SIGINT for each 0x03 and keeps every other byte, in order, for
// the next look. At a resume, a 0x03 that came with the bytes before it
// (with the resuming packet, say) counts the same.
//
// Every wait for the peer also ends, with the connection closed, once
// `give_up` says so (a signal meant to end ozrun came) and nothing is there
// to read; it is asked at least every POLL_MS, and told whether the wait is
// for an acknowledgement, which then still has ACK_GRACE_MS to come.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/engine.h"

namespace ozrun {

class GdbConnection {
 public:
  // Offered to gdb as PacketSize; replies are kept under it too.
  static constexpr size_t MAX_PAYLOAD = 0x4000;
  static constexpr int POLL_MS = 100;
  static constexpr int ACK_GRACE_MS = 250;

  // Reads from `in_fd` and writes to `out_fd` (the same socket, or two
  // pipes), both closed with the connection.
  GdbConnection(int in_fd, int out_fd, std::function<bool(bool acking)> give_up);
  ~GdbConnection();
  GdbConnection(const GdbConnection&) = delete;
  GdbConnection& operator=(const GdbConnection&) = delete;

  enum class Received { PACKET, OVERSIZED, INTERRUPT, CLOSED };

  // Waits for the next packet (or interrupt byte) and acknowledges it.
  Received receive(std::string& payload);
  // Frames and sends a reply; in ack mode, sends it again on '-' (a few
  // times at most), waiting for each ack at most `ack_wait_ms` (-1: for as
  // long as the peer takes). False once the connection is gone.
  bool send(std::string_view payload, int ack_wait_ms = -1);

  // The program runs from now on (its interrupts go to it, through its
  // engine's signal-handler-safe interrupt), or it has stopped. Call from
  // the thread that waits for the program.
  void program_running(Engine& program);
  void program_stopped();

  void stop_acks() { acks_ = false; }
  bool closed() const { return in_fd_ < 0; }
  void close();

  // For SIGIO's handler.
  void take_input_while_running();

 private:
  // -1 once the connection is gone or the wait ran out.
  int next_byte(int wait_ms = -1, bool acking = false);
  bool write_all(std::string_view bytes);
  bool interrupt_in_buffer();

  int in_fd_;
  int out_fd_;
  int in_flags_ = -1;  // the input's status flags before O_ASYNC
  std::function<bool(bool acking)> give_up_;
  bool acks_ = true;
  unsigned char buffer_[4096];
  size_t have_ = 0;
  size_t pos_ = 0;
  Engine* program_ = nullptr;
};

// Hex helpers shared by the packet handlers (hex_text.h writes hex).
// Decodes an even number of hex digits; false on anything else.
bool from_hex(std::string_view hex, std::string& bytes);
// A hex number of at most 8 digits (a 32-bit address, length or number).
bool parse_hex32(std::string_view text, uint32_t& value);
// "ADDR,LEN" with both in hex, inside the 32-bit space.
bool parse_range(std::string_view text, uint32_t& addr, uint32_t& len);
// Undoes the 0x7d escapes of binary data (the X packet).
bool unescape_binary(std::string_view data, std::string& bytes);
// Escapes '#', '$', '}' and '*' for a binary reply (qXfer).
std::string escape_binary(std::string_view bytes);

}  // namespace ozrun
