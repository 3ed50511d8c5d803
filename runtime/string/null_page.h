// The null page: the first 4096 addresses, where no text can live.
//
// strlen, strnlen, strcmp, strncmp, strdup and strndup treat a pointer below
// NULL_PAGE_LIMIT (the null pointer included) as an absent text and never
// read through it; every other function of the unit tests for the null
// pointer alone, or trusts its pointers.
#pragma once

#include <stdint.h>

namespace ozmos {

constexpr uint32_t NULL_PAGE_LIMIT = 4096;

inline bool in_null_page(const void* p) { return reinterpret_cast<uintptr_t>(p) < NULL_PAGE_LIMIT; }

}  // namespace ozmos
