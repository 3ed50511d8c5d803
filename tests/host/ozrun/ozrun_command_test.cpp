// ozrun's command line: exit statuses, start failures, --fault, --trace,
// atomic replacement seen from outside, and the program's tie to ozrun.
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "ozrun_harness.h"

using namespace ozrun_test;
using Names = std::vector<std::string>;

namespace {

const std::string ACTIONS = OZ_ACTIONS_PROGRAM;

Elf32_Phdr segment(uint32_t type) {
  Elf32_Phdr ph{};
  ph.p_type = type;
  return ph;
}

Elf32_Phdr load(uint32_t vaddr, uint32_t file_size, uint32_t memory_size) {
  Elf32_Phdr ph = segment(PT_LOAD);
  ph.p_vaddr = ph.p_paddr = vaddr;
  ph.p_filesz = file_size;
  ph.p_memsz = memory_size;
  ph.p_flags = PF_R | PF_X;
  ph.p_align = 0x1000;
  return ph;
}

// A minimal i386 ELF image of one page: a header, the program header `ph`,
// and empty (PT_NULL) ones up to `count` headers.
std::string elf32(uint16_t type, const Elf32_Phdr& ph, uint16_t count = 1) {
  Elf32_Ehdr eh{};
  std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
  eh.e_ident[EI_CLASS] = ELFCLASS32;
  eh.e_ident[EI_DATA] = ELFDATA2LSB;
  eh.e_ident[EI_VERSION] = EV_CURRENT;
  eh.e_type = type;
  eh.e_machine = EM_386;
  eh.e_version = EV_CURRENT;
  eh.e_entry = 0x08048000;
  eh.e_phoff = sizeof eh;
  eh.e_ehsize = sizeof eh;
  eh.e_phentsize = sizeof(Elf32_Phdr);
  eh.e_phnum = count;
  std::string image(reinterpret_cast<const char*>(&eh), sizeof eh);
  image.append(reinterpret_cast<const char*>(&ph), sizeof ph);
  image.resize(sizeof eh + size_t{count} * sizeof ph);
  if (image.size() < 0x1000) image.resize(0x1000);
  return image;
}

void write_executable(const std::string& path, const std::string& content) {
  write_file(path, content);
  ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

// A field of a trace line; a missing one fails the test and reads as null.
const Json& field(const Json& line, std::string_view key) {
  static const Json missing;
  const Json* v = line.get(key);
  if (!v) ADD_FAILURE() << "trace line lacks \"" << key << "\"";
  return v ? *v : missing;
}

std::vector<Json> trace_of_service(const std::vector<Json>& lines, const std::string& name) {
  std::vector<Json> out;
  for (const Json& l : lines)
    if (field(l, "name").text == name) out.push_back(l);
  return out;
}

std::vector<long long> rets(const std::vector<Json>& lines) {
  std::vector<long long> out;
  for (const Json& l : lines) out.push_back(field(l, "ret").number_value);
  return out;
}

std::vector<bool> faulted(const std::vector<Json>& lines) {
  std::vector<bool> out;
  for (const Json& l : lines) out.push_back(l.get("fault") != nullptr && l.get("fault")->flag);
  return out;
}

// waitpid with a generous bound, so that a regression fails instead of
// hanging the suite.
bool wait_bounded(pid_t pid, int& status) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return false;
}

}  // namespace

TEST(ozrunCommand, ExitStatusIsTheProgramsOrItsSignal) {
  struct Case {
    std::vector<std::string> action;
    int status;
    std::string stderr_has;  // empty: stderr must be empty
  };
  const Case cases[] = {
      {{"exit", "0"}, 0, ""},
      {{"exit", "7"}, 7, ""},
      {{"exit", "300"}, 300 & 0xff, ""},
      {{"segv"}, 128 + SIGSEGV, "oz_actions: killed by signal 11 (SIGSEGV"},
      {{"ill"}, 128 + SIGILL, "oz_actions: killed by signal 4 (SIGILL"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{ACTIONS};
    args.insert(args.end(), c.action.begin(), c.action.end());
    RunResult r = run_ozrun(args);
    EXPECT_EQ(r.status, c.status) << c.action[0];
    if (c.stderr_has.empty()) {
      EXPECT_EQ(r.err, "") << c.action[0];
    } else {
      EXPECT_NE(r.err.find(c.stderr_has), std::string::npos) << r.err;
    }
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.stderr_has.empty() ? 0 : 1) << r.err;
  }
}

TEST(ozrunCommand, ProgramGetsItsArgumentVector) {
  RunResult r = run_ozrun({ACTIONS, "args", "two words", "", "last"});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out, ACTIONS + "\nargs\ntwo words\n\nlast\n");
}

