/*
 * Turns a recorded call into text by appending to one string: format_call writes the name, walks
 * the argument kinds that service_arguments gives for the call's number, and append_result closes
 * the line. append_argument picks the form for each kind, and the helpers that read the program's
 * memory fall back to the raw address when the read fails. Output arguments are read while
 * formatting, so the call must have finished and the program must not yet have changed that
 * memory. Descriptor arguments use paths gathered when the call began.
 */
#include "trace/call_format.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <vector>

#include "files/descriptor_table.h"
#include "hex_text.h"
#include "memory/program_memory.h"
#include "services/service_arguments.h"

namespace ozrun {
namespace {

// spawn reads at most this many texts of a vector; a longer one is refused,
// and shown as its address.
constexpr uint32_t MAX_VECTOR_SHOWN = 1024;
// Word 0 is the path, 1 the argument vector, 2 its count, 3 to 5 the stdio descriptors and 6
// inherit, as append_spawn_record reads them.
constexpr uint32_t SPAWN_RECORD_WORDS = 7;

// The values of a flags word that have names; what is left is shown in hex.
struct FlagName {
  // append_flags takes the name as soon as one of these bits is set and then clears them all, so a
  // mask of several bits would match in part too.
  uint32_t bits;
  const char* name;
};

constexpr FlagName MMAP_PROT_NAMES[] = {
    {0x1, "PROT_READ"}, {0x2, "PROT_WRITE"}, {0x4, "PROT_EXEC"}};
constexpr FlagName MMAP_FLAG_NAMES[] = {
    {0x10, "MAP_FIXED"}, {0x20, "MAP_ANONYMOUS"}, {0x100000, "MAP_FIXED_NOREPLACE"}};
constexpr uint32_t MAP_TYPE_BITS = 0x0f;
// Indexed by the low two bits of the flags. Index 0 has no name, so an entry must be tested for
// null before use.
constexpr const char* MAP_TYPE_NAMES[] = {nullptr, "MAP_SHARED", "MAP_PRIVATE",
                                          "MAP_SHARED_VALIDATE"};
constexpr FlagName OPEN_FLAG_NAMES[] = {{OZMOS_O_CREAT, "O_CREAT"}, {OZMOS_O_TRUNC, "O_TRUNC"}};
constexpr uint32_t WAIT_NO_HANG = 1;

// Zero gets no prefix, so it never shows as 0x0.
void append_hex(std::string& s, uint32_t v) {
  if (v != 0) s += "0x";
  append_hex_number(s, v);
}

void append_address(std::string& s, uint32_t v) {
  if (v == 0)
    s += "NULL";
  else
    append_hex(s, v);
}

// Names joined by '|', then in hex what no name covers; `none` (or 0) when
// nothing is set.
void append_flags(std::string& s, uint32_t value, const FlagName* names, size_t count,
                  const char* none) {
  // For 0x9 with the PROT names, PROT_READ matches and clears 0x1, and the 0x8 left over is added
  // in hex: PROT_READ|0x8.
  bool any = false;
  for (size_t k = 0; k < count; ++k)
    if (value & names[k].bits) {
      if (any) s += '|';
      s += names[k].name;
      value &= ~names[k].bits;
      any = true;
    }
  if (value) {
    if (any) s += '|';
    append_hex(s, value);
  } else if (!any) {
    s += none ? none : "0";
  }
}

template <size_t N>
void append_flags(std::string& s, uint32_t value, const FlagName (&names)[N], const char* none) {
  append_flags(s, value, names, N, none);
}

// Reading has no bit of its own and is inferred from O_WRONLY being clear. That bit is removed
// before the rest goes to append_flags, which would otherwise show it again in hex.
void append_open_flags(std::string& s, uint32_t flags) {
  s += flags & OZMOS_O_WRONLY ? "O_WRONLY" : "O_RDONLY";
  flags &= ~OZMOS_O_WRONLY;
  if (flags) {
    s += '|';
    append_flags(s, flags, OPEN_FLAG_NAMES, nullptr);
  }
}

// The type is a number in the low four bits, not a set of flags, so it is matched as a whole. 0x22
// gives type 2 and leaves 0x20: MAP_PRIVATE|MAP_ANONYMOUS. 0x6 has a type above 3, so it gets no
// type name and stays in hex.
void append_mmap_flags(std::string& s, uint32_t flags) {
  const char* type = MAP_TYPE_NAMES[flags & 3];
  if (type && (flags & MAP_TYPE_BITS) == (flags & 3)) {
    s += type;
    flags &= ~MAP_TYPE_BITS;
    if (!flags) return;
    s += '|';
  }
  append_flags(s, flags, MMAP_FLAG_NAMES, nullptr);
}

void append_whence(std::string& s, uint32_t whence) {
  static const char* const SEEK_NAMES[] = {"SEEK_SET", "SEEK_CUR", "SEEK_END"};
  // The comparison is unsigned, so a negative whence cannot index the table; it shows as a large
  // number.
  if (whence < 3)
    s += SEEK_NAMES[whence];
  else
    s += std::to_string(whence);
}

void append_wait_options(std::string& s, uint32_t options) {
  if (options == 0) {
    s += '0';
    return;
  }
  static constexpr FlagName WAIT_NAMES[] = {{WAIT_NO_HANG, "WNOHANG"}};
  append_flags(s, options, WAIT_NAMES, nullptr);
}

// Takes an unsigned char so that bytes from 0x80 up compare as large values, not negative ones.
// Space counts as printable, 0x7f does not.
bool is_printable(unsigned char c) { return c >= 0x20 && c < 0x7f; }

// Which strings -x writes in hex: those with a byte that is neither
// printable nor white space.
bool needs_hex(std::string_view bytes) {
  for (unsigned char c : bytes)
    if (!is_printable(c) && !(c >= '\t' && c <= '\r')) return true;
  return false;
}

// Leading zeros are dropped unless an octal digit follows: 0x1b is \33, but \033 before a '7',
// because a C reader would take \337 as one byte.
void append_octal_escape(std::string& s, unsigned char c, bool octal_digit_follows) {
  s += '\\';
  if (octal_digit_follows || c >= 0100) s += static_cast<char>('0' + (c >> 6));
  if (octal_digit_follows || c >= 010) s += static_cast<char>('0' + ((c >> 3) & 7));
  s += static_cast<char>('0' + (c & 7));
}

// A NUL-terminated text of the program's, or nothing.
std::optional<std::string> read_text(ProgramMemory* memory, uint32_t addr) {
  std::string text;
  if (!memory || memory->read_path(addr, text) != 0) return std::nullopt;
  return text;
}

// A text cut at -s bytes, with "..." after it when it was longer.
void append_text(std::string& s, const std::string& text, const TextTraceOptions& options) {
  // The limit counts bytes of the text, not characters written, so escapes can make the output
  // longer than the limit.
  append_quoted(s, std::string_view(text).substr(0, options.string_limit), options.hex_strings);
  if (text.size() > options.string_limit) s += "...";
}

// ["a", "b"] for the vector of `count` texts at `addr`.
void append_vector(std::string& s, ProgramMemory* memory, uint32_t addr, uint32_t count,
                   const TextTraceOptions& options) {
  std::vector<uint32_t> pointers(count);
  if (!memory || count > MAX_VECTOR_SHOWN ||
      !memory->read(addr, pointers.data(), count * sizeof(uint32_t))) {
    append_address(s, addr);
    return;
  }
  s += '[';
  // A text that cannot be read shows as its own address, and the rest of the vector is still
  // written.
  for (uint32_t k = 0; k < count; ++k) {
    if (k) s += ", ";
    if (std::optional<std::string> text = read_text(memory, pointers[k]))
      append_text(s, *text, options);
    else
      append_address(s, pointers[k]);
  }
  s += ']';
}

void append_descriptor(std::string& s, int32_t fd, const std::string& path) {
  s += std::to_string(fd);
  if (!path.empty()) s += '<' + path + '>';
}

// The path of a descriptor the call made, for -y.
std::string new_descriptor_path(const TextCall& c, const TextTraceOptions& options, int32_t fd) {
  // A negative descriptor has to stop here, since the cast below would turn it into a huge index.
  if (!options.descriptor_paths || !c.process.fds || fd < 0) return {};
  return descriptor_path(*c.process.fds, static_cast<uint32_t>(fd), options.root.value_or(""));
}

void append_spawn_record(std::string& s, const TextCall& c, uint32_t addr,
                         const TextTraceOptions& options) {
  uint32_t record[SPAWN_RECORD_WORDS];
  ProgramMemory* memory = c.process.memory;
  if (!memory || !memory->read(addr, record, sizeof record)) {
    append_address(s, addr);
    return;
  }
  s += "{path=";
  // The path recorded with the call is preferred; the program's memory is read only when there is
  // none.
  std::optional<std::string> path = c.path ? c.path : read_text(memory, record[0]);
  if (path)
    append_quoted(s, *path, options.hex_strings);
  else
    append_address(s, record[0]);
  s += ", argv=";
  append_vector(s, memory, record[1], record[2], options);
  s += ", n=" + std::to_string(static_cast<int32_t>(record[2]));
  s += ", stdio=[";
  for (int k = 0; k < 3; ++k) {
    if (k) s += ", ";
    // Signed, so that a word of all ones shows as -1.
    s += std::to_string(static_cast<int32_t>(record[3 + k]));
  }
  s += "], inherit=" + std::to_string(record[6]) + "}";
}

// Bytes a call takes, when the call did not report them as it moved them
// (it failed, or a fault rule answered it): as many as -s shows.
void append_bytes_in(std::string& s, const TextCall& c, uint32_t addr, uint32_t len,
                     const TextTraceOptions& options) {
  // Capping the length first means a huge len costs no more memory than the string limit. With a
  // limit of 32 and a len of 100, 32 bytes are read and "..." follows.
  size_t shown = std::min<size_t>(len, options.string_limit);
  std::string bytes(shown, '\0');
  // The range is checked before the read, and a length of 0 skips the read, so an empty buffer
  // shows as "".
  if (!c.process.memory || !fits_address_space(addr, shown) ||
      (shown && !c.process.memory->read(addr, bytes.data(), shown))) {
    append_address(s, addr);
    return;
  }
  append_quoted(s, bytes, options.hex_strings);
  if (len > shown) s += "...";
}

void append_argument(std::string& s, const TextCall& c, unsigned i, const TextTraceOptions& options,
                     std::optional<int32_t> ret, bool carried_out) {
  const ServiceArguments& shown = service_arguments(c.call.nr);
  uint32_t v = c.call.args[i];
  // Some kinds need the register after the address: BYTES_IN takes it as a byte length, ARGV as
  // the number of texts. The last argument has no successor and gets 0.
  uint32_t next = i + 1 < MAX_SERVICE_ARGS ? c.call.args[i + 1] : 0;
  // Guards the kinds that show what a call wrote back. Without a result, after a failure or when
  // the call was not carried out, the buffer holds nothing of this call's, so its address is
  // shown.
  bool succeeded = carried_out && ret && !is_failure(shown.result, *ret);
  ProgramMemory* memory = c.process.memory;
  switch (shown.args[i]) {
    case ArgKind::NONE: break;
    case ArgKind::INT:
    case ArgKind::HANDLE: s += std::to_string(static_cast<int32_t>(v)); break;
    case ArgKind::UINT: s += std::to_string(v); break;
    case ArgKind::ADDRESS: append_address(s, v); break;
    case ArgKind::HEX: append_hex(s, v); break;
    case ArgKind::DESCRIPTOR:
      append_descriptor(s, static_cast<int32_t>(v), c.descriptor_paths[i]);
      break;
    case ArgKind::PATH:
      if (c.path)
        append_quoted(s, *c.path, options.hex_strings);
      else
        append_address(s, v);
      break;
    case ArgKind::BYTES_IN:
      if (c.has_data) {
        append_quoted(s, c.data, options.hex_strings);
        if (c.data_total > c.data.size()) s += "...";
      } else {
        append_bytes_in(s, c, v, next, options);
      }
      break;
    case ArgKind::BYTES_OUT:
      // A result of 0 shows as "" even when no data was reported, as for a read at end of file.
      if (succeeded && (c.has_data || *ret == 0)) {
        append_quoted(s, c.data, options.hex_strings);
        if (c.data_total > c.data.size()) s += "...";
      } else {
        append_address(s, v);
      }
      break;
    case ArgKind::TEXT_OUT: {
      std::optional<std::string> text = succeeded ? read_text(memory, v) : std::nullopt;
      if (text)
        append_quoted(s, *text, options.hex_strings);
      else
        append_address(s, v);
      break;
    }
    case ArgKind::OPEN_FLAGS: append_open_flags(s, v); break;
    case ArgKind::SEEK_WHENCE: append_whence(s, v); break;
    case ArgKind::MMAP_PROT: append_flags(s, v, MMAP_PROT_NAMES, "PROT_NONE"); break;
    case ArgKind::MMAP_FLAGS: append_mmap_flags(s, v); break;
    case ArgKind::ARGV: append_vector(s, memory, v, next, options); break;
    case ArgKind::SPAWN_RECORD: append_spawn_record(s, c, v, options); break;
    case ArgKind::DESCRIPTORS_OUT: {
      int32_t ends[2];
      // The paths are looked up now, not in advance, because these descriptors exist only once the
      // call has succeeded.
      if (succeeded && memory && memory->read(v, ends, sizeof ends)) {
        s += '[';
        append_descriptor(s, ends[0], new_descriptor_path(c, options, ends[0]));
        s += ", ";
        append_descriptor(s, ends[1], new_descriptor_path(c, options, ends[1]));
        s += ']';
      } else {
        append_address(s, v);
      }
      break;
    }
    case ArgKind::STATUS_OUT: {
      int32_t status;
      // A result of 0 is not enough here: the status is read only for a positive one, and
      // otherwise the address is shown.
      if (succeeded && *ret > 0 && v != 0 && memory && memory->read(v, &status, sizeof status))
        s += '[' + std::to_string(status) + ']';
      else
        append_address(s, v);
      break;
    }
    case ArgKind::WAIT_OPTIONS: append_wait_options(s, v); break;
  }
}

void append_result(std::string& s, const TextCall& c, const TextTraceOptions& options,
                   std::optional<int32_t> ret) {
  ResultKind kind = service_arguments(c.call.nr).result;
  if (!ret || kind == ResultKind::NONE) {
    s += '?';
    return;
  }
  if (is_failure(kind, *ret)) {
    s += std::to_string(*ret);
    // For a key, -1 stays a bare number; the lookup below would label it EPERM.
    if (kind == ResultKind::KEY && *ret == -1) return;
    // The bound keeps the negated value within the range of error numbers and avoids negating
    // INT32_MIN, which would overflow. A number glibc has no name for is written alone.
    const char* name = *ret > -4096 ? strerrorname_np(-*ret) : nullptr;
    if (name) s += std::string(" ") + name + " (" + strerrordesc_np(-*ret) + ")";
    return;
  }
  switch (kind) {
    // Addresses in the upper half of the 32-bit space are negative as int32_t, so the cast
    // restores them before they are written in hex.
    case ResultKind::ADDRESS: append_hex(s, static_cast<uint32_t>(*ret)); break;
    case ResultKind::DESCRIPTOR:
      append_descriptor(s, *ret, new_descriptor_path(c, options, *ret));
      break;
    default: s += std::to_string(*ret); break;
  }
}

}  // namespace

void append_quoted(std::string& s, std::string_view bytes, int hex_strings) {
  s += '"';
  // Mode 2 does not look at the bytes, mode 1 scans them first, and 0 falls through to the escapes
  // below.
  if (hex_strings >= 2 || (hex_strings == 1 && needs_hex(bytes))) {
    for (unsigned char c : bytes) {
      s += "\\x";
      append_hex_byte(s, c);
    }
    s += '"';
    return;
  }
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    switch (c) {
      case '"': s += "\\\""; continue;
      case '\\': s += "\\\\"; continue;
      case '\t': s += "\\t"; continue;
      case '\n': s += "\\n"; continue;
      case '\v': s += "\\v"; continue;
      case '\f': s += "\\f"; continue;
      case '\r': s += "\\r"; continue;
      default: break;
    }
    if (is_printable(c)) {
      s += static_cast<char>(c);
      continue;
    }
    // Looks one byte ahead for append_octal_escape: a zero byte followed by '1' must become \0001,
    // as \01 would read back as a single byte.
    bool octal_digit_follows = i + 1 < bytes.size() && bytes[i + 1] >= '0' && bytes[i + 1] <= '7';
    append_octal_escape(s, c, octal_digit_follows);
  }
  s += '"';
}

