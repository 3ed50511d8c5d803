/* alloca: memory in the caller's stack frame, gone when the caller returns.
 * The compiler makes it inline; there is no function behind it, and nothing
 * checks that the stack has room. */
#ifndef OZMOS_ALLOCA_H
#define OZMOS_ALLOCA_H

#include <stddef.h>

#define alloca(size) __builtin_alloca(size)

#endif
