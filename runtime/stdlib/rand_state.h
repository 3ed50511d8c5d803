// The generator's state, private to the stdlib unit (tests read and set it).
#pragma once

#include <stdint.h>

namespace ozmos {

extern "C" uint32_t g_rand_state;  // 1 at process start
extern "C" int32_t g_rand_seeded;  // 1 once srand or the first rand has seeded; never cleared

}  // namespace ozmos
