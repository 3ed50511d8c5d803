// What each service's arguments and result are, for the readable trace:
// the kind columns of each service's row in services.def.
// The kinds say how a register is shown and when: most before the call is
// carried out, the ones a service writes back (read's bytes, pipe's two
// descriptors, waitpid's status, getcwd's text) after it, and only when it
// succeeded.
#pragma once

#include <cstdint>

namespace ozrun {

enum class ArgKind : uint8_t {
  NONE,             // past the last argument
  INT,              // a signed number
  UINT,             // an unsigned number: lengths, counts, microseconds
  ADDRESS,          // a pointer shown as such: NULL or 0x...
  HEX,              // a register of unknown meaning: 0 or 0x...
  DESCRIPTOR,       // a program descriptor (-y adds the path it was opened on)
  HANDLE,           // an ozmfs stream handle
  PATH,             // a NUL-terminated path the service reads
  BYTES_IN,         // bytes the service takes from the program; length in the next register
  BYTES_OUT,        // bytes the service gives the program; shown after it, as many as it gave
  TEXT_OUT,         // a NUL-terminated text the service writes back (getcwd)
  OPEN_FLAGS,       // O_RDONLY, O_WRONLY|O_CREAT|O_TRUNC, ...
  SEEK_WHENCE,      // SEEK_SET, SEEK_CUR, SEEK_END
  MMAP_PROT,        // PROT_READ|PROT_WRITE, ... or PROT_NONE
  MMAP_FLAGS,       // MAP_PRIVATE|MAP_ANONYMOUS, ...
  ARGV,             // an argument vector; its count in the next register
  SPAWN_RECORD,     // spawn_ex's seven words: path, argv, n, the child's 0 1 2, inherit
  DESCRIPTORS_OUT,  // pipe: the two descriptors written back
  STATUS_OUT,       // waitpid: the child's status written back
  WAIT_OPTIONS,     // 0 or WNOHANG
};

enum class ResultKind : uint8_t {
  NUMBER,      // a count, a number or 0; negative: -errno
  DESCRIPTOR,  // a new descriptor (-y adds its path)
  ADDRESS,     // mmap: an address, unless it is -4095 .. -1
  KEY,         // getkey: a byte; -1 is the end of the input, not EPERM
  NONE,        // _exit does not return
};

// The classes of -e trace=%file, %desc, %process and %memory.
enum ServiceClass : uint8_t {
  CLASS_FILE = 1,     // takes or gives a path
  CLASS_DESC = 2,     // works on descriptors or stream handles
  CLASS_PROCESS = 4,  // starts, waits for or ends processes, or sets what a child gets
  CLASS_MEMORY = 8,   // maps or unmaps memory
};

constexpr unsigned MAX_SERVICE_ARGS = 6;

struct ServiceArguments {
  ArgKind args[MAX_SERVICE_ARGS];
  ResultKind result;
  uint8_t classes;  // ServiceClass bits
};

// The row of service `nr`; a number no service has shows six registers in hex.
const ServiceArguments& service_arguments(uint32_t nr);

// Whether `result` of a call of this kind is a failure: -4095 .. -1 for an
// address, any negative value otherwise.
constexpr bool is_failure(ResultKind kind, int32_t result) {
  return kind == ResultKind::ADDRESS ? result < 0 && result >= -4095 : result < 0;
}

}  // namespace ozrun