TEST(ozrunCommand, StartFailuresAndUsageErrors) {
  TempDir dir;
  write_file(dir / "text", "#!/bin/sh\necho hi\n");
  write_file(dir / "pie", elf32(ET_DYN, segment(PT_LOAD)));
  write_file(dir / "dynamic", elf32(ET_EXEC, segment(PT_INTERP)));
  write_file(dir / "relocatable", elf32(ET_REL, segment(PT_LOAD)));
  // Images that pass every check of the headers, which the host kernel
  // then gives up on while loading them, killing the half-made process.
  write_executable(dir / "file_beyond_memory", elf32(ET_EXEC, load(0x08048000, 0x1000, 0x10)));
  write_executable(dir / "above_the_top", elf32(ET_EXEC, load(0xfffff000, 0x1000, 0x3000)));
  // More program headers than the host kernel reads: refused before it is
  // tried, rather than taken for a host without 32-bit support.
  write_executable(dir / "many_headers", elf32(ET_EXEC, load(0x08048000, 0x1000, 0x1000), 2049));
  // Files that end inside the header or the program-header table; the
  // headers are judged in order, as far as the file holds them.
  write_executable(dir / "short_header",
                   elf32(ET_EXEC, load(0x08048000, 0x1000, 0x1000)).substr(0, 30));
  const size_t half_table = sizeof(Elf32_Ehdr) + 100 * sizeof(Elf32_Phdr) + 10;
  write_executable(dir / "short_table",
                   elf32(ET_EXEC, load(0x08048000, 0x1000, 0x1000), 200).substr(0, half_table));
  write_executable(dir / "interpreter_then_short_table",
                   elf32(ET_EXEC, segment(PT_INTERP), 200).substr(0, half_table));
  write_executable(dir / "nothing_to_load", elf32(ET_EXEC, segment(PT_NOTE)));
  std::string host_binary = std::filesystem::read_symlink("/proc/self/exe").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string stderr_has;
  };
  // What refuses an image that cannot be loaded: the host kernel, after the
  // point of no return of its execve, or the KVM engine's own loader.
  const std::string not_loadable =
      on_kvm() ? "cannot be loaded: a loadable segment does not fit its file or the address space"
               : "cannot be loaded: the host kernel killed it while loading it";
  const Case cases[] = {
      {{dir / "missing"}, 127, "missing: not found"},
      {{dir / "text"}, 126, "not an ELF file"},
      {{host_binary}, 126, "not a 32-bit ELF file"},
      {{dir / "pie"}, 126, "not a static executable"},
      {{dir / "dynamic"}, 126, "dynamically linked"},
      {{dir / "relocatable"}, 126, "not an executable"},
      {{dir / "file_beyond_memory"}, 126, "file_beyond_memory: " + not_loadable},
      {{dir / "above_the_top"}, 126, "above_the_top: " + not_loadable},
      {{dir / "many_headers"}, 126, "too many program headers (2049; the host loads at most 2048)"},
      {{dir / "short_header"}, 126, "short_header: truncated ELF header"},
      {{dir / "short_table"}, 126, "short_table: truncated program headers"},
      {{dir / "interpreter_then_short_table"}, 126, "names an interpreter"},
      {{dir / "nothing_to_load"}, 126, "nothing_to_load: no loadable segment"},
      {{}, 125, "no PROGRAM given"},
      {{"--bogus", ACTIONS}, 125, "unknown option '--bogus'"},
      {{"--trace"}, 125, "--trace needs a FILE"},
      {{"--root", dir / "missing", ACTIONS}, 125, "--root"},
      {{"--root", dir / "text", ACTIONS}, 125, "Not a directory"},
      {{"--trace", dir / "no/such/dir/trace", ACTIONS}, 125, "--trace"},
      {{"--trace", "a", "--trace", "b", ACTIONS}, 125, "--trace given twice"},
      // A value that is no address is the program, never the port.
      {{"--gdb", ACTIONS, "exit", "0"},
       125,
       "ozrun: --gdb needs [HOST:]PORT or - before PROGRAM, not '" + ACTIONS + "'\n"},
      {{"--gdb"}, 125, "ozrun: --gdb needs [HOST:]PORT or -\n"},
      {{"--gdb="}, 125, "ozrun: --gdb needs [HOST:]PORT or -, and got an empty value\n"},
      {{"--gdb", "host:", ACTIONS}, 125, "ozrun: --gdb 'host:': no PORT after the ':'\n"},
      {{"--gdb=abc", ACTIONS},
       125,
       "ozrun: --gdb 'abc': PORT 'abc' is not a decimal number (give [HOST:]PORT or -)\n"},
      {{"--gdb=70000", ACTIONS}, 125, "ozrun: --gdb '70000': PORT 70000 is above 65535\n"},
      {{"--gdb", "example.org:1", ACTIONS},
       125,
       "ozrun: --gdb 'example.org:1': HOST 'example.org' is not a numeric IPv4 or IPv6 address, "
       "nor localhost\n"},
      {{"--gdb=[1.2.3.4]:5", ACTIONS},
       125,
       "ozrun: --gdb '[1.2.3.4]:5': '1.2.3.4' in brackets is not a numeric IPv6 address\n"},
      {{"--gdb", "1", "--gdb", "2", ACTIONS}, 125, "ozrun: --gdb given twice\n"},
      {{"--engine", "bogus", ACTIONS}, 125, "--engine bogus: give ptrace or kvm"},
      {{"--engine"}, 125, "--engine needs ptrace or kvm"},
      {{"--engine", "kvm", "--engine=ptrace", ACTIONS}, 125, "--engine given twice"},
  };
  for (const Case& c : cases) {
    RunResult r = run_ozrun(c.args);
    std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
    EXPECT_NE(r.err.find(c.stderr_has), std::string::npos) << what << ": " << r.err;
  }
}

