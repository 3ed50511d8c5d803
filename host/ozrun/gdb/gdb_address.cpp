#include "gdb/gdb_address.h"

#include <arpa/inet.h>

namespace ozrun {
namespace {

constexpr uint16_t MAX_PORT = 65535;
constexpr char LOOPBACK[] = "127.0.0.1";

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

// A port, "-", or anything with a ':' (HOST:PORT); a program's path has a
// '/' or no ':' at all.
bool looks_like_gdb_address(std::string_view value) {
  if (value == "-" || all_digits(value)) return true;
  return value.find(':') != std::string_view::npos && value.find('/') == std::string_view::npos;
}

bool parse_gdb_address(std::string_view value, GdbAddress& out, std::string& error) {
  std::string quoted = "'" + std::string(value) + "'";
  out = {};
  if (value.empty()) {
    error = "--gdb needs [HOST:]PORT or -, and got an empty value";
    return false;
  }
  if (value == "-") {
    out.over_pipe = true;
    return true;
  }
  size_t colon = value.rfind(':');
  std::string_view host = colon == std::string_view::npos ? "" : value.substr(0, colon);
  std::string_view port = colon == std::string_view::npos ? value : value.substr(colon + 1);
  if (port.empty()) {
    error = "--gdb " + quoted + ": no PORT after the ':'";
    return false;
  }
  if (!all_digits(port)) {
    error = "--gdb " + quoted + ": PORT '" + std::string(port) +
            "' is not a decimal number (give [HOST:]PORT or -)";
    return false;
  }
  // Leading zeros are fine; the digits beyond five cannot be a port.
  size_t significant = port.find_first_not_of('0');
  std::string_view digits = significant == std::string_view::npos ? "0" : port.substr(significant);
  if (digits.size() > 5 || std::stoul(std::string(digits)) > MAX_PORT) {
    error = "--gdb " + quoted + ": PORT " + std::string(port) + " is above 65535";
    return false;
  }
  out.port = static_cast<uint16_t>(std::stoul(std::string(digits)));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    in6_addr v6;
    if (inet_pton(AF_INET6, std::string(host).c_str(), &v6) != 1) {
      error = "--gdb " + quoted + ": '" + std::string(host) +
              "' in brackets is not a numeric IPv6 address";
      return false;
    }
  }
  // Numeric addresses only: ozrun is linked statically, and name lookup
  // would need the host's shared resolver libraries at run time.
  out.host = host.empty() || host == "localhost" ? LOOPBACK : std::string(host);
  in_addr v4;
  in6_addr v6;
  if (inet_pton(AF_INET, out.host.c_str(), &v4) != 1 &&
      inet_pton(AF_INET6, out.host.c_str(), &v6) != 1) {
    error = "--gdb " + quoted + ": HOST '" + std::string(host) +
            "' is not a numeric IPv4 or IPv6 address, nor localhost";
    return false;
  }
  return true;
}

}  // namespace ozrun
