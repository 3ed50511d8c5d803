// Reading the whole input file into one heap buffer.
#pragma once

#include <stdint.h>

extern "C" {

// Reads the file at `path` into a malloc'ed buffer: 0 with *data and *size
// set, or -1 (descriptor closed, nothing to release). The buffer starts at
// 64 KiB and doubles whenever it is full; a file that would need more than
// 4 MiB is refused.
int load_file(const char* path, uint8_t** data, uint32_t* size);
}
