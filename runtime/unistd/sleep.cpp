// Sleeping: both forms go through the one microsecond service and always
// answer 0.
#include <unistd.h>

#include "gate.h"

using namespace ozmos;

extern "C" {

int usleep(unsigned int usec) {
  gate1(sys_usleep, usec);
  return 0;
}

// The service takes one 32-bit count of microseconds, so the product wraps
// for more than 4294 seconds; the kernel gets exactly sec x 1,000,000 modulo
// 2^32.
unsigned int sleep(unsigned int sec) {
  gate1(sys_usleep, sec * 1000000u);
  return 0;
}

}  // extern "C"
