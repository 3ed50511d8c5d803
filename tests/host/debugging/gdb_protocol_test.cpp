// ozrun's gdb server spoken to directly over its socket: framing, bad
// input of every kind, memory outside the program, and every way a session
// can end. ozrun must answer, or end cleanly, each time.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "debug_harness.h"
#include "support/engine.h"

namespace debug_test {
namespace {

// A bare remote-protocol client: sends packets, reads acks and replies.
class Client {
 public:
  explicit Client(int port) : fd_(connect_loopback(port)) {}
  ~Client() { close(); }
  bool connected() const { return fd_ >= 0; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  void send_raw(const std::string& bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  static std::string frame(const std::string& payload) {
    unsigned sum = 0;
    for (unsigned char c : payload) sum += c;
    char tail[4];
    std::snprintf(tail, sizeof tail, "#%02x", sum & 0xff);
    return "$" + payload + tail;
  }
  // -1 when the connection ends (or the harness's deadline passes).
  int next_byte() {
    char c;
    return recv(fd_, &c, 1, 0) == 1 ? static_cast<unsigned char>(c) : -1;
  }
  // The payload of the next reply, acknowledged; "<closed>" if none came.
  std::string reply() {
    int c;
    while ((c = next_byte()) >= 0 && c != '$') {
    }
    std::string payload;
    while ((c = next_byte()) >= 0 && c != '#') payload += static_cast<char>(c);
    if (c < 0 || next_byte() < 0 || next_byte() < 0) return "<closed>";
    if (acks_) send_raw("+");
    return payload;
  }
  // Sends a packet and returns the reply (the ack before it is checked).
  std::string ask(const std::string& payload) {
    send_raw(frame(payload));
    if (acks_) {
      EXPECT_EQ(next_byte(), '+') << "no ack for " << payload;
    }
    return reply();
  }
  void stop_acks() { acks_ = false; }

 private:
  int fd_;
  bool acks_ = true;
};

// Whether a child of ozrun (the program) has `sig` pending, waiting up to
// the harness's deadline for ozrun to pass it on.
bool signal_pending_in_child(pid_t ozrun, int sig) {
  auto give_up = std::chrono::steady_clock::now() + DEADLINE;
  while (std::chrono::steady_clock::now() < give_up) {
    std::string children;
    for (const auto& task : std::filesystem::directory_iterator(
             "/proc/" + std::to_string(ozrun) + "/task",
             std::filesystem::directory_options::skip_permission_denied)) {
      std::ifstream list(task.path() / "children");
      children += std::string(std::istreambuf_iterator<char>(list), {}) + " ";
    }
    std::istringstream tasks(children);
    for (pid_t child; tasks >> child;) {
      std::ifstream status("/proc/" + std::to_string(child) + "/status");
      for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:"))
          if (std::stoull(line.substr(7), nullptr, 16) & (1ull << (sig - 1))) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

bool has_pending(const std::string& status_path, int sig) {
  std::ifstream status(status_path);
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:"))
      if (std::stoull(line.substr(7), nullptr, 16) & (1ull << (sig - 1))) return true;
  return false;
}

// On the KVM engine the program runs inside ozrun: whether ozrun has taken
// `sig` (none of its threads has it pending any more), waiting up to the
// harness's deadline. ozrun hands it to the program as it takes it.
bool signal_taken_by_ozrun(pid_t ozrun, int sig) {
  auto give_up = std::chrono::steady_clock::now() + DEADLINE;
  const std::string proc = "/proc/" + std::to_string(ozrun);
  while (std::chrono::steady_clock::now() < give_up) {
    bool pending = has_pending(proc + "/status", sig);
    for (const auto& task : std::filesystem::directory_iterator(
             proc + "/task", std::filesystem::directory_options::skip_permission_denied))
      pending = pending || has_pending(task.path() / "status", sig);
    if (!pending) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

uint32_t little_endian_word(const std::string& hex) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | std::stoul(hex.substr(2 * i, 2), nullptr, 16);
  return v;
}

TEST(GdbProtocol, AnswersBadInputAndKeepsToTheProgramsMemory) {
  DebuggedRun run({}, DEBUG_WALK_PROGRAM, {});
  ASSERT_NE(run.port(), 0) << run.finish().err;
  Client gdb(run.port());
  ASSERT_TRUE(gdb.connected());

  gdb.send_raw("$g#00");  // wrong checksum: asked to send it again
  EXPECT_EQ(gdb.next_byte(), '-');
  gdb.send_raw("$?#zz");  // not a checksum at all
  EXPECT_EQ(gdb.next_byte(), '-');
  EXPECT_EQ(gdb.ask("?"), "T05thread:1;");
  EXPECT_EQ(gdb.ask(std::string(3 * 0x4000, 'm')), "E01");  // oversized

  struct Case {
    const char* request;
    const char* reply;  // a regular expression for the whole reply
  } cases[] = {
      {"m", "E01"},
      {"mzz,4", "E01"},
      {"m400000", "E01"},
      {"m0,4", "E14"},          // page zero: not the program's
      {"mffffffff,2", "E01"},   // past the 32-bit space
      {"m100000000,1", "E01"},  // not a 32-bit address
      {"mc0000000,4", "E14"},   // unmapped
      {"M0,1:00", "E14"},
      {"M400000,2:00", "E01"},  // fewer bytes than the length
      {"M400000,1:zz", "E01"},
      {"X400000,4:ab", "E01"},
      {"X0,1:}", "E01"},  // an escape with nothing after it
      {"Z0,0,1", "E14"},
      {"Z0,zz,1", "E01"},
      {"Z0", "E01"},
      {"Z1,400000,1", ""},  // hardware breakpoints: not offered
      {"Z2,400000,0", "E01"},
      {"z9,400000,1", ""},
      {"p999", "E01"},
      {"p20", "E01"},  // one past the last register
      {"pzz", "E01"},
      {"p8", "[0-9a-f]{8}"},
      {"p10", "[0-9a-f]{20}"},  // st0, 80 bits
      {"P8=12", "E01"},
      {"P8", "E01"},
      {"G12", "E01"},
      {"g", "[0-9a-f]{352}"},  // 16 x 4 + 8 x 10 + 8 x 4 bytes
      {"qFooBar", ""},
      {"vMustReplyEmpty", ""},
      {"vCont;x", "E01"},
      {"vCont;c:2", "E01"},  // no such thread
      {"Cxyz", "E01"},
      {"qXfer:features:read:other.xml:0,100", "E00"},
      {"qXfer:features:read:target.xml:zz", "E01"},
      {"qXfer:features:read:target.xml:ffff,10", "l"},
      {"qXfer:features:read:target.xml:0,20", "m<\\?xml version=\"1.0\"\\?>\n<!DOCTYPE "},
      {"qSupported:multiprocess+;swbreak+", ".*PacketSize=4000;.*qXfer:features:read\\+.*"},
      {"qAttached", "0"},
      {"Hg0", "OK"},
      {"qC", "QC1"},
      {"qfThreadInfo", "m1"},
      {"qsThreadInfo", "l"},
      {"QCatchSyscalls:1;zz", "E01"},
      {"QCatchSyscalls:2", "E01"},
      {"vCont?", "vCont;c;C;s;S"},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(std::regex_match(gdb.ask(c.request), std::regex(c.reply)))
        << c.request << " should get /" << c.reply << "/";
  gdb.send_raw(std::string(1, '\x03'));  // already stopped: nothing to do
  EXPECT_EQ(gdb.ask("?"), "T05thread:1;");

  // The first instruction's bytes, then a breakpoint there: the program's
  // memory still shows its own byte at every stop.
  std::string eip_hex = gdb.ask("p8");
  ASSERT_EQ(eip_hex.size(), 8u);
  char at[16];
  std::snprintf(at, sizeof at, "%x", little_endian_word(eip_hex));
  std::string code = gdb.ask(std::string("m") + at + ",4");
  ASSERT_TRUE(std::regex_match(code, std::regex("[0-9a-f]{8}"))) << code;
  EXPECT_EQ(gdb.ask(std::string("Z0,") + at + ",1"), "OK");
  EXPECT_EQ(gdb.ask(std::string("m") + at + ",4"), code);
  EXPECT_EQ(gdb.ask(std::string("z0,") + at + ",1"), "OK");

  EXPECT_EQ(gdb.ask("QStartNoAckMode"), "OK");
  gdb.stop_acks();
  gdb.send_raw(Client::frame("?"));
  EXPECT_EQ(gdb.next_byte(), '$');  // the reply itself, no ack before it
  std::string rest;
  for (int c; (c = gdb.next_byte()) >= 0 && c != '#';) rest += static_cast<char>(c);
  EXPECT_EQ(rest, "T05thread:1;");
  gdb.next_byte();
  gdb.next_byte();
  gdb.send_raw("$g#00");  // a bad checksum without acks: dropped silently
  EXPECT_EQ(gdb.ask("qC"), "QC1");
  EXPECT_EQ(gdb.ask("c"), "W04");
  RunResult ended = run.finish();
  EXPECT_EQ(ended.status, 4) << ended.err;
  EXPECT_EQ(ended.out, "5 -\n");
}

// How a session ends, and what becomes of the program then.
TEST(GdbProtocol, EverySessionEndingLeavesOzrunEndingCleanly) {
  struct Case {
    const char* what;
    std::vector<std::string> requests;  // each answered but the last
    const char* last_reply;             // to the last request ("" for none)
    int status;                         // ozrun's
    const char* out;                    // the program's output
  } cases[] = {
      {"connection dropped mid-packet: the program runs on", {"$m40"}, "", 4, "5 -\n"},
      {"connection dropped at once", {}, "", 4, "5 -\n"},
      {"detach: the program runs on", {"D"}, "OK", 4, "5 -\n"},
      {"kill", {"k"}, "", 128 + 9, ""},
      {"vKill", {"vKill;1"}, "OK", 128 + 9, ""},
      {"continue to the end", {"c"}, "W04", 4, "5 -\n"},
      {"vCont to the end", {"vCont;c"}, "W04", 4, "5 -\n"},
      {"a step, then detach", {"s", "D"}, "OK", 4, "5 -\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DebuggedRun run({}, DEBUG_WALK_PROGRAM, {});
    ASSERT_NE(run.port(), 0) << run.finish().err;
    {
      Client gdb(run.port());
      ASSERT_TRUE(gdb.connected());
      for (size_t i = 0; i < c.requests.size(); ++i) {
        const std::string& r = c.requests[i];
        bool last = i + 1 == c.requests.size();
        if (r[0] == '$') {
          gdb.send_raw(r);  // raw bytes, cut short
        } else if (!last) {
          EXPECT_EQ(gdb.ask(r), "T05thread:1;");  // a step's stop
        } else if (*c.last_reply) {
          EXPECT_EQ(gdb.ask(r), c.last_reply);
        } else {
          gdb.send_raw(Client::frame(r));
          EXPECT_EQ(gdb.next_byte(), '+');
        }
      }
    }
    RunResult ended = run.finish();
    EXPECT_EQ(ended.status, c.status) << ended.err;
    EXPECT_EQ(ended.out, c.out);
  }
}

TEST(GdbProtocol, StopsAtCaughtServiceCallsOnEntryAndReturn) {
  DebuggedRun run({}, DEBUG_WALK_PROGRAM, {});
  ASSERT_NE(run.port(), 0) << run.finish().err;
  Client gdb(run.port());
  ASSERT_TRUE(gdb.connected());
  EXPECT_EQ(gdb.ask("QCatchSyscalls:1;1"), "OK");  // write
  EXPECT_EQ(gdb.ask("c"), "T05syscall_entry:1;thread:1;");
  EXPECT_EQ(gdb.ask("c"), "T05syscall_return:1;thread:1;");
  // The result is in EAX: the 1 byte of "5", the first of printf's writes.
  EXPECT_EQ(gdb.ask("p0"), "01000000");
  EXPECT_EQ(gdb.ask("QCatchSyscalls:0"), "OK");
  EXPECT_EQ(gdb.ask("c"), "W04");
  RunResult ended = run.finish();
  EXPECT_EQ(ended.status, 4) << ended.err;
  EXPECT_EQ(ended.out, "5 -\n");  // carried out once
}

TEST(GdbProtocol, InterruptsARunningProgramAndDeliversTheSignalAskedFor) {
  DebuggedRun run({}, DEBUG_SPIN_PROGRAM, {});
  ASSERT_NE(run.port(), 0) << run.finish().err;
  Client gdb(run.port());
  ASSERT_TRUE(gdb.connected());
  gdb.send_raw(Client::frame("c"));
  EXPECT_EQ(gdb.next_byte(), '+');
  gdb.send_raw(std::string(1, '\x03'));
  EXPECT_EQ(gdb.reply(), "T02thread:1;");  // gdb's SIGINT
  EXPECT_EQ(gdb.ask("C0b"), "X0b");        // gdb's SIGSEGV, which ends it
  RunResult ended = run.finish();
  EXPECT_EQ(ended.status, 128 + 11) << ended.err;
}

// gdb may send the interrupt byte right behind its resume, so that both
// arrive in one read.
TEST(GdbProtocol, AnInterruptThatComesWithTheResumeStopsTheProgram) {
  DebuggedRun run({}, DEBUG_SPIN_PROGRAM, {});
  ASSERT_NE(run.port(), 0) << run.finish().err;
  Client gdb(run.port());
  ASSERT_TRUE(gdb.connected());
  gdb.send_raw(Client::frame("c") + '\x03');
  EXPECT_EQ(gdb.next_byte(), '+');
  EXPECT_EQ(gdb.reply(), "T02thread:1;");  // gdb's SIGINT
  EXPECT_EQ(gdb.ask("C0b"), "X0b");
  RunResult ended = run.finish();
  EXPECT_EQ(ended.status, 128 + 11) << ended.err;
}

// A client that takes replies but never acknowledges them holds ozrun
// neither after its program's end nor against SIGTERM.
TEST(GdbProtocol, AClientThatNeverAcknowledgesCannotHoldOzrun) {
  {
    DebuggedRun run({}, DEBUG_WALK_PROGRAM, {});
    ASSERT_NE(run.port(), 0) << run.finish().err;
    Client gdb(run.port());
    ASSERT_TRUE(gdb.connected());
    gdb.send_raw(Client::frame("c"));
    EXPECT_EQ(gdb.next_byte(), '+');
    gdb.stop_acks();
    EXPECT_EQ(gdb.reply(), "W04");  // and no ack for it; the connection stays open
    RunResult ended = run.finish();
    EXPECT_EQ(ended.status, 4) << ended.err;
  }
  {
    DebuggedRun run({}, DEBUG_WALK_PROGRAM, {});
    ASSERT_NE(run.port(), 0) << run.finish().err;
    Client gdb(run.port());
    ASSERT_TRUE(gdb.connected());
    gdb.send_raw(Client::frame("?"));
    EXPECT_EQ(gdb.next_byte(), '+');
    gdb.stop_acks();
    EXPECT_EQ(gdb.reply(), "T05thread:1;");  // ozrun now waits for its ack
    ASSERT_EQ(kill(run.ozrun_pid(), SIGTERM), 0);
    RunResult ended = run.finish();
    EXPECT_EQ(ended.status, 128 + SIGTERM) << ended.err;
  }
}

// Only ozrun's own user drives the program: another user's connection is
// closed unanswered and said so, and ozrun waits on for its own.
TEST(GdbProtocol, AnotherUsersConnectionIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  DebuggedRun run({}, DEBUG_WALK_PROGRAM, {});
  ASSERT_NE(run.port(), 0) << run.finish().err;
  constexpr uid_t OTHER = 65534;
  pid_t other = fork();
  if (other == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(OTHER) != 0 || setuid(OTHER) != 0) _exit(3);
    int fd = connect_loopback(run.port());
    if (fd < 0) _exit(2);
    std::string ask = Client::frame("?");
    if (send(fd, ask.data(), ask.size(), MSG_NOSIGNAL) < 0) _exit(0);  // already closed
    char c;
    // Closed, or reset for the packet left unread: either way nothing said.
    ssize_t got = recv(fd, &c, 1, 0);
    _exit(got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : got == 1 ? 1 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(other, &status, 0), other);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the other user's client (0 refused, 1 answered, 2 no connection, 4 no end): " << status;
  Client gdb(run.port());
  ASSERT_TRUE(gdb.connected());
  EXPECT_EQ(gdb.ask("?"), "T05thread:1;");
  EXPECT_EQ(gdb.ask("c"), "W04");
  RunResult ended = run.finish();
  EXPECT_EQ(ended.status, 4) << ended.err;
  EXPECT_TRUE(std::regex_search(
      ended.err, std::regex("ozrun: gdb server: refused a connection from 127\\.0\\.0\\.1:[0-9]+ "
                            "of uid 65534, not ozrun's uid 0\n")))
      << ended.err;
}

// The loopback address is the host of every form that names none.
TEST(GdbProtocol, AnAddressWithoutAHostIsTheLoopbackOne) {
  for (const char* address : {":0", "0", "localhost:0"}) {
    SCOPED_TRACE(address);
    DebuggedRun run({}, DEBUG_WALK_PROGRAM, {}, "", address);
    ASSERT_NE(run.port(), 0) << run.finish().err;  // it said 127.0.0.1:PORT
    Client gdb(run.port());
    ASSERT_TRUE(gdb.connected());
    EXPECT_EQ(gdb.ask("c"), "W04");
    EXPECT_EQ(run.finish().status, 4);
  }
}

// A SIGINT sent to ozrun reaches the program as a stop; gdb's default is
// not to pass it on, and then the program lives on with its services
// carried out as before.
TEST(GdbProtocol, ASignalToOzrunThatGdbWithholdsLeavesTheProgramRunning) {
  DebuggedRun run({}, DEBUG_WALK_PROGRAM, {});
  ASSERT_NE(run.port(), 0) << run.finish().err;
  Client gdb(run.port());
  ASSERT_TRUE(gdb.connected());
  EXPECT_EQ(gdb.ask("?"), "T05thread:1;");  // held at its first instruction
  ASSERT_EQ(kill(run.ozrun_pid(), SIGINT), 0);
  ASSERT_TRUE(host_test::on_kvm() ? signal_taken_by_ozrun(run.ozrun_pid(), SIGINT)
                                  : signal_pending_in_child(run.ozrun_pid(), SIGINT));
  EXPECT_EQ(gdb.ask("c"), "T02thread:1;");  // gdb's SIGINT
  EXPECT_EQ(gdb.ask("c"), "W04");
  RunResult ended = run.finish();
  EXPECT_EQ(ended.status, 4) << ended.err;
  EXPECT_EQ(ended.out, "5 -\n");  // its writes were carried out
}

// A 64-bit system call ends the program, under gdb too: gdb hears how
// (gdb's SIGSYS) before the session ends. On the KVM engine there is no
// 64-bit segment: the far jump faults, a SIGSEGV stop, and passing the
// signal on ends the program with it.
TEST(GdbProtocol, ASixtyFourBitCallEndsTheProgramWithAStopReply) {
  DebuggedRun run({}, SYSCALL64_PROGRAM, {"syscall64"});
  ASSERT_NE(run.port(), 0) << run.finish().err;
  Client gdb(run.port());
  ASSERT_TRUE(gdb.connected());
  if (host_test::on_kvm()) {
    EXPECT_EQ(gdb.ask("c"), "T0bthread:1;");
    EXPECT_EQ(gdb.ask("C0b"), "X0b");
  } else {
    EXPECT_EQ(gdb.ask("c"), "X0c");
  }
  RunResult ended = run.finish();
  EXPECT_EQ(ended.status, host_test::on_kvm() ? 128 + SIGSEGV : 128 + SIGSYS) << ended.err;
}

}  // namespace
}  // namespace debug_test