// The KVM engine refuses, with status 125 and one line that says why and
// names the other engine, wherever it cannot run: OZRUN_KVM_DEVICE stands in
// for /dev/kvm. OZRUN_ENGINE chooses the engine when --engine does not.
TEST(ozrunCommand, EngineChoiceAndKvmRefusals) {
  struct Case {
    std::vector<std::string> environment;
    std::vector<std::string> args;
    std::string line;  // all of standard error, after "ozrun: "
  };
  const std::string ptrace_hint = "; run it with --engine ptrace\n";
  const Case cases[] = {
      {{"OZRUN_KVM_DEVICE=/nonexistent/kvm"},
       {"--engine", "kvm", ACTIONS},
       ACTIONS +
           ": the KVM engine cannot run here: /nonexistent/kvm is missing (no KVM on this "
           "host)" +
           ptrace_hint},
      {{"OZRUN_KVM_DEVICE=/nonexistent/kvm", "OZRUN_ENGINE=kvm"},
       {ACTIONS},
       ACTIONS +
           ": the KVM engine cannot run here: /nonexistent/kvm is missing (no KVM on this "
           "host)" +
           ptrace_hint},
      {{"OZRUN_KVM_DEVICE=/dev/null"},
       {"--engine=kvm", ACTIONS},
       ACTIONS +
           ": the KVM engine cannot run here: /dev/null does not offer KVM's interface "
           "(version 12)" +
           ptrace_hint},
      {{"OZRUN_ENGINE=bogus"},
       {ACTIONS},
       "OZRUN_ENGINE=bogus: give ptrace or kvm\nTry 'ozrun --help'.\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"/usr/bin/env"};
    argv.insert(argv.end(), c.environment.begin(), c.environment.end());
    argv.push_back(OZRUN_PATH);
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult r = host_test::run_program(argv);
    EXPECT_EQ(r.status, 125) << c.environment[0] << ": " << r.err;
    EXPECT_EQ(r.err, "ozrun: " + c.line) << c.environment[0];
    EXPECT_EQ(r.out, "") << c.environment[0];
  }
  // --engine wins over the environment.
  RunResult r = host_test::run_program(
      {"/usr/bin/env", "OZRUN_ENGINE=kvm", OZRUN_PATH, "--engine", "ptrace", ACTIONS, "exit", "3"});
  EXPECT_EQ(r.status, 3) << r.err;
}

// What a program finds that only Linux gives it, on each engine and with
// --strict-entry: the registers and flags at its first instruction, the word
// after its argument vector, and what a store into its code or its null page
// does. Everything but the entry state is the same on both engines.
TEST(ozrunCommand, WhatAProgramMayLeanOn) {
  const std::string zeros = "00000000 00000000 00000000 00000000 00000000 00000000 00000000\n";
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string out;  // empty: checked by the properties below
  };
  const Row rows[] = {
      // Linux and the KVM engine both start a program with zero registers,
      // the direction flag clear and a null pointer after the vector.
      {{ACTIONS, "entry"}, 0, zeros + "df=0\n00000000\n"},
      {{"--strict-entry", ACTIONS, "entry"}, 0, ""},
      {{ACTIONS, "segv"}, 128 + SIGSEGV, ""},
      {{ACTIONS, "code-write"}, 128 + SIGSEGV, ""},
      {{"--strict-entry", ACTIONS, "exit", "7"}, 7, ""},
  };
  for (const Row& row : rows) {
    std::string what = row.args[0] + " " + row.args[row.args.size() > 2 ? 2 : 1];
    RunResult r = run_ozrun(row.args);
    EXPECT_EQ(r.status, row.status) << what << ": " << r.err;
    if (!row.out.empty()) {
      EXPECT_EQ(r.out, row.out) << what;
    }
  }
  // Strict: every register junk, the direction flag set, junk after the vector.
  RunResult strict = run_ozrun({"--strict-entry", ACTIONS, "entry", "a", "bc"});
  ASSERT_EQ(strict.status, 0) << strict.err;
  std::istringstream lines(strict.out);
  std::string registers, flag, after;
  std::getline(lines, registers);
  std::getline(lines, flag);
  std::getline(lines, after);
  std::istringstream words(registers);
  int seen = 0;
  for (std::string word; words >> word; ++seen)
    EXPECT_NE(word, "00000000") << "register " << seen << " was left zero: " << strict.out;
  EXPECT_EQ(seen, 7) << strict.out;
  EXPECT_EQ(flag, "df=1");
  EXPECT_NE(after, "00000000") << "the word after the vector was left a null pointer";
  EXPECT_EQ(after.size(), 8u) << strict.out;
}

