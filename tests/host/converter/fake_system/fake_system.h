// Stand-ins for the system calls and heap functions that load_file uses, so
// that the same source can be compiled for the host and driven from a test
// with a heap larger than ozmos' arena. The names are macros: load_file.cpp
// keeps calling open, read, close, malloc, realloc and free, and nothing here
// collides with the host's own functions of those names.
#pragma once

#include <stddef.h>

#define O_RDONLY 0
#define ssize_t fake_ssize_t
#define open fake_open
#define read fake_read
#define close fake_close
#define malloc fake_malloc
#define realloc fake_realloc
#define free fake_free

typedef int fake_ssize_t;  // 32 bits, as on ozmos

// Three parameters, not a variadic tail: a call that leaves out the mode
// does not compile.
int fake_open(const char* path, int flags, int mode);
fake_ssize_t fake_read(int fd, void* buf, size_t len);
int fake_close(int fd);
void* fake_malloc(size_t size);
void* fake_realloc(void* old, size_t size);
void fake_free(void* block);
