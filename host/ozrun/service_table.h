// What ozrun knows about each ozmos service number, all taken from the one
// list the runtime's wrappers use too (services.def): its name, how many
// argument registers it takes, whether it takes a path and whether it moves
// data.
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

}  // namespace ozrun
