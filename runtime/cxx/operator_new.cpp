// C++ allocation on the heap arena: every form of operator new and delete.
//
// new takes its memory from malloc, so C++ objects share the 1 MiB arena with
// everything else and, like it, are never given back: every delete does
// nothing. There are no exceptions, so a new that cannot be served ends the
// program with one line on standard output (descriptor 1) and status 1:
//   out of memory: new of N bytes does not fit in the heap (U of 1048576 bytes used)
// The nothrow forms return null instead, as malloc does; both leave errno 12.
// Over-aligned types (alignas above 4) get a block padded so that an address
// of that alignment lies inside it.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <new>

#include "stdlib/heap.h"

namespace {

// malloc's payloads are 4-aligned (4 past an 8-aligned size word).
constexpr size_t ARENA_ALIGNMENT = 4;

void* allocate_aligned(size_t size, size_t alignment) {
  if (alignment <= ARENA_ALIGNMENT) return malloc(size);
  if (size > 0xFFFFFFFFu - alignment) {  // no 32-bit block could hold it
    errno = ENOMEM;
    return nullptr;
  }
  auto at = reinterpret_cast<uintptr_t>(malloc(size + alignment - 1));
  if (at == 0) return nullptr;
  return reinterpret_cast<void*>((at + alignment - 1) & ~(uintptr_t{alignment} - 1));
}

[[noreturn]] void out_of_memory(size_t size) {
  char line[128];
  int n =
      snprintf(line, sizeof line,
               "out of memory: new of %u bytes does not fit in the heap (%u of %u bytes used)\n",
               static_cast<unsigned>(size), static_cast<unsigned>(ozmos::g_heap_used),
               static_cast<unsigned>(ozmos::HEAP_SIZE));
  write(1, line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
  _exit(1);
}

void* allocate_or_end(size_t size, size_t alignment) {
  void* p = allocate_aligned(size, alignment);
  if (!p) out_of_memory(size);
  return p;
}

}  // namespace

// The tag object of the nothrow forms (new (std::nothrow) T).
const std::nothrow_t std::nothrow{};

void* operator new(size_t size) { return allocate_or_end(size, ARENA_ALIGNMENT); }
void* operator new[](size_t size) { return allocate_or_end(size, ARENA_ALIGNMENT); }
void* operator new(size_t size, std::align_val_t alignment) {
  return allocate_or_end(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return allocate_or_end(size, static_cast<size_t>(alignment));
}

void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, ARENA_ALIGNMENT);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, ARENA_ALIGNMENT);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, static_cast<size_t>(alignment));
}

// The arena never reuses memory; an aligned block's pointer is not even the
// block's start, so no delete hands anything to free.
void operator delete(void*) noexcept {}
void operator delete[](void*) noexcept {}
void operator delete(void*, size_t) noexcept {}
void operator delete[](void*, size_t) noexcept {}
void operator delete(void*, std::align_val_t) noexcept {}
void operator delete[](void*, std::align_val_t) noexcept {}
void operator delete(void*, size_t, std::align_val_t) noexcept {}
void operator delete[](void*, size_t, std::align_val_t) noexcept {}
void operator delete(void*, const std::nothrow_t&) noexcept {}
void operator delete[](void*, const std::nothrow_t&) noexcept {}
void operator delete(void*, std::align_val_t, const std::nothrow_t&) noexcept {}
void operator delete[](void*, std::align_val_t, const std::nothrow_t&) noexcept {}
