// Who is at the other end of a TCP connection to the gdb server: the owner
// of the peer's socket, found in the kernel's tables of this host's TCP
// sockets (/proc/net/tcp and /proc/net/tcp6), where the peer's socket is
// the one whose own address is the connection's far end and whose far end
// is ours.
#pragma once

#include <sys/types.h>

#include <string>

namespace ozrun {

struct GdbPeer {
  std::string address;  // "127.0.0.1:40000", "[::1]:40000", for messages
  bool loopback = false;
  bool found = false;  // the peer's socket is one of this host's
  uid_t owner = 0;     // when found
};

// Describes the peer of the connected socket `fd`; false when the socket
// has no TCP peer.
bool find_gdb_peer(int fd, GdbPeer& peer);

}  // namespace ozrun
