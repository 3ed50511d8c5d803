// remove: unlink's result, unchanged (0, or the kernel's negative value).
// Directories are not removed: rmdir does that.
#include <stdio.h>
#include <unistd.h>

extern "C" int remove(const char* path) { return unlink(path); }
