#include "services/service_arguments.h"

#include "services/service_table.h"

namespace ozrun {
namespace {

struct Row {
  uint32_t nr;
  unsigned arg_count;  // the registers the service takes
  bool moves_data;
  ServiceArguments shown;
};

// The kinds are the service list's columns, spelled without their enum.
using enum ArgKind;
constexpr Row ROWS[] = {
#define OZMOS_SERVICE(name, number, args, path, data, result, classes, ...) \
  {number, args, data != 0, {{__VA_ARGS__}, ResultKind::result, classes}},
#include "services.def"
#undef OZMOS_SERVICE
};

constexpr ServiceArguments UNKNOWN_SERVICE = {
    {HEX, HEX, HEX, HEX, HEX, HEX}, ResultKind::NUMBER, 0};

constexpr const Row* find_row(uint32_t nr) {
  for (const Row& row : ROWS)
    if (row.nr == nr) return &row;
  return nullptr;
}

constexpr unsigned shown_count(const ServiceArguments& a) {
  unsigned n = 0;
  while (n < MAX_SERVICE_ARGS && a.args[n] != NONE) ++n;
  return n;
}

constexpr bool shows_bytes(const ServiceArguments& a) {
  for (ArgKind kind : a.args)
    if (kind == BYTES_IN || kind == BYTES_OUT) return true;
  return false;
}

// No row shows a register the service does not take, and a service shows
// bytes exactly when the list says it moves data.
constexpr bool rows_agree_with_their_shapes() {
  for (const Row& row : ROWS)
    if (shown_count(row.shown) > row.arg_count || shows_bytes(row.shown) != row.moves_data)
      return false;
  return true;
}
static_assert(rows_agree_with_their_shapes(), "a row shows what its service takes and moves");

}  // namespace

const ServiceArguments& service_arguments(uint32_t nr) {
  const Row* row = find_row(nr);
  return row ? row->shown : UNKNOWN_SERVICE;
}

}  // namespace ozrun
