// The keyboard service.
#include <unistd.h>

#include "gate.h"

using namespace ozmos;

extern "C" int getkey(void) { return gate0(sys_getkey); }
