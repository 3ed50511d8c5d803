/*
 * Finds which local user owns the far end of a connected TCP socket. find_gdb_peer takes both
 * endpoints from the kernel, brings IPv4-mapped ones back to plain IPv4, and formats them as the
 * /proc tables do. find_owner then looks for the row that has them the other way round, since the
 * peer's socket sees our address as its remote one. A missing row is still a success, reported
 * through peer.found.
 */
#include "gdb/gdb_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ozrun {
namespace {

// An endpoint as the kernel's tables print it: the address's 32-bit words
// in hex as the host stores them, then ':' and the port in hex.
std::string table_endpoint(const sockaddr_storage& a) {
  char text[64];
  if (a.ss_family == AF_INET) {
    auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
    std::snprintf(text, sizeof text, "%08X:%04X", v4->sin_addr.s_addr, ntohs(v4->sin_port));
  } else {
    auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
    const uint32_t* w = reinterpret_cast<const uint32_t*>(v6->sin6_addr.s6_addr);
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X:%04X", w[0], w[1], w[2], w[3],
                  ntohs(v6->sin6_port));
  }
  return text;
}

// An IPv4 peer of a dual-stack socket shows as ::ffff:a.b.c.d; the kernel
// files its socket among the IPv4 ones.
sockaddr_storage unmapped(const sockaddr_storage& a) {
  auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
  if (a.ss_family != AF_INET6 || !IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) return a;
  sockaddr_storage out{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
  v4->sin_family = AF_INET;
  v4->sin_port = v6->sin6_port;
  // The IPv4 address is the last 4 of the 16 bytes; it and the port stay in network order.
  std::memcpy(&v4->sin_addr, v6->sin6_addr.s6_addr + 12, 4);
  return out;
}

bool is_loopback(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET)
    return (ntohl(reinterpret_cast<const sockaddr_in*>(&a)->sin_addr.s_addr) >> 24) == 127;
  return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6*>(&a)->sin6_addr);
}

std::string printable(const sockaddr_storage& a) {
  char name[INET6_ADDRSTRLEN] = "";
  if (a.ss_family == AF_INET) {
    auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
    inet_ntop(AF_INET, &v4->sin_addr, name, sizeof name);
    return std::string(name) + ":" + std::to_string(ntohs(v4->sin_port));
  }
  auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
  inet_ntop(AF_INET6, &v6->sin6_addr, name, sizeof name);
  return "[" + std::string(name) + "]:" + std::to_string(ntohs(v6->sin6_port));
}

// Lines: "sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...".
bool find_owner(const char* table, const std::string& local, const std::string& remote,
                uid_t& owner) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, l, r, state, queues, timer, retransmits;
    unsigned long uid;
    // The uid is the eighth field; a row that does not parse that far is skipped. A table that
    // cannot be opened yields no rows and ends as "not found".
    if (!(fields >> slot >> l >> r >> state >> queues >> timer >> retransmits >> uid)) continue;
    if (l == local && r == remote) {
      owner = static_cast<uid_t>(uid);
      return true;
    }
  }
  return false;
}

}  // namespace

bool find_gdb_peer(int fd, GdbPeer& peer) {
  sockaddr_storage ours{}, theirs{};
  socklen_t size = sizeof ours;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &size) != 0) return false;
  // getsockname overwrote size with the length it stored, so it is set back to the full buffer.
  size = sizeof theirs;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &size) != 0) return false;
  if (theirs.ss_family != AF_INET && theirs.ss_family != AF_INET6) return false;
  ours = unmapped(ours);
  theirs = unmapped(theirs);
  peer = {};
  peer.address = printable(theirs);
  peer.loopback = is_loopback(theirs);
  // Chosen after unmapping, so an IPv4 client of an IPv6 socket is sought in the IPv4 table.
  peer.found = find_owner(theirs.ss_family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6",
                          table_endpoint(theirs), table_endpoint(ours), peer.owner);
  return true;
}

}  // namespace ozrun
