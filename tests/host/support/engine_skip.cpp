// Linked into every test program that ctest also runs on the KVM engine: on
// a host whose /dev/kvm cannot be opened, that run skips every test and says
// why, instead of failing each one. The same where the KVM engine refuses
// to start a program (OZMOS_KVM_PROBE, one of the group's), as it does on a
// host whose KVM cannot run 32-bit code on the processor: ozrun's own line
// is the reason.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "support/engine.h"
#include "support/process.h"

namespace {

// Says so in the words ctest looks for ("[  SKIPPED ]") and ends the
// program before any test runs: a test skipped from here would otherwise
// be counted as passed.
[[noreturn]] void skip_all(const std::string& why) {
  std::printf("[  SKIPPED ] every test on the KVM engine: %s\n", why.c_str());
  std::fflush(stdout);
  std::_Exit(0);
}

class KvmPresent : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!host_test::on_kvm()) return;
    int fd = open("/dev/kvm", O_RDWR | O_CLOEXEC);
    if (fd < 0) skip_all(std::string("the KVM engine needs /dev/kvm: ") + std::strerror(errno));
    close(fd);
    host_test::RunResult probe = host_test::run_program(
        {host_test::staged("bin/ozrun"), "--engine", "kvm", OZMOS_KVM_PROBE});
    size_t refused = probe.err.find("the KVM engine cannot run here");
    if (refused != std::string::npos) skip_all(probe.err.substr(refused));
  }
};

const auto* const g_kvm_present = ::testing::AddGlobalTestEnvironment(new KvmPresent);

}  // namespace
