// The engine the tests run ozrun on. ctest runs every group that starts
// ozrun twice: as it is (the ptrace engine) and with OZRUN_ENGINE=kvm, its
// tests' names ending in ".kvm". Where the engines rightly differ, a test
// asks which one it is on.
#pragma once

#include <string>

namespace host_test {

// OZRUN_ENGINE, or "ptrace" when it is not set.
std::string ozrun_engine();
bool on_kvm();

}  // namespace host_test
