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

unsigned int sleep(unsigned int sec) {
  gate1(sys_usleep, sec * 1000000u);
  return 0;
}

}  // extern "C"
