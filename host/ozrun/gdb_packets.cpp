/*
 * Turns the bytes of a socket into checked packets, frames replies for the way back, and converts
 * the hex and escaped binary text that payloads carry. One buffer feeds both receive() and the
 * wait for an acknowledgement in send(), so a byte consumed by one is gone for the other. A failed
 * read or write closes the descriptor, and from then on reading and sending report the connection
 * as gone, even if buffered bytes remain.
 */
#include "gdb_packets.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "hex_text.h"

namespace ozrun {
namespace {

// A refused frame is sent again a few times, not until accepted: a peer that
// refuses every copy would otherwise hold ozrun in this loop for good.
constexpr int RESENDS = 3;

int hex_digit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

GdbConnection::~GdbConnection() { close(); }

void GdbConnection::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Bytes come out as 0 to 255 because the buffer is unsigned, so a 0xff byte can't be mistaken for
// the -1 that means closed.
int GdbConnection::next_byte() {
  if (fd_ < 0) return -1;
  if (pos_ == have_) {
    ssize_t got;
    do got = ::recv(fd_, buffer_, sizeof buffer_, 0);
    while (got < 0 && errno == EINTR);
    if (got <= 0) {
      close();
      return -1;
    }
    have_ = static_cast<size_t>(got);
    pos_ = 0;
  }
  return buffer_[pos_++];
}

bool GdbConnection::write_all(std::string_view bytes) {
  while (!bytes.empty() && fd_ >= 0) {
    // MSG_NOSIGNAL makes a vanished peer an error return here instead of a SIGPIPE; a short send
    // leaves the rest for the next round.
    ssize_t put = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      close();
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return fd_ >= 0;
}

GdbConnection::Received GdbConnection::receive(std::string& payload) {
  for (;;) {
    int c = next_byte();
    if (c < 0) return Received::CLOSED;
    if (c == 0x03) return Received::INTERRUPT;
    if (c != '$') continue;  // acks of our replies, and noise between packets

    payload.clear();
    bool oversized = false;
    unsigned sum = 0;
    while ((c = next_byte()) >= 0 && c != '#') {
      // Bytes beyond the limit still count, so an oversized packet is checked and acknowledged
      // like any other before it is reported.
      sum += static_cast<unsigned>(c);
      if (payload.size() < MAX_PAYLOAD)
        payload += static_cast<char>(c);
      else
        oversized = true;
    }
    int hi = next_byte();
    int lo = next_byte();
    // Testing `lo` covers `hi` too: once the connection is closed, next_byte() keeps returning -1.
    if (c < 0 || lo < 0) return Received::CLOSED;  // dropped mid-packet
    bool sum_ok = hex_digit(hi) >= 0 && hex_digit(lo) >= 0 &&
                  static_cast<unsigned>(hex_digit(hi) * 16 + hex_digit(lo)) == (sum & 0xff);
    if (!sum_ok) {
      if (acks_ && !write_all("-")) return Received::CLOSED;
      continue;
    }
    if (acks_ && !write_all("+")) return Received::CLOSED;
    if (oversized) {
      payload.clear();
      return Received::OVERSIZED;
    }
    return Received::PACKET;
  }
}

// The payload goes out as it is, so binary data must already be escaped: a bare '#' would end the
// frame early. The checksum is the byte sum modulo 256: "OK" is 0x4f + 0x4b = 0x9a, sent as
// "$OK#9a".
bool GdbConnection::send(std::string_view payload) {
  unsigned sum = 0;
  for (unsigned char c : payload) sum += c;
  std::string frame;
  frame.reserve(payload.size() + 4);
  frame += '$';
  frame += payload;
  frame += '#';
  append_hex_byte(frame, static_cast<uint8_t>(sum));
  for (int attempt = 0; attempt <= RESENDS; ++attempt) {
    if (!write_all(frame)) return false;
    if (!acks_) return true;
    int c;
    // Anything but an ack here (a stray byte) is skipped.
    while ((c = next_byte()) >= 0 && c != '+' && c != '-') {
    }
    if (c < 0) return false;
    if (c == '+') return true;
  }
  return true;  // refused again and again: go on rather than loop
}

std::string to_hex(const void* bytes, size_t len) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  std::string s;
  s.reserve(len * 2);
  for (size_t i = 0; i < len; ++i) {
    append_hex_byte(s, p[i]);
  }
  return s;
}

// Empty input gives empty bytes and succeeds; a bad digit leaves the pairs decoded before it in
// `bytes`.
bool from_hex(std::string_view hex, std::string& bytes) {
  if (hex.size() % 2) return false;
  bytes.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = hex_digit(hex[i]);
    int lo = hex_digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

bool parse_hex32(std::string_view text, uint32_t& value) {
  // Eight digits fill 32 bits exactly, so the multiplication below can't overflow.
  if (text.empty() || text.size() > 8) return false;
  value = 0;
  for (char c : text) {
    int d = hex_digit(c);
    if (d < 0) return false;
    value = value * 16 + static_cast<uint32_t>(d);
  }
  return true;
}

bool unescape_binary(std::string_view data, std::string& bytes) {
  bytes.clear();
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] != 0x7d) {
      bytes += data[i];
      continue;
    }
    // An escape byte with nothing after it is malformed.
    if (++i == data.size()) return false;
    bytes += static_cast<char>(data[i] ^ 0x20);
  }
  return true;
}

// Each escaped byte becomes two, '#' (0x23) turning into '}' and 0x03, so the result can be twice
// as long as the input.
std::string escape_binary(std::string_view bytes) {
  std::string s;
  for (char c : bytes) {
    if (c == '#' || c == '$' || c == '}' || c == '*') {
      s += '}';
      s += static_cast<char>(c ^ 0x20);
    } else {
      s += c;
    }
  }
  return s;
}

}  // namespace ozrun
