// --gdb [HOST:]PORT or --gdb -: a gdb remote-protocol server for the
// program ozrun runs. ozrun keeps carrying out every service call; gdb sees
// the program stop before its first instruction, at its breakpoints,
// watchpoints and steps, at the signals on their way to it, at caught
// service calls, and at its end.
//
// Only ozrun's own user reaches it: a TCP connection whose peer socket
// belongs to another user of this host is refused (GdbPeer), and the pipe
// form speaks only to the gdb that started ozrun.
//
// The server's pieces: gdb_packets (packets and the connection),
// gdb_commands.cpp (the command loop), gdb_breakpoints (breakpoints and
// watchpoints with the debug registers), gdb_registers (registers).
//
// When the connection drops, or gdb detaches, breakpoints and watchpoints
// go and the program runs on to its end as it would without --gdb. gdb's
// kill request ends it at once.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "gdb/gdb_address.h"
#include "gdb/gdb_breakpoints.h"
#include "gdb/gdb_packets.h"
#include "processes/process_table.h"
#include "unique_fd.h"

namespace ozrun {

enum class GdbVerdict { GOES_ON, KILLED };

class GdbServer {
 public:
  GdbServer() = default;
  GdbServer(const GdbServer&) = delete;
  GdbServer& operator=(const GdbServer&) = delete;

  // Listens on HOST:PORT (PORT 0 picks a free one) and says where on
  // standard error; or, for "-", takes ozrun's standard input and output
  // for the protocol. False with a message on failure.
  bool listen(const GdbAddress& where, std::string& error);

  // The signals passed on to the program. While the program is stopped, one
  // that comes as ozrun waits for gdb's acknowledgement, or a second one as
  // it waits for gdb's next packet, ends the session: the program then dies
  // of it, and ozrun ends.
  void watch_signals(const ProcessTable& processes);

  // Waits for one gdb of ozrun's own user (another user's connection is
  // refused, with a line on standard error) and serves it with the program
  // held at its first instruction. A signal that ends the wait leaves the
  // program to run without a debugger.
  GdbVerdict attach(Engine& tracee);

  // The hooks of ozrun's run loop, each doing nothing once no debugger is
  // connected: before every resume; after every stop; after a service call
  // was carried out and its result set; and when _exit ended the program.
  void resuming();
  GdbVerdict stopped(const Stop& stop);
  GdbVerdict service_done(const ServiceCall& call);
  void program_exited(int status);
  // ozrun ended the program with host signal `sig` (a 64-bit system call):
  // gdb gets the X stop reply, and the session ends.
  void program_killed(int sig);

 private:
  enum class Next { REPLY, RESUME, KILL, DETACH };

  bool take_standard_streams(std::string& error);
  int accept_own_user();
  bool signal_came(bool acking) const;
  GdbVerdict serve(const std::string& stop_reply);
  // gdb_commands.cpp: the command loop and its packets.
  GdbVerdict command_loop();
  Next handle(std::string_view packet, std::string& reply);
  Next handle_query(std::string_view packet, std::string& reply);
  Next handle_resume(std::string_view packet, std::string& reply);
  std::string read_memory_reply(std::string_view args);
  std::string write_memory_reply(std::string_view args, bool binary);
  std::string catch_syscalls_reply(std::string_view args);

  void detach();
  void end_session();
  bool catches(uint32_t nr) const;

  UniqueFd listen_fd_;
  UniqueFd pipe_in_;  // --gdb -: the protocol's input and output
  UniqueFd pipe_out_;
  const ProcessTable* processes_ = nullptr;
  unsigned signals_at_stop_ = 0;  // the count of passed-on signals at the last stop
  std::unique_ptr<GdbConnection> connection_;
  Engine* tracee_ = nullptr;
  std::string last_stop_;
  GdbBreakpoints breakpoints_;
  bool catch_all_ = false;
  std::set<uint32_t> catch_numbers_;
};

}  // namespace ozrun
