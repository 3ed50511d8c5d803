// --strict-entry: the program starts with nothing its executable's
// description does not promise. Every general register but ESP holds junk,
// so do the flags (the direction flag set among them), and the words above
// the argument vector, where Linux leaves a null pointer, the environment
// and the auxiliary vector, are junk too, up to the argument texts: only the
// count at the stack top and the vector above it can be relied on.
#pragma once

#include "engine/engine.h"

namespace ozrun {

// At most this many words above the vector are overwritten.
constexpr uint32_t STRICT_ENTRY_WORDS = 64;

// False when the program's registers or stack could not be reached.
bool make_entry_strict(Engine& engine);

}  // namespace ozrun
