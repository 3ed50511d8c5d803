// The service list (runtime/unistd/services.def) is the one place a service
// is written, so a wrong row must stop the build rather than misroute calls:
// ozrun's sources that read the list are compiled here, with the host
// compiler, against a copy of the list with one bad row added.
#include <gtest/gtest.h>

#include <string>

#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

const std::string SOURCE_DIR = OZMOS_SOURCE_DIR;

// Checks `source` (under host/ozrun/) against the real list with `extra_row`
// appended, as ozrun's build would compile it.
host_test::RunResult compile_with_row(const std::string& source, const std::string& extra_row) {
  host_test::TempDir dir("service-list");
  std::string list = host_test::read_file(SOURCE_DIR + "/runtime/unistd/services.def");
  EXPECT_FALSE(list.empty());
  host_test::write_file(dir / "services.def", list + "\n" + extra_row + "\n");
  return host_test::run_program({HOST_CXX, "-std=c++20", "-fsyntax-only", "-Wall", "-Wextra",
                                 "-I" + dir.path(), "-I" + SOURCE_DIR + "/host/ozrun",
                                 SOURCE_DIR + "/host/ozrun/services/" + source});
}

const char* const READERS[] = {"service_table.cpp", "service_arguments.cpp", "services.cpp"};

TEST(ServiceList, TheListAsItIsBuilds) {
  for (const char* source : READERS) {
    host_test::RunResult r = compile_with_row(source, "");
    EXPECT_EQ(r.status, 0) << source << ":\n" << r.err;
  }
}

struct BrokenRow {
  const char* fault;
  const char* row;
  const char* source;
  const char* diagnostic;  // a text the compiler's error must hold
};

const BrokenRow BROKEN_ROWS[] = {
    {"a number already taken", "OZMOS_SERVICE(spare, 1, 0, 0, 0, NUMBER, 0)", "service_table.cpp",
     "share a number"},
    {"a name already taken",
     "OZMOS_SERVICE(write, 200, 3, 0, 1, NUMBER, CLASS_DESC, DESCRIPTOR, BYTES_IN, UINT)",
     "service_table.cpp", "redefinition"},
    {"a service the dispatcher lacks", "OZMOS_SERVICE(spare, 200, 0, 0, 0, NUMBER, 0)",
     "services.cpp", "not handled in switch"},
    {"more registers shown than taken", "OZMOS_SERVICE(spare, 200, 1, 0, 0, NUMBER, 0, INT, INT)",
     "service_arguments.cpp", "shows what its service takes"},
    {"bytes shown but no data moved",
     "OZMOS_SERVICE(spare, 200, 3, 0, 0, NUMBER, 0, DESCRIPTOR, BYTES_IN, UINT)",
     "service_arguments.cpp", "shows what its service takes"},
};

TEST(ServiceList, EachBrokenRowFailsTheBuild) {
  for (const BrokenRow& c : BROKEN_ROWS) {
    host_test::RunResult r = compile_with_row(c.source, c.row);
    EXPECT_NE(r.status, 0) << c.fault << ": " << c.source << " built";
    EXPECT_NE(r.err.find("error"), std::string::npos) << c.fault << ":\n" << r.err;
    EXPECT_NE(r.err.find(c.diagnostic), std::string::npos) << c.fault << ":\n" << r.err;
  }
}

}  // namespace