// The table maps the program's number to a host descriptor, whose /proc link names the open file.
// The root is cut off only at a path boundary: with root /srv/a, /srv/a/x becomes /x and /srv/a
// itself becomes /, while /srv/ab stays whole.
std::string descriptor_path(const DescriptorTable& fds, uint32_t fd, const std::string& root) {
  int host = fds.host(fd);
  if (host < 0) return {};
  char target[PATH_MAX];
  std::string link = "/proc/self/fd/" + std::to_string(host);
  // readlink adds no terminating NUL, so the string is built from the returned length.
  ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return {};
  std::string path(target, static_cast<size_t>(n));
  // Inside a root, the program's own view of the path.
  if (!root.empty() && path.starts_with(root) &&
      (path.size() == root.size() || path[root.size()] == '/'))
    path = path.size() == root.size() ? "/" : path.substr(root.size());
  return path;
}

std::string format_call(const TextCall& c, const TextTraceOptions& options,
                        std::optional<int32_t> ret, bool carried_out) {
  std::string s = c.shape.name ? c.shape.name : "service_" + std::to_string(c.call.nr);
  s += '(';
  const ServiceArguments& shown = service_arguments(c.call.nr);
  // The first NONE ends the list, so a service's argument kinds must be filled from the front
  // without gaps.
  for (unsigned i = 0; i < MAX_SERVICE_ARGS && shown.args[i] != ArgKind::NONE; ++i) {
    if (i) s += ", ";
    append_argument(s, c, i, options, ret, carried_out);
  }
  s += ") = ";
  append_result(s, c, options, ret);
  return s;
}

}  // namespace ozrun
