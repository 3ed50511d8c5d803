// The framing of the gdb remote protocol over one connected socket:
// "$payload#xx" packets with a two-digit checksum, the '+'/'-' replies that
// acknowledge them until no-ack mode, and the lone 0x03 byte that asks a
// running program to stop.
//
// Nothing a peer sends can make this allocate without bound: a packet longer
// than MAX_PAYLOAD is read through to its end and reported as oversized. A
// packet with a bad checksum is refused with '-' (in no-ack mode, dropped),
// so the peer sends it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ozrun {

class GdbConnection {
 public:
  // Offered to gdb as PacketSize; replies are kept under it too.
  static constexpr size_t MAX_PAYLOAD = 0x4000;

  explicit GdbConnection(int fd) : fd_(fd) {}
  ~GdbConnection();
  GdbConnection(const GdbConnection&) = delete;
  GdbConnection& operator=(const GdbConnection&) = delete;

  enum class Received { PACKET, OVERSIZED, INTERRUPT, CLOSED };

  // Waits for the next packet (or interrupt byte) and acknowledges it.
  Received receive(std::string& payload);
  // Frames and sends a reply; in ack mode, sends it again on '-' (a few
  // times at most). False once the connection is gone.
  bool send(std::string_view payload);

  void stop_acks() { acks_ = false; }
  bool closed() const { return fd_ < 0; }
  int fd() const { return fd_; }
  void close();

 private:
  int next_byte();  // -1 once the connection is gone
  bool write_all(std::string_view bytes);

  int fd_;
  bool acks_ = true;
  unsigned char buffer_[4096];
  size_t have_ = 0;
  size_t pos_ = 0;
};

// Hex helpers shared by the packet handlers.
std::string to_hex(const void* bytes, size_t len);
// Decodes an even number of hex digits; false on anything else.
bool from_hex(std::string_view hex, std::string& bytes);
// A hex number of at most 8 digits (a 32-bit address, length or number).
bool parse_hex32(std::string_view text, uint32_t& value);
// Undoes the 0x7d escapes of binary data (the X packet).
bool unescape_binary(std::string_view data, std::string& bytes);
// Escapes '#', '$', '}' and '*' for a binary reply (qXfer).
std::string escape_binary(std::string_view bytes);

}  // namespace ozrun
