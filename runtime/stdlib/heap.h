// The heap arena, shared with the parts of the runtime that look at it.
#pragma once

#include <stdint.h>

namespace ozmos {

constexpr uint32_t HEAP_SIZE = 0x100000;

extern "C" uint8_t g_heap[HEAP_SIZE];
extern "C" uint32_t g_heap_used;

}  // namespace ozmos
