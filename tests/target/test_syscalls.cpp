// The system-call wrappers: the registers each one loads, the guards that
// refuse without trapping, length clamping, and results passed through.
#include <fcntl.h>
#include <unistd.h>

#include "harness.h"
#include "scripted_kernel.h"

namespace {

// Large enough for the 77 bytes a scripted read or write moves.
char g_buf[256];
// The lambdas in the tables below capture nothing, so what they pass must have static storage like
// this vector. Its address is what the spawn rows expect in a register or record word.
char* const g_argv[2] = {g_buf, nullptr};

// Gives an address as the 32-bit word a register would hold. Rows such as w("a") also need the
// literal inside the lambda to share that address, so both must be spelled alike and be merged by
// the compiler.
uint32_t w(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// One wrapper call and the single trap it must make.
struct TrapCase {
  const char* name;
  // A plain function pointer, so the lambdas must stay captureless; wider or pointer results are
  // cast down to 32 bits.
  int32_t (*call)();
  uint32_t nr;
  // Number of registers compared. Two-argument calls such as dup2 and munmap are expected with 3
  // here and a zero third register.
  uint32_t argc;
  // Entries a row leaves out are zero, and those from argc onward are not looked at.
  uint32_t reg[6];
};

// Runs each row against one scripted answer and compares the recorded trap with the row. Some
// expected values are derived: sleep(2) becomes 2000000 microseconds, fd_set_inherit(5) becomes 1,
// and an lseek offset of -5 is 0xFFFFFFFB. The mode given to open or creat shows up in no
// register: O_WRONLY | O_CREAT with 0777 expects 0x41 in both the second and third, while the
// truncating rows expect 0 in the third.
void wrappers_load_the_stated_registers() {
  // Built at run time: the expected registers hold addresses.
  // clang-format off
  const TrapCase traps[] = {
      {"write clamps", [] { return (int32_t)write(1, g_buf, (size_t)-1); }, 1, 3, {1, w(g_buf), 0x7FFFFFFF}},
      {"write exact", [] { return (int32_t)write(7, g_buf, 0x7FFFFFFF); }, 1, 3, {7, w(g_buf), 0x7FFFFFFF}},
      {"write 2^31", [] { return (int32_t)write(1, g_buf, 0x80000000u); }, 1, 3, {1, w(g_buf), 0x7FFFFFFF}},
      {"read", [] { return (int32_t)read(3, g_buf, 10); }, 3, 3, {3, w(g_buf), 10}},
      {"open read-only", [] { return open("a", O_RDONLY, 0777); }, 4, 3, {w("a"), 0, 0}},
      {"open create", [] { return open("a", O_WRONLY | O_CREAT, 0777); }, 4, 3, {w("a"), 0x41, 0x41}},
      {"open trunc only", [] { return open("a", O_WRONLY | O_TRUNC); }, 4, 3, {w("a"), 0x201, 0}},
      {"creat", [] { return creat("a", 0644); }, 4, 3, {w("a"), 0x241, 0}},
      {"close", [] { return close(9); }, 5, 1, {9}},
      {"getkey", [] { return getkey(); }, 6, 0, {}},
      {"writefile", [] { return writefile("f", g_buf, 0xFFFFFFFFu); }, 21, 3, {w("f"), w(g_buf), 0x7FFFFFFF}},
      {"usleep", [] { return usleep(1234); }, 22, 1, {1234}},
      {"sleep", [] { return (int32_t)sleep(2); }, 22, 1, {2000000}},
      {"mkdir", [] { return mkdir("d"); }, 49, 1, {w("d")}},
      {"unlink", [] { return unlink("d"); }, 50, 1, {w("d")}},
      {"rmdir", [] { return rmdir("d"); }, 51, 1, {w("d")}},
      {"getcwd", [] { return getcwd(g_buf, 0x90000000u); }, 52, 3, {w(g_buf), 0x7FFFFFFF, 0}},
      {"stream begin", [] { return ozmfs_stream_begin("f"); }, 53, 1, {w("f")}},
      {"stream write", [] { return ozmfs_stream_write(4, g_buf, 5); }, 54, 3, {4, w(g_buf), 5}},
      {"stream end", [] { return ozmfs_stream_end(4); }, 55, 1, {4}},
      {"chdir", [] { return chdir("d"); }, 95, 1, {w("d")}},
      {"mmap", [] { return (int32_t)(intptr_t)mmap(g_buf, 4096, 3, 0x22, -1, 8192); }, 98, 6,
       {w(g_buf), 4096, 3, 0x22, 0xFFFFFFFF, 8192}},
      {"munmap", [] { return munmap(g_buf, 4096); }, 99, 3, {w(g_buf), 4096, 0}},
      {"lseek", [] { return (int32_t)lseek(3, -5, SEEK_END); }, 110, 3, {3, 0xFFFFFFFB, 2}},
      {"pipe", [] { return pipe(reinterpret_cast<int*>(g_buf)); }, 124, 1, {w(g_buf)}},
      {"mkfifo", [] { return mkfifo("p"); }, 125, 1, {w("p")}},
      {"dup", [] { return dup(2); }, 126, 1, {2}},
      {"dup2", [] { return dup2(3, 1); }, 127, 3, {3, 1, 0}},
      {"inherit on", [] { return fd_set_inherit(5); }, 128, 1, {1}},
      {"inherit off", [] { return fd_set_inherit(0); }, 128, 1, {0}},
      {"stdio", [] { return fd_set_stdio(4, 5, 6); }, 129, 3, {4, 5, 6}},
      {"nonblock", [] { return fd_set_nonblock(3, -1); }, 130, 3, {3, 1, 0}},
      {"nonblock off", [] { return fd_set_nonblock(3, 0); }, 130, 3, {3, 0, 0}},
      {"spawn", [] { return spawn("p", g_argv, 1); }, 131, 3, {w("p"), w(g_argv), 1}},
      {"waitpid", [] { return waitpid(12, reinterpret_cast<int*>(g_buf), 1); }, 132, 3, {12, w(g_buf), 1}},
  };
  // clang-format on
  for (const TrapCase& t : traps) {
    harness::context(t.name);
    // A failure result for writefile: a success would have the scripted
    // kernel read all 0x7FFFFFFF bytes it was offered.
    const int32_t answer = t.nr == 21 ? -5 : 77;
    sk::begin();
    // The answer has to be queued before the call, since the wrapper traps inside it.
    sk::push(answer);
    int32_t r = t.call();
    sk::end();
    CHECK_EQ(sk::count(), 1);
    CHECK_EQ(sk::at(0).nr, t.nr);
    CHECK_EQ(sk::at(0).argc, t.argc);
    for (uint32_t i = 0; i < t.argc; ++i) CHECK_UEQ(sk::at(0).reg[i], t.reg[i]);
    // usleep and sleep always answer 0; everything else passes the result on.
    CHECK_EQ(r, t.nr == 22 ? 0 : answer);
  }
  harness::context(nullptr);
}

// Calls the guards refuse: -1 and no trap at all.
void guards_refuse_without_trapping() {
  // Needs no expected values, because every row must give the same outcome: -1 and an empty trap
  // record. For mmap that is the pointer result cast to 32 bits.
  struct Refused {
    const char* name;
    int32_t (*call)();
  };
  // clang-format off
  const Refused cases[] = {
      {"read null", [] { return (int32_t)read(0, nullptr, 10); }},
      {"write null", [] { return (int32_t)write(1, nullptr, 3); }},
      {"open null", [] { return open(nullptr, 0); }},
      {"creat null", [] { return creat(nullptr, 0); }},
      {"access null", [] { return access(nullptr, 0); }},
      {"writefile null path", [] { return writefile(nullptr, g_buf, 1); }},
      {"writefile null data", [] { return writefile("f", nullptr, 1); }},
      {"mkdir", [] { return mkdir(nullptr); }},
      {"unlink", [] { return unlink(nullptr); }},
      {"rmdir", [] { return rmdir(nullptr); }},
      {"chdir", [] { return chdir(nullptr); }},
      {"mkfifo", [] { return mkfifo(nullptr); }},
      {"pipe", [] { return pipe(nullptr); }},
      {"getcwd null", [] { return getcwd(nullptr, 10); }},
      {"getcwd size 0", [] { return getcwd(g_buf, 0); }},
      {"stream begin", [] { return ozmfs_stream_begin(nullptr); }},
      {"stream write", [] { return ozmfs_stream_write(0, nullptr, 1); }},
      {"mmap len 0", [] { return (int32_t)(intptr_t)mmap(nullptr, 0, 0, 0, 0, 0); }},
      {"spawn null", [] { return spawn(nullptr, g_argv, 0); }},
      {"spawn negative", [] { return spawn("p", g_argv, -1); }},
      {"spawn_ex null", [] { return spawn_ex(nullptr, g_argv, 0, 0, 0, 0, 0); }},
      {"spawn_ex negative", [] { return spawn_ex("p", g_argv, -1, 0, 0, 0, 0); }},
  };
  // clang-format on
  for (const Refused& c : cases) {
    harness::context(c.name);
    sk::begin();
    // Nothing is queued for this call; a guard that let it through would show up in the trap count
    // below.
    int32_t r = c.call();
    sk::end();
    CHECK_EQ(r, -1);
    CHECK_EQ(sk::count(), 0);
  }
  harness::context(nullptr);
}

// Filled while the trap is being handled, so the check does not depend on the record outliving the
// spawn_ex call.
uint32_t g_record_copy[7];

// Stands in for the kernel: the first register holds the record's address, and the seven words
// behind it are saved. The 42 returned becomes the trap's result, which spawn_ex must hand back.
int32_t copy_spawn_ex_record(const sk::Call& c, uint32_t) {
  const uint32_t* rec = reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(c.reg[0]));
  for (int i = 0; i < 7; ++i) g_record_copy[i] = rec[i];
  return 42;
}

// The arguments travel in memory, with only the record's address in a register. The words follow
// the argument order, and the last is reduced to 0 or 1, so flags 9 and -1 both arrive as 1.
void spawn_ex_passes_a_seven_word_record() {
  struct Row {
    const char* name;
    int flag;
    uint32_t flag_word;
  };
  const Row rows[] = {{"flag 9", 9, 1}, {"flag -1", -1, 1}, {"flag 0", 0, 0}};
  for (const Row& r : rows) {
    harness::context(r.name);
    sk::begin();
    // A handler replaces the queued answer here because the record must be read during the trap.
    sk::set_handler(copy_spawn_ex_record);
    int32_t got = spawn_ex("prog", g_argv, 1, 10, -20, 30, r.flag);
    sk::end();
    CHECK_EQ(got, 42);
    CHECK_EQ(sk::count(), 1);
    CHECK_EQ(sk::at(0).nr, 150);
    CHECK_EQ(sk::at(0).argc, 1);
    // The -20 must arrive unchanged as its two's complement word, 0xFFFFFFEC.
    const uint32_t want[7] = {w("prog"), w(g_argv), 1, 10, 0xFFFFFFEC, 30, r.flag_word};
    CHECK_BYTES(g_record_copy, sizeof g_record_copy, want, sizeof want);
  }
  harness::context(nullptr);
}

// Shows that access is built from an open with zero flags and a close of the descriptor obtained.
// The mode argument 7 reaches neither the open's flags nor its third register.
void access_opens_and_closes() {
  sk::begin();
  // Answers are used in trap order, so the one for open must be queued first.
  sk::push(5);   // open gives descriptor 5
  sk::push(-9);  // close fails; access does not care
  CHECK_EQ(access("x", 7), 0);
  sk::end();
  CHECK_EQ(sk::count(), 2);
  CHECK_EQ(sk::at(0).nr, 4);
  CHECK_UEQ(sk::at(0).reg[1], 0);
  CHECK_UEQ(sk::at(0).reg[2], 0);
  CHECK_EQ(sk::at(1).nr, 5);
  // The descriptor closed is the one the scripted open returned.
  CHECK_UEQ(sk::at(1).reg[0], 5);

  // When open fails there is nothing to close: one trap, and the kernel's -2 is turned into -1.
  sk::begin();
  sk::push(-2);
  CHECK_EQ(access("missing", 0), -1);
  sk::end();
  CHECK_EQ(sk::count(), 1);
}

// Contrasts two treatments of kernel errors: mmap passes the value on as it is, so -12 stays -12
// and is not folded into -1, while usleep and sleep hide a failure behind 0.
void mmap_and_sleep_results() {
  struct Row {
    int32_t kernel;
    int32_t want;
  };
  const Row mmap_rows[] = {{-1, -1}, {-12, -12}, {0x10000000, 0x10000000}};
  for (const Row& r : mmap_rows) {
    sk::begin();
    sk::push(r.kernel);
    int32_t got = (int32_t)(intptr_t)mmap(nullptr, 4096, 0, 0, 0, 0);
    sk::end();
    CHECK_EQ(got, r.want);
  }
  sk::begin();
  // One failure for each of the two calls below.
  sk::push(-22);
  sk::push(-22);
  CHECK_EQ(usleep(5), 0);
  CHECK_EQ((int32_t)sleep(5), 0);
  sk::end();
}

}  // namespace

// Each test opens and closes its own scripted sessions. finish() has to come last, since its
// result becomes the exit status.
int main() {
  wrappers_load_the_stated_registers();
  guards_refuse_without_trapping();
  spawn_ex_passes_a_seven_word_record();
  access_opens_and_closes();
  mmap_and_sleep_results();
  return harness::finish();
}
