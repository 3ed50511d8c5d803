// C++ programs as a user writes them, built with ozmos-c++ at -O0 and -O2
// and run under ozrun: new and delete in their forms, virtual destructors,
// placement new, the freestanding library headers, function-local statics;
// what happens when the heap runs out; and the refusal of global
// constructors and destructors, which names the objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "shell.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using toolchain_test::q;
using toolchain_test::sh;
using toolchain_test::stage;

struct Program {
  const char* name;
  const char* source;
  const char* out;
  int status;
};

const Program PROGRAMS[] = {
    {"objects_and_arrays", R"(#include <cstdio>
struct Noisy {
  int id;
  Noisy() : id(0) { std::printf("+"); }
  explicit Noisy(int i) : id(i) { std::printf("+%d", i); }
  ~Noisy() { std::printf("-%d", id); }
};
int main() {
  Noisy* one = new Noisy(7);
  delete one;
  Noisy* many = new Noisy[3];
  for (int i = 0; i < 3; ++i) many[i].id = i + 1;
  delete[] many;
  int* numbers = new int[4]{1, 2, 3, 4};
  int sum = 0;
  for (int i = 0; i < 4; ++i) sum += numbers[i];
  delete[] numbers;
  std::printf(" sum %d\n", sum);
  return 0;
}
)",
     "+7-7+++-3-2-1 sum 10\n", 0},

    {"virtual_destructors", R"(#include <cstdio>
struct Shape {
  virtual ~Shape() { std::printf("~Shape "); }
  virtual int sides() const = 0;
};
struct Polygon : Shape {
  ~Polygon() override { std::printf("~Polygon "); }
};
struct Square final : Polygon {
  int size;
  explicit Square(int s) : size(s) {}
  ~Square() override { std::printf("~Square(%d) ", size); }
  int sides() const override { return 4; }
};
struct Triangle : Shape {
  ~Triangle() override { std::printf("~Triangle "); }
  int sides() const override { return 3; }
};
int main() {
  Shape* shapes[] = {new Square(2), new Triangle};
  int total = 0;
  for (Shape* s : shapes) total += s->sides();
  for (Shape* s : shapes) delete s;
  std::printf("sides %d\n", total);
  return 0;
}
)",
     "~Square(2) ~Polygon ~Shape ~Triangle ~Shape sides 7\n", 0},

    {"placement_and_aligned_new", R"(#include <cstdint>
#include <cstdio>
#include <new>
struct Point {
  int x, y;
  Point(int a, int b) : x(a), y(b) {}
  ~Point() { std::printf("~Point(%d,%d) ", x, y); }
};
struct alignas(16) Block { char bytes[20]; };
int main() {
  alignas(Point) unsigned char room[sizeof(Point)];
  Point* p = new (room) Point(3, 4);
  std::printf("at room %d, x+y %d ", static_cast<void*>(p) == room, p->x + p->y);
  p->~Point();
  int misaligned = 0;
  for (int i = 0; i < 5; ++i) {
    Block* b = new Block;
    misaligned += reinterpret_cast<std::uintptr_t>(b) % 16 != 0;
    delete b;
  }
  char* none = new (std::nothrow) char[2000000];
  std::printf("misaligned %d, nothrow null %d\n", misaligned, none == nullptr);
  return 0;
}
)",
     "at room 1, x+y 7 ~Point(3,4) misaligned 0, nothrow null 1\n", 0},

    {"library_headers", R"(#include <array>
#include <bit>
#include <climits>
#include <compare>
#include <concepts>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <type_traits>
#include <utility>
static_assert(sizeof(long) == 4 && sizeof(void*) == 4 && sizeof(std::size_t) == 4);
static_assert(std::numeric_limits<long double>::digits == 64);
static_assert(std::numeric_limits<int>::max() == INT_MAX);
static_assert(std::is_same_v<std::uint32_t, unsigned int>);
static_assert(std::is_trivially_copyable_v<std::array<int, 3>>);
template <std::integral T> constexpr T twice(T x) { return x * 2; }
int total(std::initializer_list<int> list) {
  int t = 0;
  for (int v : list) t += v;
  return t;
}
int add_all(int n, ...) {
  va_list args;
  va_start(args, n);
  int t = 0;
  for (int i = 0; i < n; ++i) t += va_arg(args, int);
  va_end(args);
  return t;
}
int main() {
  std::array<int, 4> a{4, 1, 3, 2};
  std::pair<int, int> pr{1, 2};
  std::swap(pr.first, pr.second);
  bool less = (a[1] <=> a[0]) < 0;
  std::printf("%u %d %d %d %d %d %d %u %d %d\n", static_cast<unsigned>(a.size()), a[0] + a[3],
              pr.first, less, twice(21), total({1, 2, 3}), add_all(3, 10, 20, 30),
              static_cast<unsigned>(std::strlen("abc")), std::bit_width(8u), std::atoi("-12"));
  return 0;
}
)",
     "4 6 2 1 42 6 60 3 4 -12\n", 0},

    // A function-local static's destructor would run after main: it links,
    // and never runs.
    {"function_local_static", R"(#include <cstdio>
struct Registry {
  int entries;
  Registry() : entries(100) { std::printf("built "); }
  ~Registry() { std::printf("destroyed\n"); }
};
Registry& registry() {
  static Registry s_registry;
  return s_registry;
}
int next_ticket() {
  static int s_next = 0;
  return ++s_next;
}
int main() {
  registry().entries += 1;
  registry().entries += 1;
  next_ticket();
  next_ticket();
  std::printf("entries %d ticket %d\n", registry().entries, next_ticket());
  return 0;
}
)",
     "built entries 102 ticket 3\n", 0},

    // Every <bit> count on each width, on values the compiler cannot fold,
    // and the builtins that 80386 code takes from the runtime's helpers.
    {"bit_counts", R"(#include <bit>
#include <cstdint>
#include <cstdio>
volatile std::uint8_t g_u8 = 0x90;
volatile std::uint16_t g_u16 = 0x0F00;
volatile std::uint32_t g_u32 = 0x00F00000;
volatile std::uint64_t g_u64 = 0x0000F00000000000;
volatile std::uint64_t g_one_bit = 0x100000000;
volatile long long g_negative = -5;
int main() {
  std::uint8_t a = g_u8;
  std::uint16_t b = g_u16;
  std::uint32_t c = g_u32;
  std::uint64_t d = g_u64, e = g_one_bit;
  std::printf("popcount %d %d %d %d\n", std::popcount(a), std::popcount(b), std::popcount(c),
              std::popcount(d));
  std::printf("countr_zero %d %d %d %d\n", std::countr_zero(a), std::countr_zero(b),
              std::countr_zero(c), std::countr_zero(d));
  std::printf("countl_zero %d %d %d %d\n", std::countl_zero(a), std::countl_zero(b),
              std::countl_zero(c), std::countl_zero(d));
  std::printf("ones %d %d %d %d\n", std::countr_one(~d), std::countl_one(~d),
              std::countr_one(static_cast<std::uint32_t>(~c)), std::countr_one(d));
  std::printf("single %d %d %d\n", std::has_single_bit(c), std::has_single_bit(e),
              std::has_single_bit(a));
  std::printf("width %d floor %llx ceil %llx\n", static_cast<int>(std::bit_width(d)),
              static_cast<unsigned long long>(std::bit_floor(d)),
              static_cast<unsigned long long>(std::bit_ceil(d)));
  std::printf("rotl %x rotr %llx\n", std::rotl(c, 12),
              static_cast<unsigned long long>(std::rotr(d, 48)));
  std::printf("ffs %d %d clrsb %d %d popcount %d\n", __builtin_ffsll(e), __builtin_ffsll(0 * e),
              __builtin_clrsbll(g_negative), __builtin_clrsb(static_cast<int>(g_negative)),
              __builtin_popcountll(~e));
  std::printf("bswap %x %llx\n", __builtin_bswap32(c),
              static_cast<unsigned long long>(__builtin_bswap64(d)));
  return 0;
}
)",
     "popcount 2 4 4 4\n"
     "countr_zero 4 8 20 44\n"
     "countl_zero 0 4 8 16\n"
     "ones 44 16 20 0\n"
     "single 0 1 0\n"
     "width 48 floor 800000000000 ceil 1000000000000\n"
     "rotl f rotr f000000000000000\n"
     "ffs 33 0 clrsb 60 28 popcount 63\n"
     "bswap f000 f00000\n",
     0},

    // A pure virtual function called from the abstract base's constructor,
    // through a member, so the compiler cannot see the call is an error.
    {"pure_virtual_call", R"(#include <cstdio>
struct Base {
  Base() { describe(); }
  void describe() { std::printf("base "); kind(); }
  virtual void kind() = 0;
};
struct Derived : Base { void kind() override { std::printf("derived\n"); } };
int main() {
  Derived d;
  d.kind();
  return 0;
}
)",
     "base pure virtual function called\n", 1},

    // A new that the 1 MiB heap cannot serve ends the program with one line
    // and status 1; what was printed before stays.
    // (The blocks are kept where the optimiser cannot see them unused, or it
    // may leave out the allocations altogether, as C++ allows.)
    {"allocation_failure", R"(#include <cstdio>
char* volatile g_kept;
int main() {
  g_kept = new char[600000];
  std::printf("first\n");
  g_kept = new char[600000];
  std::printf("unreached\n");
  return 0;
}
)",
     "first\nout of memory: new of 600000 bytes does not fit in the heap (600008 of 1048576 bytes "
     "used)\n",
     1},

    {"allocation_failure_of_objects", R"(struct Big { char bytes[400000]; Big() { bytes[0] = 1; } };
Big* volatile g_kept;
int main() {
  g_kept = new Big[3];
  return 0;
}
)",
     "out of memory: new of 1200000 bytes does not fit in the heap (0 of 1048576 bytes used)\n", 1},
};

