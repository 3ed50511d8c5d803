// The shared error number: 0 at start, set only by the heap (ENOMEM).
#include <errno.h>

extern "C" {
int errno;
}
