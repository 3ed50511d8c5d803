// runtime/README.md lists the external names the runtime defines beyond
// what its public headers declare, so that a program knows which names it
// may not define. The list must be exactly what nm finds in the installed
// libc.a and crt0.o, less every identifier the public headers contain.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/files.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;

const std::string SOURCE_DIR = OZMOS_SOURCE_DIR;

// Demangled, without a C++ function's parameter list: "operator new",
// "file_write_bytes", "std::nothrow", "g_heap".
Names defined_by_the_runtime() {
  host_test::RunResult nm = host_test::run_program(
      {"/usr/bin/env", "nm", "-C", "-g", "--defined-only", host_test::staged("ozmos/lib/libc.a"),
       host_test::staged("ozmos/lib/crt0.o")});
  EXPECT_EQ(nm.status, 0) << nm.err;
  Names names;
  const std::regex symbol("^[0-9a-f]+ [A-Za-z] (.+)$");
  std::istringstream lines(nm.out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, symbol)) continue;  // archive member headers, blank lines
    std::string name = m[1].str();
    names.insert(name.substr(0, name.find('(')));
  }
  return names;
}

// Outside comments: a name a header only mentions is not one it declares.
Names identifiers_in_public_headers() {
  Names words;
  const std::regex comment(R"(/\*[^*]*\*+([^/*][^*]*\*+)*/|//[^\n]*)");
  const std::regex identifier("[A-Za-z_][A-Za-z0-9_]*");
  for (const auto& entry : fs::recursive_directory_iterator(SOURCE_DIR + "/runtime/include")) {
    if (!entry.is_regular_file()) continue;
    std::string text = std::regex_replace(host_test::read_file(entry.path()), comment, " ");
    for (std::sregex_iterator i(text.begin(), text.end(), identifier), end; i != end; ++i)
      words.insert(i->str());
  }
  return words;
}

// Every `name` in the first column of the section's table.
Names listed_in_the_reference() {
  std::string text = host_test::read_file(SOURCE_DIR + "/runtime/README.md");
  size_t start = text.find("\n## Names the runtime takes\n");
  EXPECT_NE(start, std::string::npos) << "runtime/README.md has no list of the names it takes";
  if (start == std::string::npos) return {};
  std::string section = text.substr(start + 1, text.find("\n## ", start + 1) - start);
  Names names;
  const std::regex quoted("`([^`]+)`");
  std::istringstream lines(section);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("| `", 0) != 0) continue;
    std::string first_cell = line.substr(1, line.find('|', 1) - 1);
    for (std::sregex_iterator i(first_cell.begin(), first_cell.end(), quoted), end; i != end; ++i)
      names.insert((*i)[1].str());
  }
  return names;
}

std::string joined(const Names& names) {
  std::string out;
  for (const std::string& n : names) out += " " + n;
  return out;
}

TEST(RuntimeNames, TheReferenceListsEveryNameTheRuntimeTakesAndNoOther) {
  Names defined = defined_by_the_runtime();
  ASSERT_TRUE(defined.count("malloc") && defined.count("_start")) << joined(defined);
  Names in_headers = identifiers_in_public_headers();
  Names taken;
  for (const std::string& name : defined)
    if (!in_headers.count(name)) taken.insert(name);
  Names listed = listed_in_the_reference();

  Names unlisted, stale;
  for (const std::string& name : taken)
    if (!listed.count(name)) unlisted.insert(name);
  for (const std::string& name : listed)
    if (!taken.count(name)) stale.insert(name);
  EXPECT_TRUE(unlisted.empty()) << "defined by the runtime, missing from the list:"
                                << joined(unlisted);
  EXPECT_TRUE(stale.empty()) << "listed, but not a name the runtime alone defines:"
                             << joined(stale);
}

}  // namespace