class CxxPrograms : public ::testing::Test {
 protected:
  host_test::TempDir scratch{"ozmos-cxx"};
  const std::filesystem::path dir = scratch.path();
};

TEST_F(CxxPrograms, BuildAndRunAtEachOptimisationLevel) {
  for (const Program& p : PROGRAMS) {
    host_test::write_file(dir / (std::string(p.name) + ".cpp"), p.source);
    for (const char* level : {"-O0", "-O2"}) {
      SCOPED_TRACE(std::string(p.name) + " " + level);
      const std::filesystem::path exe = dir / (std::string(p.name) + level);
      host_test::RunResult built = sh(q(stage / "bin/ozmos-c++") + " " + level + " -Wall " +
                                          q(dir / (std::string(p.name) + ".cpp")) + " -o " + q(exe),
                                      true);
      ASSERT_EQ(built.status, 0) << built.out;
      EXPECT_EQ(built.out, "");  // no warning from the headers either
      host_test::RunResult run = sh(q(stage / "bin/ozrun") + " " + q(exe));
      EXPECT_EQ(run.out, p.out);
      EXPECT_EQ(run.status, p.status);
    }
  }
}

// The objects a refusal names, from its "global KIND for 'NAME'" lines: each
// as "SOURCE: NAME" (NAME alone for a line without a source), sorted. A line
// that names no object is kept whole.
std::vector<std::string> named_with_sources(const std::string& out, const std::string& wrapper,
                                            const std::string& kind) {
  std::vector<std::string> names;
  std::istringstream lines(out);
  const std::string lead = wrapper + ": ", marker = "global " + kind + " for ";
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(marker);
    if (line.rfind(lead, 0) != 0 || at == std::string::npos) continue;
    const size_t name_at = at + marker.size();
    if (line.size() < name_at + 2 || line[name_at] != '\'' || line.back() != '\'')
      names.push_back(line);
    else
      names.push_back(line.substr(lead.size(), at - lead.size()) +
                      line.substr(name_at + 1, line.size() - name_at - 2));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The same for a refusal whose names all come from `source` ("" for none):
// the names alone, and any line from another source as it is.
std::vector<std::string> named(const std::string& out, const std::string& wrapper,
                               const std::string& source, const std::string& kind) {
  const std::string where = source.empty() ? "" : source + ": ";
  std::vector<std::string> names;
  for (const std::string& n : named_with_sources(out, wrapper, kind))
    names.push_back(n.rfind(where, 0) == 0 ? n.substr(where.size()) : n);
  std::sort(names.begin(), names.end());
  return names;
}

// Nothing runs before main, nor after it: a program whose objects need
// constructing or destroying is refused at link time, and the refusal names
// exactly the objects that need it, with their source file, at each
// optimisation level, whether built in one step, from objects or from
// standard input: a destruction names an object whose type has a
// destructor, never another object its destructor or the file's start-up
// code touches. Objects that need neither link.
TEST_F(CxxPrograms, GlobalConstructorsAndDestructorsAreRefusedByName) {
  struct Source {
    const char* file;
    const char* text;
    std::vector<std::string> constructed;  // sorted
    std::vector<std::string> destroyed;    // sorted
  };
  const Source sources[] = {
      {"registry.cpp",
       R"(struct Counter { int n; Counter() : n(5) {} };
Counter g_counter;
static Counter s_spare;
namespace app { int computed(); int g_start = computed(); }
int app::computed() { return s_spare.n; }
constexpr int g_fine = 3;  // constant: needs nothing at start-up
int main() { return g_counter.n + app::g_start + g_fine; }
)",
       {"app::g_start", "g_counter", "s_spare"},
       {}},
      // Constant initialisers, but destructors that would run after main.
      {"loggers.cpp",
       R"(#include <cstdio>
struct Logger {
  int id;
  constexpr explicit Logger(int i) : id(i) {}
  ~Logger() { std::printf("closing %d\n", id); }
};
struct Plain { int id; constexpr explicit Plain(int i) : id(i) {} };
Logger g_logger(1);
static Logger s_spare(2);
namespace app { Logger g_log(3); }
constexpr Plain g_fine(4);  // trivially destroyed: needs nothing at exit
int main() { return g_logger.id + s_spare.id + app::g_log.id + g_fine.id; }
)",
       {},
       {"app::g_log", "g_logger", "s_spare"}},
      // A destructor that never uses its object, defined after an object
      // without one: gcc names its exit function after that other object.
      {"counter_first.cpp",
       R"(#include <cstdio>
struct Counter { int n; };
struct Logger { ~Logger() { std::puts("closing"); } };
Counter g_counter{3};
Logger g_logger;
int main() { return g_counter.n; }
)",
       {},
       {"g_logger"}},
      // Every way an object comes to be destroyed: an array, a member's
      // destructor, a template, internal linkage, with a constructor too, a
      // one-letter name (which a demangler reads as a type); destructors
      // and a constructor that touch another global.
      {"kinds.cpp",
       R"(#include <cstdio>
int g_closed;
struct Logger { int id; ~Logger() { std::printf("closing %d\n", id); ++g_closed; } };
struct Holder { Logger inner; int spare; };
template <typename T> struct Box { T value; ~Box() { std::puts("box"); } };
namespace { struct Quiet { ~Quiet() { ++g_closed; } }; Quiet s_quiet; }
struct Both { int v; Both() : v(g_closed) {} ~Both() { std::puts("both"); } };
Logger g_loggers[3];
Holder g_holder;
Box<int> g_box;
Both g_both;
Logger c;
int main() { return g_loggers[1].id + g_holder.spare + g_box.value + g_both.v + c.id; }
)",
       {"g_both"},
       {"(anonymous namespace)::s_quiet", "c", "g_both", "g_box", "g_holder", "g_loggers"}},
  };
  const std::string cd = "cd " + q(dir) + " && ";
  const std::string cxx = q(stage / "bin/ozmos-c++");
  struct Build {
    std::string command;
    std::string source;  // the name the refusal gives the source
  };
  for (const Source& src : sources) {
    host_test::write_file(dir / src.file, src.text);
    const std::string file = src.file;
    for (const Build& build :
         {Build{cxx + " -O0 " + file + " -o prog", file},
          Build{cxx + " -O1 " + file + " -o prog", file},
          Build{cxx + " -O2 " + file + " -o prog", file},
          Build{cxx + " -O3 " + file + " -o prog", file},
          Build{cxx + " -Os " + file + " -o prog", file},
          Build{cxx + " -c " + file + " -o part.o && " + cxx + " part.o -o prog", file},
          Build{"cat " + file + " | " + cxx + " -O2 -x c++ - -o prog", "<stdin>"}}) {
      SCOPED_TRACE(build.command);
      host_test::RunResult r = sh(cd + build.command, true);
      EXPECT_NE(r.status, 0);
      EXPECT_EQ(named(r.out, "ozmos-c++", build.source, "constructor"), src.constructed) << r.out;
      EXPECT_EQ(named(r.out, "ozmos-c++", build.source, "destructor"), src.destroyed) << r.out;
      EXPECT_EQ(r.out.find("ozmos-c++: nothing runs before main") != std::string::npos,
                !src.constructed.empty())
          << r.out;
      EXPECT_EQ(r.out.find("ozmos-c++: nothing runs after main") != std::string::npos,
                !src.destroyed.empty())
          << r.out;
      EXPECT_FALSE(std::filesystem::exists(dir / "prog"));
    }
  }
}

