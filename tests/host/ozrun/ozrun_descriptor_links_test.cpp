// writefile and the ozmfs streams on the kernel's own descriptor links
// (/dev/stdout, /dev/fd/N, /proc/self/fd/N): the bytes go where a native
// open of the link would put them, into the pipe or the very file (same
// inode, even a deleted one) that the descriptor stands for, and no file
// named after the link's text appears. Under --root the links resolve inside
// the root, which has none of them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ozrun_harness.h"

using namespace ozrun_test;
using Names = std::vector<std::string>;

namespace {

const std::string ACTIONS = OZ_ACTIONS_PROGRAM;

// Runs ozrun with `args` in `cwd`, its standard output on `out_fd`: its
// exit status.
int run_with_output(const std::vector<std::string>& args, int out_fd, const std::string& cwd) {
  std::vector<std::string> argv{OZRUN_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, 0) < 0 || dup2(out_fd, 1) < 0 || chdir(cwd.c_str()) != 0) _exit(200);
    execv(pointers[0], pointers.data());
    _exit(201);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The results of every call of `service` in the trace, in order.
std::vector<long long> results_of(const std::string& trace_file, const std::string& service) {
  std::vector<long long> results;
  for (const Json& line : parse_trace_lines(read_file(trace_file))) {
    const Json* name = line.get("name");
    const Json* ret = line.get("ret");
    if (name && ret && name->text == service) results.push_back(ret->number_value);
  }
  return results;
}

// The result of the call that opened the output.
long long opening_result(const std::string& trace_file, bool by_stream) {
  std::vector<long long> results =
      results_of(trace_file, by_stream ? "ozmfs_stream_begin" : "writefile");
  EXPECT_EQ(results.size(), 1u);
  return results.empty() ? 1 : results[0];
}

std::string bytes_at(int fd) {
  char buffer[64];
  ssize_t n = pread(fd, buffer, sizeof buffer, 0);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
}

enum class Output { PIPE, FILE, DELETED_FILE };

struct StandardLinkCase {
  const char* name;
  const char* path;
  Output output;
  bool confined;
  long long result;  // of writefile and of ozmfs_stream_begin
};

const StandardLinkCase STANDARD_CASES[] = {
    {"/dev/stdout into a pipe", "/dev/stdout", Output::PIPE, false, 0},
    {"/dev/fd/1 into a pipe", "/dev/fd/1", Output::PIPE, false, 0},
    {"/dev/stdout into a redirected file", "/dev/stdout", Output::FILE, false, 0},
    {"/proc/self/fd/1 into a redirected file", "/proc/self/fd/1", Output::FILE, false, 0},
    {"/dev/stdout into a deleted file", "/dev/stdout", Output::DELETED_FILE, false, 0},
    {"/dev/stdout under --root, into a pipe", "/dev/stdout", Output::PIPE, true, -2},
    {"/proc/self/fd/1 under --root, into a file", "/proc/self/fd/1", Output::FILE, true, -2},
};

void check_standard_link(const StandardLinkCase& c, bool by_stream) {
  SCOPED_TRACE(std::string(c.name) + (by_stream ? ", stream" : ", writefile"));
  TempDir cwd, outside;
  std::string trace = outside / "trace";
  Names args{"--trace", trace};
  if (c.confined) args.insert(args.end(), {"--root", cwd.path()});
  args.push_back(ACTIONS);
  if (by_stream)
    args.insert(args.end(), {"stream", c.path, "DA", "TA"});
  else
    args.insert(args.end(), {"writefile", c.path, "DATA"});

  int out = -1, pipe_read = -1;
  struct stat before {};
  if (c.output == Output::PIPE) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    pipe_read = ends[0];
    out = ends[1];
  } else {
    std::string file = outside / "out.txt";
    out = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(out, 0);
    if (c.output == Output::DELETED_FILE) {
      ASSERT_EQ(unlink(file.c_str()), 0);
    }
    ASSERT_EQ(fstat(out, &before), 0);
  }
  int status = run_with_output(args, out, cwd.path());
  std::string expected = c.result == 0 ? "DATA" : "";
  EXPECT_EQ(opening_result(trace, by_stream), c.result);
  EXPECT_EQ(status, c.result == 0 ? 0 : by_stream ? 2 : 1);
  if (c.output == Output::PIPE) {
    close(out);
    char buffer[64];
    ssize_t n = read(pipe_read, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), expected);
    close(pipe_read);
  } else {
    EXPECT_EQ(bytes_at(out), expected);
    struct stat now {};
    if (c.output == Output::FILE) {
      // The shell's file itself, not a new one put at its name.
      ASSERT_EQ(stat((outside / "out.txt").c_str(), &now), 0);
      EXPECT_EQ(now.st_ino, before.st_ino);
    }
    close(out);
  }
  EXPECT_EQ(list_dir(cwd.path()), Names{});
  Names left_outside = c.output == Output::FILE ? Names{"out.txt", "trace"} : Names{"trace"};
  EXPECT_EQ(list_dir(outside.path()), left_outside);
}

TEST(ozrunDescriptorLinks, StandardOutputLinksWriteWhereTheDescriptorLeads) {
  for (const StandardLinkCase& c : STANDARD_CASES)
    for (bool by_stream : {false, true}) check_standard_link(c, by_stream);
}

// The program's own descriptor N, not ozrun's: with --trace, ozrun's host
// descriptor of the same number is the trace file.
TEST(ozrunDescriptorLinks, ADescriptorOfTheProgramIsWrittenThroughItsLink) {
  struct Row {
    const char* prefix;
    bool confined;
    long long result;
  };
  const Row rows[] = {
      {"/dev/fd/", false, 0},
      {"/proc/self/fd/", false, 0},
      {"/dev/fd/", true, -2},
  };
  for (const Row& row : rows) {
    for (const char* kind : {"writefile", "stream", "open"}) {
      SCOPED_TRACE(std::string(row.prefix) + "N, " + kind + (row.confined ? ", --root" : ""));
      TempDir cwd, outside;
      std::string trace = outside / "trace";
      Names args{"--trace", trace};
      if (row.confined) args.insert(args.end(), {"--root", cwd.path()});
      args.insert(args.end(), {ACTIONS, "via-fd", "opened.txt", row.prefix, kind, "DATA"});
      RunResult r = run_ozrun(args, {"", cwd.path()});
      std::string service = kind == std::string("stream") ? "ozmfs_stream_begin" : kind;
      std::vector<long long> opens = results_of(trace, "open");
      ASSERT_FALSE(opens.empty());
      EXPECT_EQ(opens[0], 3);  // the program's descriptor N
      std::vector<long long> results = results_of(trace, service);
      ASSERT_FALSE(results.empty());
      long long link_result = results.back();
      if (service == "open" && link_result > 0) link_result = 0;  // a new descriptor
      EXPECT_EQ(link_result, row.result);
      EXPECT_EQ(r.status, row.result == 0 ? 0 : service == "ozmfs_stream_begin" ? 2 : 1) << r.err;
      EXPECT_EQ(read_file(cwd / "opened.txt"), row.result == 0 ? "DATA" : "");
      EXPECT_EQ(list_dir(cwd.path()), Names{"opened.txt"});
    }
  }
}

}  // namespace
