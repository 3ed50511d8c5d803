// The services, through tiny i386 programs that check their own results
// (each prints "N passed, M failed" and exits with M) and through what
// they leave on the host.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "ozrun_harness.h"

using namespace ozrun_test;
using Names = std::vector<std::string>;

namespace {

mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

// Sets a soft limit, which ozrun and its program inherit, for one scope
// (where the hard limit allows it).
class SoftLimit {
 public:
  SoftLimit(int resource, rlim_t soft) : resource_(resource) {
    getrlimit(resource_, &saved_);
    rlimit changed = saved_;
    if (saved_.rlim_max == RLIM_INFINITY || saved_.rlim_max > 2 * soft) changed.rlim_cur = soft;
    setrlimit(resource_, &changed);
  }
  ~SoftLimit() { setrlimit(resource_, &saved_); }

 private:
  int resource_;
  rlimit saved_{};
};

void expect_program_passed(const RunResult& r) {
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(" passed, 0 failed\n"), std::string::npos) << r.out;
}

}  // namespace

TEST(ozrunServices, DescriptorsFilesDirectoriesAndStreams) {
  TempDir dir;
  RunResult r;
  {
    // 1024 is the usual default, and no more than the program's own
    // descriptors, so ozrun must make room for its own.
    SoftLimit usual(RLIMIT_NOFILE, 1024);
    r = run_ozrun({OZ_FILES_PROGRAM}, {"K", dir.path(), 027});
  }
  expect_program_passed(r);
  EXPECT_EQ(r.out.rfind("out\n", 0), 0u) << "fd 1 is ozrun's standard output";
  EXPECT_EQ(r.out.find("to the file"), std::string::npos)
      << "a write to a reopened 1 reached ozrun's stdout";
  EXPECT_EQ(read_file(dir / "one.txt"), "to the file");
  EXPECT_EQ(read_file(dir / "full.txt"), "full");
  EXPECT_EQ(r.err, "err\n") << "fd 2 is ozrun's standard error";
  EXPECT_NE(r.out.find("cwd=" + dir.path() + "/d\n"), std::string::npos) << r.out;

  EXPECT_EQ(read_file(dir / "f.txt"), "Jello world");
  EXPECT_EQ(read_file(dir / "w.txt"), "v2");
  EXPECT_EQ(read_file(dir / "w0.txt"), "");
  EXPECT_EQ(read_file(dir / "s.txt"), "new");
  EXPECT_TRUE(S_ISFIFO(mode_of(dir / "ff")));
  // New files and directories: the usual permissions less the umask (027).
  EXPECT_EQ(mode_of(dir / "f.txt") & 07777, 0640u);
  EXPECT_EQ(mode_of(dir / "w.txt") & 07777, 0640u);
  EXPECT_EQ(mode_of(dir / "s.txt") & 07777, 0640u);
  EXPECT_EQ(mode_of(dir / "sd") & 07777, 0750u);
  // Nothing else: no temporary file from writefile or the streams.
  EXPECT_EQ(list_dir(dir.path()),
            (Names{"f.txt", "ff", "full.txt", "one.txt", "s.txt", "sd", "w.txt", "w0.txt"}));
}

TEST(ozrunServices, BadPointersAndLengthsMoveNothing) {
  TempDir dir;
  // "kvm" tells the program where that engine puts the stack's top: at the
  // end of the argument texts, with no auxiliary vector to name it.
  std::vector<std::string> args = {OZ_MEMORY_PROGRAM};
  if (on_kvm()) args.push_back("kvm");
  RunResult r = run_ozrun(args, {"stdin-data", dir.path()});
  expect_program_passed(r);
  EXPECT_EQ(r.out.find('Z'), std::string::npos) << "bytes of a failed write leaked: " << r.out;
  EXPECT_NE(r.out.find("from the stack\n"), std::string::npos);
  EXPECT_EQ(read_file(dir / "cross.txt"), "crossed");
  EXPECT_EQ(read_file(dir / "big.bin"), std::string(3u << 20, 'Z'));
  EXPECT_EQ(list_dir(dir.path()), (Names{"big.bin", "cross.txt"}))
      << "a failed writefile or stream left a file";
}

TEST(ozrunServices, MmapPlacesCopiesAndUnmaps) {
  TempDir dir;
  std::string pages;
  for (int i = 0; i < 4196; ++i) pages += static_cast<char>('A' + i % 26);
  write_file(dir / "pages.bin", pages);
  write_file(dir / "digits.txt", "0123456789");
  RunResult r;
  {
    // The stack keeps its size limit's room: the program expects 8 MiB.
    SoftLimit stack(RLIMIT_STACK, 8 << 20);
    // "kvm": the program has no vDSO to find and enter by.
    std::vector<std::string> args = {OZ_MMAP_PROGRAM};
    if (on_kvm()) args.push_back("kvm");
    r = run_ozrun(args, {"", dir.path()});
  }
  expect_program_passed(r);
  EXPECT_EQ(read_file(dir / "pages.bin"), pages) << "a private mapping wrote to its file";
  EXPECT_EQ(list_dir(dir.path()), (Names{"digits.txt", "pages.bin"}));
}