// Several sources in one link, each with gcc's per-file functions of the same
// names: every object is named with its own source.
TEST_F(CxxPrograms, ObjectsOfSeveralSourcesAreNamedWithTheirOwnSource) {
  host_test::write_file(dir / "first.cpp", R"(#include <cstdio>
struct Logger { ~Logger() { std::puts("first"); } };
Logger g_first;
int second();
int main() { return second(); }
)");
  host_test::write_file(dir / "second.cpp", R"(#include <cstdio>
struct Meter { int n; Meter(); ~Meter() { std::puts("second"); } };
Meter::Meter() : n(2) {}
Meter g_meter;
static Meter s_meter;
int second() { return g_meter.n + s_meter.n; }
)");
  const std::string cxx = q(stage / "bin/ozmos-c++");
  for (const std::string& build :
       {cxx + " -O0 first.cpp second.cpp -o prog", cxx + " -O2 first.cpp second.cpp -o prog",
        cxx + " -c first.cpp && " + cxx + " -c second.cpp && " + cxx +
            " second.o first.o -o prog"}) {
    SCOPED_TRACE(build);
    host_test::RunResult r = sh("cd " + q(dir) + " && " + build, true);
    EXPECT_NE(r.status, 0);
    using Names = std::vector<std::string>;
    EXPECT_EQ(named_with_sources(r.out, "ozmos-c++", "destructor"),
              (Names{"first.cpp: g_first", "second.cpp: g_meter", "second.cpp: s_meter"}))
        << r.out;
    EXPECT_EQ(named_with_sources(r.out, "ozmos-c++", "constructor"),
              (Names{"second.cpp: g_meter", "second.cpp: s_meter"}))
        << r.out;
  }
}

