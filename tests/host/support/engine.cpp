/*
 * Reads OZRUN_ENGINE afresh on each call; an empty value counts as not set.
 */
#include "engine.h"

#include <cstdlib>

namespace host_test {

std::string ozrun_engine() {
  const char* e = std::getenv("OZRUN_ENGINE");
  return e && *e ? e : "ptrace";
}

bool on_kvm() { return ozrun_engine() == "kvm"; }

}  // namespace host_test