TEST(ozrunCommand, HelpAndVersion) {
  RunResult help = run_ozrun({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: ozrun [OPTIONS] PROGRAM [ARG...]\n", 0), 0u) << help.out;
  for (const char* option : {"--trace FILE", "--fault RULE", "--root DIR", "--help", "--version"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  RunResult version = run_ozrun({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("ozrun ", 0), 0u);
  EXPECT_GT(version.out.size(), std::string("ozrun \n").size());
}

TEST(ozrunCommand, MalformedFaultRuleIsAUsageErrorNamingIt) {
  const char* rules[] = {
      "write",                 // no ret= or max=
      "nosuch:ret=1",          // not a service
      "write:ret=",            // no value
      "write:ret=x",           //
      "write:ret=2147483648",  // beyond 32 bits
      "write:ret=-512",        // a host restart code
      "write:when=0:ret=1",    // calls count from 1
      "write:when=2x:ret=1",   //
      "write:when=+:ret=1",    //
      "write:when=1:when=2:ret=1",
      "write:max=1:ret=2",  // both actions
      "open:max=3",         // max= only for data-moving services
      "write:max=-1",       //
      "write:ret=1:extra",  //
      ":ret=1",             //
  };
  for (const char* rule : rules) {
    RunResult r = run_ozrun({"--fault", rule, ACTIONS, "exit", "0"});
    EXPECT_EQ(r.status, 125) << rule;
    EXPECT_NE(r.err.find(std::string("'") + rule + "'"), std::string::npos)
        << rule << ": " << r.err;
  }
}

TEST(ozrunCommand, FaultRulesPickCallsInOrderGiven) {
  TempDir dir;
  std::string trace = dir / "trace";
  // Call 2 fails, calls 4 on move 2 bytes; the third rule never wins over
  // the second, which comes first.
  RunResult r = run_ozrun({"--trace", trace, "--fault", "write:when=2:ret=-5", "--fault",
                           "write:when=4+:max=2", "--fault", "write:when=4:ret=-7", ACTIONS,
                           "write", "aaaa", "bbbb", "cccc", "dddd", "eeee"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "aaaaccccddee");
  std::vector<Json> writes = trace_of_service(parse_trace_lines(read_file(trace)), "write");
  EXPECT_EQ(rets(writes), (std::vector<long long>{4, -5, 4, 2, 2}));
  EXPECT_EQ(faulted(writes), (std::vector<bool>{false, true, false, true, true}));
  ASSERT_EQ(writes.size(), 5u);
  EXPECT_EQ(field(writes[1], "data").text, "") << "a ret= fault moves nothing";
  EXPECT_EQ(field(writes[3], "data").text, "6464");
}

TEST(ozrunCommand, FaultRuleForms) {
  struct Case {
    std::vector<std::string> faults;
    std::vector<std::string> action;
    std::string stdin_text;
    int status;
    std::string out;
    std::string service;  // whose results the trace must show
    std::vector<long long> results;
    std::vector<std::string> files;  // what the directory holds afterwards
  };
  const Case cases[] = {
      {{"open:ret=-13"}, {"open", "x.txt"}, "", 1, "", "open", {-13}, {}},
      {{"4:ret=9"}, {"open", "x.txt"}, "", 0, "", "open", {9}, {}},
      {{"read:max=1"}, {"cat"}, "abc", 0, "abc", "read", {1, 1, 1, 0}, {}},
      {{"read:when=3+:ret=0", "read:max=1"}, {"cat"}, "abcdef", 0, "ab", "read", {1, 1, 0}, {}},
      {{"read:when=2:ret=-5"}, {"cat"}, "abc", 0, "abc", "read", {3, -5}, {}},
      {{"ozmfs_stream_write:max=5"},
       {"stream", "s.txt", "0123456789abc"},
       "",
       0,
       "",
       "ozmfs_stream_write",
       {5, 5, 3},
       {"s.txt"}},
      {{"ozmfs_stream_end:ret=1"},
       {"stream", "s.txt", "abc"},
       "",
       1,
       "",
       "ozmfs_stream_end",
       {1},
       {}},
      {{"ozmfs_stream_write:when=2:ret=0"},
       {"stream", "s.txt", "aa", "bb", "cc"},
       "",
       1,
       "",
       "ozmfs_stream_end",
       {-5},
       {}},
      {{"ozmfs_stream_write:when=2:max=0"},
       {"stream", "s.txt", "aa", "bb"},
       "",
       1,
       "",
       "ozmfs_stream_write",
       {2, 0},
       {}},
      {{"ozmfs_stream_write:when=1:max=1"},
       {"stream", "s.txt", "ab"},
       "",
       0,
       "",
       "ozmfs_stream_write",
       {1, 1},
       {"s.txt"}},
      {{"writefile:ret=-28"}, {"writefile", "w.txt", "data"}, "", 1, "", "writefile", {-28}, {}},
      // sleep() is the table's other name for service 22.
      {{"sleep:ret=-4"}, {"usleep", "1"}, "", 1, "", "usleep", {-4}, {}},
      {{"usleep:when=2:ret=-4"}, {"usleep", "1"}, "", 0, "", "usleep", {0}, {}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> args{"--trace", dir / "trace"};
    for (const std::string& f : c.faults) args.insert(args.end(), {"--fault", f});
    args.push_back(ACTIONS);
    args.insert(args.end(), c.action.begin(), c.action.end());
    RunResult r = run_ozrun(args, {c.stdin_text, dir.path()});
    std::string what = c.faults[0];
    EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(rets(trace_of_service(parse_trace_lines(read_file(dir / "trace")), c.service)),
              c.results)
        << what;
    std::filesystem::remove(dir / "trace");
    EXPECT_EQ(list_dir(dir.path()), c.files) << what << ": leftovers or a missing file";
  }
}

TEST(ozrunCommand, StreamMaxFaultStillDeliversEveryByteInOrder) {
  TempDir dir;
  RunResult r = run_ozrun(
      {"--fault", "ozmfs_stream_write:max=5", ACTIONS, "stream", "s.txt", "0123456789abc", "XYZ"},
      {"", dir.path()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir / "s.txt"), "0123456789abcXYZ");
}

// A reader of the path sees the old file or the whole new one: the new
// file is a different inode put in place by rename, so a second name for
// the old file keeps the old bytes, and an unfinished file never shows.
TEST(ozrunCommand, ReplacementIsAtomicOrNothing) {
  struct Case {
    std::vector<std::string> action;
    int status;
    std::string result;  // what out.txt holds afterwards
  };
  const Case cases[] = {
      {{"writefile", "out.txt", "new content"}, 0, "new content"},
      {{"stream", "out.txt", "new ", "content"}, 0, "new content"},
      {{"stream-noend", "out.txt", "partial"}, 0, "old"},
      {{"stream-crash", "out.txt", "partial"}, 128 + SIGSEGV, "old"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "out.txt", "old");
    ASSERT_EQ(link((dir / "out.txt").c_str(), (dir / "old_link").c_str()), 0);
    std::vector<std::string> args{ACTIONS};
    args.insert(args.end(), c.action.begin(), c.action.end());
    RunResult r = run_ozrun(args, {"", dir.path()});
    EXPECT_EQ(r.status, c.status) << c.action[0] << r.err;
    EXPECT_EQ(read_file(dir / "out.txt"), c.result) << c.action[0];
    EXPECT_EQ(read_file(dir / "old_link"), "old")
        << c.action[0] << ": the old file was written in place";
    EXPECT_EQ(list_dir(dir.path()), (Names{"old_link", "out.txt"}))
        << c.action[0] << ": a temporary file was left";
  }
}

TEST(ozrunCommand, TraceFormat) {
  struct Expected {
    long long nr;
    const char* name;  // null: JSON null
    std::vector<std::string> keys;
    std::vector<long long> known_args;  // -1: any value
    std::string path;
    std::string data;
    bool has_ret;
    long long ret;
  };
  const Expected expected[] = {
      {1, "write", {"nr", "name", "args", "data", "ret"}, {1, -1, 3}, "", "68690a", true, 3},
      {4,
       "open",
       {"nr", "name", "args", "path", "ret"},
       {-1, 0, 0},
       "q\"\\\x01\xe9.txt",
       "",
       true,
       -2},
      {3, "read", {"nr", "name", "args", "data", "ret"}, {0, -1, 4}, "", "61626364", true, 4},
      {400, nullptr, {"nr", "name", "args", "ret"}, {1, 2, 3, 4, 5, 6}, "", "", true, -38},
      {21,
       "writefile",
       {"nr", "name", "args", "path", "data", "ret"},
       {-1, -1, 2},
       "t.txt",
       "00ff",
       true,
       0},
      {54,
       "ozmfs_stream_write",
       {"nr", "name", "args", "data", "ret"},
       {77, -1, 2},
       "",
       "",
       true,
       -9},
      {2, "_exit", {"nr", "name", "args", "ret"}, {3}, "", "", false, 0},
  };
  for (bool to_stderr : {false, true}) {
    TempDir dir;
    RunResult r = run_ozrun({"--trace", to_stderr ? "-" : dir / "trace", ACTIONS, "trace"},
                            {"abcdefgh", dir.path()});
    EXPECT_EQ(r.status, 3);
    std::vector<Json> lines = parse_trace_lines(to_stderr ? r.err : read_file(dir / "trace"));
    ASSERT_EQ(lines.size(), std::size(expected)) << (to_stderr ? r.err : read_file(dir / "trace"));
    for (size_t i = 0; i < lines.size(); ++i) {
      const Json& l = lines[i];
      const Expected& e = expected[i];
      SCOPED_TRACE("trace line " + std::to_string(i));
      // Every line starts with the calling process, 1 for the first program.
      std::vector<std::string> keys{"pid"};
      keys.insert(keys.end(), e.keys.begin(), e.keys.end());
      EXPECT_EQ(l.keys(), keys);
      EXPECT_EQ(field(l, "pid").number_value, 1);
      EXPECT_EQ(field(l, "nr").number_value, e.nr);
      if (e.name) {
        EXPECT_EQ(field(l, "name").text, e.name);
      } else {
        EXPECT_EQ(field(l, "name").kind, Json::NULL_VALUE);
      }
      ASSERT_EQ(field(l, "args").items.size(), e.known_args.size());
      for (size_t a = 0; a < e.known_args.size(); ++a) {
        const Json& arg = field(l, "args").items[a];
        EXPECT_EQ(arg.kind, Json::NUMBER);
        EXPECT_GE(arg.number_value, 0) << "args are unsigned";
        if (e.known_args[a] >= 0) {
          EXPECT_EQ(arg.number_value, e.known_args[a]);
        }
      }
      if (l.get("path")) {
        EXPECT_EQ(l.get("path")->text, e.path);
      }
      if (l.get("data")) {
        EXPECT_EQ(l.get("data")->text, e.data);
      }
      if (e.has_ret) {
        EXPECT_EQ(field(l, "ret").number_value, e.ret);
      } else {
        EXPECT_EQ(field(l, "ret").kind, Json::NULL_VALUE);
      }
    }
  }
}

// ozrun and the program live and die together: SIGTERM to ozrun reaches a
// program that is waiting inside a service, and killing ozrun kills it.
TEST(ozrunCommand, ProgramNeverOutlivesOzrun) {
  for (int sig : {SIGTERM, SIGKILL}) {
    int to_program[2], from_program[2];
    ASSERT_EQ(pipe(to_program), 0);
    ASSERT_EQ(pipe(from_program), 0);
    pid_t ozrun = fork();
    if (ozrun == 0) {
      dup2(to_program[0], 0);
      dup2(from_program[1], 1);
      close(to_program[1]);
      close(from_program[0]);
      execl(OZRUN_PATH, OZRUN_PATH, ACTIONS.c_str(), "hang", static_cast<char*>(nullptr));
      _exit(202);
    }
    close(to_program[0]);
    close(from_program[1]);
    char ready[6] = {};
    ASSERT_EQ(read(from_program[0], ready, sizeof ready), 6);
    ASSERT_EQ(std::string(ready, 6), "ready\n");
    // The program is ozrun's only child.
    std::string children = read_file("/proc/" + std::to_string(ozrun) + "/task/" +
                                     std::to_string(ozrun) + "/children");
    pid_t program = std::atoi(children.c_str());
    // The KVM engine runs the program inside ozrun itself.
    if (on_kvm())
      EXPECT_EQ(children, "");
    else
      ASSERT_GT(program, 0);

    kill(ozrun, sig);
    int status = 0;
    ASSERT_TRUE(wait_bounded(ozrun, status)) << "ozrun did not end on signal " << sig;
    if (sig == SIGTERM) {
      EXPECT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    }
    // The program's end is asynchronous after SIGKILL; wait for it, within
    // a generous bound.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (program > 0 && is_alive(program) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(program > 0 && is_alive(program))
        << "the program outlived ozrun (signal " << sig << ")";
    close(to_program[1]);
    close(from_program[0]);
  }
}

namespace {

// Whether ozrun holds a virtual CPU: on the KVM engine, the program is
// being started or runs.
bool has_virtual_cpu(pid_t ozrun) {
  std::error_code error;
  for (const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(ozrun) + "/fd", error)) {
    std::string target = std::filesystem::read_symlink(fd.path(), error).string();
    if (target.starts_with("anon_inode:kvm-vcpu")) return true;
  }
  return false;
}

// The process that runs the program named `program` once it runs: ozrun's
// one child, whose command line is ozrun's until its execve; on the KVM
// engine ozrun itself, once it holds the virtual CPU. 0 if none does within
// a generous bound.
pid_t wait_until_running(pid_t ozrun, const std::string& program) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (on_kvm()) {
      if (has_virtual_cpu(ozrun)) return ozrun;
    } else {
      pid_t child = std::atoi(read_file("/proc/" + std::to_string(ozrun) + "/task/" +
                                        std::to_string(ozrun) + "/children")
                                  .c_str());
      if (child > 0 && read_file("/proc/" + std::to_string(child) + "/cmdline").find(program) == 0)
        return child;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 0;
}

// Starts ozrun with `args` (its own path first) on /dev/null, its standard
// error into `err_path`, with the default dispositions of the terminating
// signals: the test's own must not reach ozrun (an ignored SIGINT would stay
// ignored).
pid_t start_ozrun_quietly(std::vector<std::string> args, const std::string& err_path) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t ozrun = fork();
  if (ozrun == 0) {
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err, 2);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
    execv(argv[0], argv.data());
    _exit(202);
  }
  return ozrun;
}

}  // namespace

// A terminating signal for ozrun reaches a program that has made no service
// call yet and never makes one, computing: it dies of it, and ozrun ends
// with 128 + N and the one line that names the signal.
TEST(ozrunCommand, SignalReachesAProgramThatMakesNoServiceCall) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE("signal " + std::to_string(sig));
    TempDir io;
    std::string err_path = io / "err";
    pid_t ozrun = start_ozrun_quietly({OZRUN_PATH, ACTIONS, "spin"}, err_path);
    pid_t program = wait_until_running(ozrun, ACTIONS);
    EXPECT_GT(program, 0) << "the program never started";
    kill(ozrun, sig);
    int status = 0;
    ASSERT_TRUE(wait_bounded(ozrun, status)) << "ozrun did not end";
    ASSERT_TRUE(WIFEXITED(status)) << "ozrun died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    std::string err = read_file(err_path);
    EXPECT_NE(err.find("oz_actions: killed by signal " + std::to_string(sig) + " ("),
              std::string::npos)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (program > 0 && is_alive(program) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(program > 0 && is_alive(program)) << "the program outlived ozrun";
  }
}

namespace {

// Whether ozrun's main thread is waiting in the open of a FIFO for its
// other end, polled within a generous bound.
bool wait_until_opening_fifo(pid_t pid) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (read_file("/proc/" + std::to_string(pid) + "/wchan") == "wait_for_partner") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

}  // namespace

// A terminating signal ends ozrun with 128 + N and one line, whenever it
// comes: while ozrun is still setting up (here: opening a --trace FIFO that
// has no reader, before any program exists), and while the program waits
// in writefile or a stream for a FIFO reader that never comes, as a native
// open would wait.
TEST(ozrunCommand, SignalAtAnyStageEndsOzrunWithItsStatus) {
  struct Case {
    const char* what;
    std::vector<std::string> args;  // "FIFO" stands for the FIFO's path
    int sig;
    std::string stderr_has;
  };
  const std::string killed = "oz_actions: killed by signal ";
  const Case cases[] = {
      {"before the program starts",
       {"--trace", "FIFO", ACTIONS, "exit", "0"},
       SIGTERM,
       "ozrun: ended by signal 15 (SIGTERM, Terminated) before its program started\n"},
      {"before the program starts",
       {"--trace", "FIFO", ACTIONS, "exit", "0"},
       SIGHUP,
       "ozrun: ended by signal 1 (SIGHUP, Hangup) before its program started\n"},
      {"writefile to a FIFO with no reader",
       {ACTIONS, "writefile", "FIFO", "DATA"},
       SIGTERM,
       killed + "15 (SIGTERM"},
      {"stream to a FIFO with no reader",
       {ACTIONS, "stream", "FIFO", "DATA"},
       SIGINT,
       killed + "2 (SIGINT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", signal " + std::to_string(c.sig));
    TempDir dir, io;
    std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> args{OZRUN_PATH};
    for (const std::string& a : c.args) args.push_back(a == "FIFO" ? fifo : a);
    std::string err_path = io / "err";
    pid_t ozrun = start_ozrun_quietly(args, err_path);
    ASSERT_TRUE(wait_until_opening_fifo(ozrun)) << "ozrun never waited for the FIFO";
    kill(ozrun, c.sig);
    int status = 0;
    ASSERT_TRUE(wait_bounded(ozrun, status)) << "ozrun did not end";
    ASSERT_TRUE(WIFEXITED(status)) << "ozrun died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + c.sig);
    std::string err = read_file(err_path);
    EXPECT_NE(err.find(c.stderr_has), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    struct stat st {};
    EXPECT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
    EXPECT_EQ(list_dir(dir.path()), (Names{"fifo"}));
  }
}

namespace {

// Reads what the pipe holds now, without waiting.
std::string drain(int fd) {
  std::string got;
  char buffer[256];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
  return got;
}

// Whether the program stops writing to `fd`: two quiet spells of 100 ms in
// a row, looked for within a generous bound. What came meanwhile is added
// to `seen`.
bool goes_quiet(int fd, std::string& seen) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int quiet = 0;
  while (quiet < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string more = drain(fd);
    quiet = more.empty() ? quiet + 1 : 0;
    seen += more;
  }
  return quiet == 2;
}

char process_state(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t close_paren = stat.rfind(')');
  return close_paren == std::string::npos || close_paren + 2 >= stat.size() ? '?'
                                                                            : stat[close_paren + 2];
}

}  // namespace

// A job-control stop sent to the program stops it, as natively, and SIGCONT
// resumes it: nothing is lost and its exit status is its own. ozrun and the
// program have a process group of their own, which is not orphaned, so that
// the host does not discard SIGTSTP, SIGTTIN and SIGTTOU. On the KVM engine
// the program's process is ozrun itself, which the host stops.
TEST(ozrunCommand, JobControlStopsTheProgramUntilItIsContinued) {
  constexpr int TICKS = 100;
  for (int sig : {SIGTSTP, SIGSTOP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(sigabbrev_np(sig));
    int from_program[2];
    ASSERT_EQ(pipe2(from_program, O_CLOEXEC), 0);
    pid_t ozrun = fork();
    if (ozrun == 0) {
      setpgid(0, 0);
      dup2(from_program[1], 1);
      execl(OZRUN_PATH, OZRUN_PATH, ACTIONS.c_str(), "ticks", std::to_string(TICKS).c_str(),
            "10000", static_cast<char*>(nullptr));
      _exit(202);
    }
    close(from_program[1]);
    char first;
    ASSERT_EQ(read(from_program[0], &first, 1), 1);  // it runs
    std::string seen(1, first);
    pid_t program = on_kvm() ? ozrun
                             : std::atoi(read_file("/proc/" + std::to_string(ozrun) + "/task/" +
                                                   std::to_string(ozrun) + "/children")
                                             .c_str());
    ASSERT_GT(program, 0);
    fcntl(from_program[0], F_SETFL, O_NONBLOCK);

    ASSERT_EQ(kill(program, sig), 0);
    EXPECT_TRUE(goes_quiet(from_program[0], seen)) << "still writing after the stop";
    // Held by its tracer, or stopped by the host with ozrun.
    EXPECT_EQ(process_state(program), on_kvm() ? 'T' : 't');
    EXPECT_LT(seen.size(), static_cast<size_t>(TICKS));

    ASSERT_EQ(kill(program, SIGCONT), 0);
    int status = 0;
    ASSERT_TRUE(wait_bounded(ozrun, status)) << "ozrun did not end after SIGCONT";
    seen += drain(from_program[0]);
    close(from_program[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
    EXPECT_EQ(seen, std::string(TICKS, '.'));
  }
}