// Functions marked constructor or destructor are named themselves, not
// what they touch (with their source where they have internal linkage).
TEST_F(CxxPrograms, MarkedStartUpAndExitFunctionsAreNamed) {
  host_test::write_file(dir / "hooks.c", R"(int g_ready;
static void setup(void) __attribute__((constructor));
static void setup(void) { g_ready = 1; }
__attribute__((destructor)) void teardown(void) { g_ready = 0; }
int main(void) { return g_ready; }
)");
  for (const char* level : {"-O0", "-O2"}) {
    SCOPED_TRACE(level);
    host_test::RunResult r =
        sh("cd " + q(dir) + " && " + q(stage / "bin/ozmos-cc") + " " + level + " hooks.c -o prog",
           true);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(named(r.out, "ozmos-cc", "hooks.c", "constructor"), std::vector<std::string>{"setup"})
        << r.out;
    EXPECT_EQ(named(r.out, "ozmos-cc", "", "destructor"), std::vector<std::string>{"teardown"})
        << r.out;
  }
}

// A prebuilt optimised object whose destructors were inlined cannot show
// which object they destroy: the refusal says so and how to have it
// named, and names no other object.
TEST_F(CxxPrograms, InlinedDestructorsOfAPrebuiltObjectAreNotGuessed) {
  host_test::write_file(dir / "logger.cpp", R"(#include <cstdio>
int g_closed;
struct Logger { ~Logger() { std::puts("closing"); ++g_closed; } };
Logger g_logger;
int main() { return 0; }
)");
  const std::string cxx = q(stage / "bin/ozmos-c++");
  host_test::RunResult r = sh(
      "cd " + q(dir) + " && " + cxx + " -O2 -c logger.cpp && " + cxx + " logger.o -o prog", true);
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(named(r.out, "ozmos-c++", "logger.cpp", "destructor"),
            std::vector<std::string>{
                "ozmos-c++: logger.cpp: global destructor for an object its inlined destructor "
                "does not show (compile logger.cpp with -fno-inline to have it named)"})
      << r.out;
  EXPECT_EQ(r.out.find("g_closed"), std::string::npos) << r.out;
}

}  // namespace
