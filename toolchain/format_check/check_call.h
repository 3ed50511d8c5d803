// The check of one call to a function that carries the ozmos_format
// attribute.
#pragma once

#include "gcc_headers.h"

namespace format_check {

// The engines a declaration can name in ozmos_format(engine, format, first):
// format is the format's argument position (from 1), first that of the first
// argument the format reads, or 0 for a va_list.
enum class Engine { STDOUT_PRINTF, STREAM_PRINTF, BUFFER_PRINTF, SCAN };

// The engine of an attribute argument ("stdout_printf", "stream_printf",
// "buffer_printf", "scan"); false for any other name.
bool engine_named(const char* name, Engine* engine);

// Checks `call` against `attribute` (its TREE_VALUE: engine, format, first).
void check_call(tree call, tree attribute);

}  // namespace format_check