TEST(ozrunServices, MappedMemoryFaultsWhereTheProgramMayNotGo) {
  struct Row {
    const char* mode;
    const char* out;  // printed just before the access that must fault
  };
  const Row rows[] = {
      {"touch", "unmapped\n"},   // a touch after munmap
      {"store", "read-only\n"},  // a store into a read-only file mapping
  };
  TempDir dir;
  write_file(dir / "pages.bin", std::string(4196, 'A'));
  for (const Row& row : rows) {
    RunResult r = run_ozrun({OZ_MMAP_PROGRAM, row.mode}, {"", dir.path()});
    EXPECT_EQ(r.status, 128 + 11) << row.mode << ": " << r.out << r.err;
    EXPECT_EQ(r.out, row.out) << row.mode;
    EXPECT_NE(r.err.find("killed by signal 11"), std::string::npos) << row.mode << ": " << r.err;
  }
}

TEST(ozrunServices, RootConfinesEveryPath) {
  TempDir top;
  std::string root = top / "root";
  std::filesystem::create_directories(root + "/sub");
  write_file(top / "outside.txt", "secret");
  write_file(root + "/inside.txt", "inside");
  std::filesystem::create_symlink("../outside.txt", root + "/link_out");
  std::filesystem::create_symlink(top / "outside.txt", root + "/abs_link");
  std::filesystem::create_symlink("/inside.txt", root + "/in_link");
  std::filesystem::create_symlink("../..", root + "/dir_up");

  RunResult r = run_ozrun({"--root", root, OZ_ROOT_PROGRAM});
  expect_program_passed(r);

  EXPECT_EQ(list_dir(top.path()), (Names{"outside.txt", "root"}))
      << "something was made outside the root";
  EXPECT_EQ(read_file(top / "outside.txt"), "secret");
  EXPECT_EQ(list_dir(root), (Names{"abs_link", "dir_up", "escaped_d", "escaped_f", "escaped_s",
                                   "escaped_w", "in_link", "inside.txt", "outside.txt", "sub"}));
  EXPECT_EQ(read_file(root + "/escaped_w"), "w");
  EXPECT_EQ(read_file(root + "/escaped_s"), "s");
  EXPECT_TRUE(S_ISDIR(mode_of(root + "/escaped_d")));
  EXPECT_TRUE(S_ISFIFO(mode_of(root + "/escaped_f")));
  EXPECT_EQ(read_file(root + "/outside.txt"), "");
  // writefile followed the link inside the root and left the link itself.
  EXPECT_TRUE(S_ISLNK(mode_of(root + "/abs_link")));
}

TEST(ozrunServices, LinuxNumbersAreOzmosServicesWhateverTheEntry) {
  TempDir dir;
  if (on_kvm()) {
    // No vDSO, and no entry but int 0x80: only the numbers are tried.
    RunResult r = run_ozrun({OZ_LINUX_PROGRAM, "numbers", "kvm"}, {"", dir.path()});
    expect_program_passed(r);
    EXPECT_EQ(r.out.find("LEAK"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("skip: no vDSO entry\n"), std::string::npos) << r.out;
    EXPECT_EQ(list_dir(dir.path()), Names{}) << "a Linux call reached the host";
    return;
  }
  RunResult r = run_ozrun({OZ_LINUX_PROGRAM, "numbers"}, {"", dir.path()});
  expect_program_passed(r);
  EXPECT_EQ(r.out.find("LEAK"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("skip:"), std::string::npos) << "no vDSO: the fast entries went untested";
  EXPECT_NE(r.out.find("vdso\n"), std::string::npos);
  EXPECT_NE(r.out.find("raw\n"), std::string::npos);
  EXPECT_EQ(read_file(dir / "raw.txt"), "fast entry");
  EXPECT_EQ(list_dir(dir.path()), (Names{"raw.txt"})) << "a Linux call reached the host";
}

TEST(ozrunServices, SixtyFourBitSyscallEndsTheProgram) {
  if (on_kvm()) {
    // No 64-bit segment is open to the program: its far jump faults. The
    // processor says #GP (SIGSEGV); a KVM that emulates 32-bit code may
    // answer #UD (SIGILL) instead.
    RunResult r = run_ozrun({OZ_LINUX_PROGRAM, "syscall64"});
    EXPECT_TRUE(r.status == 128 + SIGSEGV || r.status == 128 + SIGILL) << r.status << r.err;
    EXPECT_EQ(r.out, "") << "nothing runs in 64-bit code";
    EXPECT_NE(r.err.find("oz_linux: killed by signal"), std::string::npos) << r.err;
    return;
  }
  RunResult r = run_ozrun({OZ_LINUX_PROGRAM, "syscall64"});
  EXPECT_EQ(r.status, 128 + 31) << r.err;  // 128 + SIGSYS
  EXPECT_EQ(r.out, "64\n")
      << "int 0x80 from 64-bit code is an i386 call; nothing may run after `syscall`";
  EXPECT_NE(r.err.find("oz_linux: made a 64-bit system call (number 231)"), std::string::npos)
      << r.err;
}
