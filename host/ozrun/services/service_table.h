// What ozrun knows about each ozmos service number, all taken from the one
// list the runtime's wrappers use too (services.def): its name, how many
// argument registers it takes, whether it takes a path and whether it moves
// data; and the values that more than one part of ozrun reads in a
// service's arguments or results.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ozrun {

enum ServiceNumber : uint32_t {
#define OZMOS_SERVICE(name, number, ...) svc_##name = number,
#include "services.def"
#undef OZMOS_SERVICE
};

struct ServiceShape {
  const char* name;    // null for a number that no service has
  unsigned arg_count;  // argument registers taken, in the order EBX ECX EDX ESI EDI EBP
  bool takes_path;     // EBX points at a path: the dispatcher reads it, the trace shows it
  bool moves_data;     // the trace shows the bytes the call moved
};

ServiceShape service_shape(uint32_t nr);

// The number of the service called `name`, if there is one; `sleep`, the
// wrapper built on it, names usleep too.
std::optional<uint32_t> service_by_name(std::string_view name);

// The open service's flags; it refuses any other bit.
constexpr uint32_t OZMOS_O_WRONLY = 0x01;
constexpr uint32_t OZMOS_O_CREAT = 0x40;
constexpr uint32_t OZMOS_O_TRUNC = 0x200;

// The host kernel's restart codes (-ERESTARTSYS .. -ERESTART_RESTARTBLOCK):
// handed back from a call, one would make the kernel run the call again when
// a signal arrives, so no service result, real or made by --fault, is one.
constexpr bool is_restart_code(int32_t result) { return result >= -516 && result <= -512; }

}  // namespace ozrun
