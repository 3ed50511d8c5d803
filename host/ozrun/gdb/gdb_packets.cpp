#include "gdb/gdb_packets.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "hex_text.h"

namespace ozrun {
namespace {

// A refused frame is sent again a few times, not until accepted: a peer that
// refuses every copy would otherwise hold ozrun in this loop for good.
constexpr int RESENDS = 3;
constexpr unsigned char INTERRUPT_BYTE = 0x03;

// The connection whose program runs, for SIGIO's handler; only the thread
// that waits for the program sets it and takes the signal.
GdbConnection* volatile g_running_connection = nullptr;

void on_input(int) {
  int saved = errno;
  if (GdbConnection* connection = g_running_connection) connection->take_input_while_running();
  errno = saved;
}

int hex_digit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class SigioBlocked {
 public:
  SigioBlocked() {
    sigset_t io;
    sigemptyset(&io);
    sigaddset(&io, SIGIO);
    pthread_sigmask(SIG_BLOCK, &io, &old_);
  }
  ~SigioBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

}  // namespace

GdbConnection::GdbConnection(int in_fd, int out_fd, std::function<bool(bool acking)> give_up)
    : in_fd_(in_fd), out_fd_(out_fd), give_up_(std::move(give_up)) {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_input;
  sa.sa_flags = SA_RESTART;
  sigaction(SIGIO, &sa, nullptr);
  // To this thread alone: it is the one that waits while the program runs.
  f_owner_ex owner{F_OWNER_TID, gettid()};
  in_flags_ = fcntl(in_fd_, F_GETFL);
  if (in_flags_ >= 0 && fcntl(in_fd_, F_SETOWN_EX, &owner) == 0)
    fcntl(in_fd_, F_SETFL, in_flags_ | O_ASYNC);
}

GdbConnection::~GdbConnection() { close(); }

void GdbConnection::close() {
  if (g_running_connection == this) g_running_connection = nullptr;
  if (in_fd_ >= 0) {
    if (in_flags_ >= 0) fcntl(in_fd_, F_SETFL, in_flags_);
    ::close(in_fd_);
  }
  if (out_fd_ >= 0 && out_fd_ != in_fd_) ::close(out_fd_);
  in_fd_ = out_fd_ = -1;
}

// Runs in SIGIO's handler, or with SIGIO blocked: only plain calls here.
void GdbConnection::take_input_while_running() {
  for (;;) {
    if (in_fd_ < 0) return;
    pollfd ready{in_fd_, POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0 || !(ready.revents & POLLIN)) return;
    if (pos_ == have_) pos_ = have_ = 0;
    unsigned char got[256];
    size_t room = std::min(sizeof buffer_ - have_, sizeof got);
    if (room == 0) return;  // left in the host's buffer for the next look
    ssize_t n = ::read(in_fd_, got, room);
    if (n <= 0) return;  // an end is found again by the next look
    bool interrupt = false;
    for (ssize_t i = 0; i < n; ++i) {
      if (got[i] == INTERRUPT_BYTE)
        interrupt = true;
      else
        buffer_[have_++] = got[i];
    }
    if (interrupt && program_) program_->interrupt(SIGINT);
  }
}

// Drops the 0x03 bytes waiting outside packets: true if there was one.
bool GdbConnection::interrupt_in_buffer() {
  bool found = false;
  size_t kept = pos_;
  int in_packet = 0;  // 0 outside, 1 in the payload, 3 or 2: checksum digits to come
  for (size_t i = pos_; i < have_; ++i) {
    unsigned char c = buffer_[i];
    if (in_packet == 0 && c == INTERRUPT_BYTE) {
      found = true;
      continue;
    }
    if (in_packet == 0 && c == '$')
      in_packet = 1;
    else if (in_packet == 1 && c == '#')
      in_packet = 3;
    else if (in_packet > 1 && --in_packet == 1)
      in_packet = 0;
    buffer_[kept++] = c;
  }
  have_ = kept;
  return found;
}

void GdbConnection::program_running(Engine& program) {
  SigioBlocked blocked;
  program_ = &program;
  bool interrupt = interrupt_in_buffer();
  g_running_connection = this;
  take_input_while_running();  // what came while the program was stopped
  if (interrupt) program.interrupt(SIGINT);
}

void GdbConnection::program_stopped() { g_running_connection = nullptr; }

int GdbConnection::next_byte(int wait_ms, bool acking) {
  if (in_fd_ < 0) return -1;
  if (pos_ == have_) {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
    bool in_grace = false;
    for (;;) {
      int slice = POLL_MS;
      if (wait_ms >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        slice = std::clamp<int>(static_cast<int>(left.count()), 0, slice);
      }
      pollfd ready{in_fd_, POLLIN, 0};
      int r = poll(&ready, 1, slice);
      if (r > 0) break;
      bool giving_up = !in_grace && give_up_ && give_up_(acking);
      if (giving_up && acking) {
        // An ack may be on its way: a little longer for it, then no more.
        in_grace = true;
        auto grace_end = Clock::now() + std::chrono::milliseconds(ACK_GRACE_MS);
        if (wait_ms < 0 || grace_end < deadline) deadline = grace_end;
        wait_ms = ACK_GRACE_MS;
        giving_up = false;
      }
      if ((r < 0 && errno != EINTR) || giving_up || (wait_ms >= 0 && Clock::now() >= deadline)) {
        close();
        return -1;
      }
    }
    ssize_t got;
    do got = ::read(in_fd_, buffer_, sizeof buffer_);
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
  while (!bytes.empty() && out_fd_ >= 0) {
    ssize_t put = ::send(out_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (put < 0 && errno == ENOTSOCK) put = ::write(out_fd_, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      close();
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return out_fd_ >= 0;
}

GdbConnection::Received GdbConnection::receive(std::string& payload) {
  for (;;) {
    int c = next_byte();
    if (c < 0) return Received::CLOSED;
    if (c == INTERRUPT_BYTE) return Received::INTERRUPT;
    if (c != '$') continue;  // acks of our replies, and noise between packets

    payload.clear();
    bool oversized = false;
    unsigned sum = 0;
    while ((c = next_byte()) >= 0 && c != '#') {
      sum += static_cast<unsigned>(c);
      if (payload.size() < MAX_PAYLOAD)
        payload += static_cast<char>(c);
      else
        oversized = true;
    }
    int hi = next_byte();
    int lo = next_byte();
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

bool GdbConnection::send(std::string_view payload, int ack_wait_ms) {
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
    while ((c = next_byte(ack_wait_ms, true)) >= 0 && c != '+' && c != '-') {
    }
    if (c < 0) return false;
    if (c == '+') return true;
  }
  return true;  // refused again and again: go on rather than loop
}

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
  if (text.empty() || text.size() > 8) return false;
  value = 0;
  for (char c : text) {
    int d = hex_digit(c);
    if (d < 0) return false;
    value = value * 16 + static_cast<uint32_t>(d);
  }
  return true;
}

bool parse_range(std::string_view text, uint32_t& addr, uint32_t& len) {
  size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  return parse_hex32(text.substr(0, comma), addr) && parse_hex32(text.substr(comma + 1), len) &&
         uint64_t{addr} + len <= (uint64_t{1} << 32);
}

bool unescape_binary(std::string_view data, std::string& bytes) {
  bytes.clear();
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] != 0x7d) {
      bytes += data[i];
      continue;
    }
    if (++i == data.size()) return false;
    bytes += static_cast<char>(data[i] ^ 0x20);
  }
  return true;
}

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
