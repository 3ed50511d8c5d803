#include "services/service_table.h"

namespace ozrun {
namespace {

struct ListedService {
  uint32_t nr;
  ServiceShape shape;
};

constexpr ListedService SERVICES[] = {
#define OZMOS_SERVICE(name, number, args, path, data, ...) \
  {number, {#name, args, path != 0, data != 0}},
#include "services.def"
#undef OZMOS_SERVICE
};

// A number written twice would reach one of its services only. (A name
// written twice does not build: its enumerator would be declared twice.)
constexpr bool numbers_are_unique() {
  for (const ListedService& a : SERVICES)
    for (const ListedService& b : SERVICES)
      if (&a != &b && a.nr == b.nr) return false;
  return true;
}
static_assert(numbers_are_unique(), "two services in services.def share a number");

}  // namespace

ServiceShape service_shape(uint32_t nr) {
  for (const ListedService& s : SERVICES)
    if (s.nr == nr) return s.shape;
  // Not a service: the trace shows all six registers, which helps to spot a
  // program built for another system.
  return {nullptr, 6, false, false};
}

std::optional<uint32_t> service_by_name(std::string_view name) {
  for (const ListedService& s : SERVICES)
    if (name == s.shape.name) return s.nr;
  // The wrapper sleep() has a row of its own for service 22.
  if (name == "sleep") return svc_usleep;
  return std::nullopt;
}

}  // namespace ozrun
