/* Descriptors, files, directories, writefile, streams, getkey and the
 * services ozrun does not offer. Runs in an empty directory with "K" on
 * standard input; the host test then checks what it left on disk. */
#include "oz_test.h"

/* Turns a pointer into the 32-bit register value a step carries. It relies on pointers being 32
   bits wide, which also lets the address stand in a static initialiser. */
#define S(text) ((uint32_t)(text))
/* One scratch buffer serves all the reading steps, so its contents last only until the next step
   that fills it. */
#define BUF ((uint32_t)g_buf)

/* Slots: */
enum { FD_A, FD_B, FD_C, STREAM_A, STREAM_B, CWD_LEN, SAVED };

/* Kept apart from g_buf because later steps read into that one, while main still needs this text
   after the whole table has run. */
static char g_cwd[256] __attribute__((section(".data")));
/* The read end and the write end as two little-endian 32-bit integers. Most of the bytes are zero,
   so the pipe step gives the length 8 explicitly. The pipe steps after it use 3 and 4 as plain
   numbers, which holds only while no other descriptor above 2 is open. */
static const char PIPE_ENDS[8] = {3, 0, 0, 0, 4, 0, 0, 0};

/* The steps run as one sequence and lean on each other: a descriptor left open shifts every later
   expected 3. The fifth value is one more than the slot that keeps the result, so that 0 can mean
   none, and SLOT reads it back. File offsets carry over as well: of the 11 bytes in f.txt, 5 and
   then 6 are read, seeking to -5 from the end gives 6, reading "wo" moves to 8, and "rld" through
   the duplicate moves to 11, which descriptor 20 then reports. */
static const struct OzStep STEPS[] = {
    {"write stdout", OZ_WRITE, {1, S("out\n"), 4}, 4},
    {"write stderr", OZ_WRITE, {2, S("err\n"), 4}, 4},
    /* Descriptors are the lowest free, from 3; EDX holds flags, not a mode. */
    {"open create", OZ_OPEN, {S("f.txt"), 0x241, 0x241}, 3, 1 + FD_A},
    {"write file", OZ_WRITE, {SLOT(FD_A), S("hello world"), 11}, 11},
    {"close", OZ_CLOSE, {SLOT(FD_A)}, 0},
    {"close twice", OZ_CLOSE, {SLOT(FD_A)}, -9},
    {"open read", OZ_OPEN, {S("f.txt"), 0, 0}, 3, 1 + FD_B},
    {"read 5", OZ_READ, {SLOT(FD_B), BUF, 5}, 5, 0, "hello"},
    {"lseek cur", OZ_LSEEK, {SLOT(FD_B), 0, 1}, 5},
    {"read rest", OZ_READ, {SLOT(FD_B), BUF, 100}, 6, 0, " world"},
    {"read at end", OZ_READ, {SLOT(FD_B), BUF, 100}, 0},
    {"lseek end", OZ_LSEEK, {SLOT(FD_B), (uint32_t)-5, 2}, 6},
    {"read after seek", OZ_READ, {SLOT(FD_B), BUF, 2}, 2, 0, "wo"},
    {"lseek bad whence", OZ_LSEEK, {SLOT(FD_B), 0, 3}, -22},
    {"lseek before start", OZ_LSEEK, {SLOT(FD_B), (uint32_t)-100, 0}, -22},
    {"dup", OZ_DUP, {SLOT(FD_B)}, 4, 1 + FD_C},
    {"dup shares offset", OZ_READ, {SLOT(FD_C), BUF, 3}, 3, 0, "rld"},
    {"dup2", OZ_DUP2, {SLOT(FD_B), 20}, 20},
    {"dup2 copy reads", OZ_LSEEK, {20, 0, 1}, 11},
    {"close dup2", OZ_CLOSE, {20}, 0},
    {"dup2 bad", OZ_DUP2, {99, 21}, -9},
    {"dup2 out of range", OZ_DUP2, {SLOT(FD_B), 5000}, -9},
    {"dup2 same", OZ_DUP2, {SLOT(FD_B), SLOT(FD_B)}, 3},
    {"close dup", OZ_CLOSE, {SLOT(FD_C)}, 0},
    {"close read", OZ_CLOSE, {SLOT(FD_B)}, 0},
    {"read bad fd", OZ_READ, {77, BUF, 1}, -9},
    {"write bad fd", OZ_WRITE, {77, S("x"), 1}, -9},
    {"close bad fd", OZ_CLOSE, {5000}, -9},
    {"lseek bad fd", OZ_LSEEK, {77, 0, 0}, -9},
    /* Positions are 32-bit: one past 0x7FFFFFFF cannot be reported, and the
     * call that would report it leaves the position alone. */
    {"open sparse", OZ_OPEN, {S("sparse"), 0x241, 0x241}, 3, 1 + FD_A},
    {"lseek to the top", OZ_LSEEK, {SLOT(FD_A), 0x7fffffff, 0}, 0x7fffffff},
    {"write across 2 GiB", OZ_WRITE, {SLOT(FD_A), S("ab"), 2}, 2},
    {"lseek beyond 32 bits", OZ_LSEEK, {SLOT(FD_A), 0, 1}, -75},
    {"lseek back from 2 GiB + 1", OZ_LSEEK, {SLOT(FD_A), (uint32_t)-2, 1}, 0x7fffffff},
    {"lseek offset is signed", OZ_LSEEK, {SLOT(FD_A), 0x80000000u, 0}, -22},
    {"lseek end beyond 32 bits", OZ_LSEEK, {SLOT(FD_A), 0, 2}, -75},
    {"close sparse", OZ_CLOSE, {SLOT(FD_A)}, 0},
    {"unlink sparse", OZ_UNLINK, {S("sparse")}, 0},
    {"open missing", OZ_OPEN, {S("missing.txt"), 0, 0}, -2},
    {"open read-write flag", OZ_OPEN, {S("f.txt"), 0x02, 0}, -22},
    {"open append flag", OZ_OPEN, {S("f.txt"), 0x400, 0}, -22},
    {"open high flag", OZ_OPEN, {S("f.txt"), 0x80000, 0}, -22},
    {"open write-only keeps data", OZ_OPEN, {S("f.txt"), 0x01, 0}, 3, 1 + FD_A},
    {"overwrite first byte", OZ_WRITE, {SLOT(FD_A), S("J"), 1}, 1},
    {"close", OZ_CLOSE, {SLOT(FD_A)}, 0},
    {"create without truncate", OZ_OPEN, {S("new.txt"), 0x41, 0x41}, 3, 1 + FD_A},
    {"write new", OZ_WRITE, {SLOT(FD_A), S("abc"), 3}, 3},
    {"close", OZ_CLOSE, {SLOT(FD_A)}, 0},
    {"truncate", OZ_OPEN, {S("new.txt"), 0x241, 0x241}, 3, 1 + FD_A},
    {"close", OZ_CLOSE, {SLOT(FD_A)}, 0},
    {"open truncated", OZ_OPEN, {S("new.txt"), 0, 0}, 3, 1 + FD_A},
    {"truncated is empty", OZ_READ, {SLOT(FD_A), BUF, 10}, 0},
    {"close", OZ_CLOSE, {SLOT(FD_A)}, 0},
    /* Directories. */
    {"mkdir", OZ_MKDIR, {S("d")}, 0},
    {"mkdir exists", OZ_MKDIR, {S("d")}, -17},
    {"mkdir no parent", OZ_MKDIR, {S("nodir/x")}, -2},
    {"open dir for writing", OZ_OPEN, {S("d"), 0x41, 0x41}, -21},
    {"chdir", OZ_CHDIR, {S("d")}, 0},
    {"old name gone here", OZ_OPEN, {S("f.txt"), 0, 0}, -2},
    {"parent reachable", OZ_OPEN, {S("../f.txt"), 0, 0}, 3, 1 + FD_A},
    {"close", OZ_CLOSE, {SLOT(FD_A)}, 0},
    {"getcwd", OZ_GETCWD, {(uint32_t)g_cwd, sizeof g_cwd}, ANY_OK, 1 + CWD_LEN},
    {"getcwd too small", OZ_GETCWD, {BUF, 1}, -34},
    {"chdir missing", OZ_CHDIR, {S("missing")}, -2},
    {"chdir file", OZ_CHDIR, {S("../f.txt")}, -20},
    {"chdir up", OZ_CHDIR, {S("..")}, 0},
    {"rmdir", OZ_RMDIR, {S("d")}, 0},
    {"rmdir again", OZ_RMDIR, {S("d")}, -2},
    {"rmdir file", OZ_RMDIR, {S("f.txt")}, -20},
    {"mkdir d2", OZ_MKDIR, {S("d2/")}, 0},
    {"file in d2", OZ_OPEN, {S("d2/x"), 0x41, 0x41}, 3, 1 + FD_A},
    {"close", OZ_CLOSE, {SLOT(FD_A)}, 0},
    {"rmdir not empty", OZ_RMDIR, {S("d2")}, -39},
    {"unlink dir", OZ_UNLINK, {S("d2")}, -21},
    {"unlink file slash", OZ_UNLINK, {S("d2/x/")}, -20},
    {"unlink in d2", OZ_UNLINK, {S("d2/x")}, 0},
    {"rmdir emptied", OZ_RMDIR, {S("d2")}, 0},
    {"unlink", OZ_UNLINK, {S("new.txt")}, 0},
    {"unlink again", OZ_UNLINK, {S("new.txt")}, -2},
    {"empty path", OZ_OPEN, {S(""), 0, 0}, -2},
    /* Pipes: both ends are descriptors; a closed writer means end of data. */
    {"pipe", OZ_PIPE, {BUF}, 0, 0, PIPE_ENDS, 8},
    {"pipe write", OZ_WRITE, {4, S("xy"), 2}, 2},
    {"pipe read", OZ_READ, {3, BUF, 10}, 2, 0, "xy"},
    {"pipe lseek", OZ_LSEEK, {3, 0, 0}, -29},
    {"close writer", OZ_CLOSE, {4}, 0},
    {"pipe end", OZ_READ, {3, BUF, 10}, 0},
    {"close reader", OZ_CLOSE, {3}, 0},
    {"mkfifo", OZ_MKFIFO, {S("ff")}, 0},
    {"mkfifo exists", OZ_MKFIFO, {S("ff")}, -17},
    /* writefile replaces the whole file. */
    {"writefile", OZ_WRITEFILE, {S("w.txt"), S("first version"), 13}, 0},
    {"writefile replace", OZ_WRITEFILE, {S("w.txt"), S("v2"), 2}, 0},
    {"writefile empty", OZ_WRITEFILE, {S("w0.txt"), S(""), 0}, 0},
    {"writefile no parent", OZ_WRITEFILE, {S("nodir/w"), S("x"), 1}, -2},
    {"writefile on dir", OZ_WRITEFILE, {S("."), S("x"), 1}, -21},
    /* Streams: the file appears, complete, only at the end. */
    {"stream begin", OZ_STREAM_BEGIN, {S("s.txt")}, ANY_OK, 1 + STREAM_A},
    {"stream write 1", OZ_STREAM_WRITE, {SLOT(STREAM_A), S("part1,"), 6}, 6},
    {"stream write 2", OZ_STREAM_WRITE, {SLOT(STREAM_A), S("part2"), 5}, 5},
    {"not there before end", OZ_OPEN, {S("s.txt"), 0, 0}, -2},
    {"stream end", OZ_STREAM_END, {SLOT(STREAM_A)}, 0},
    {"stream end twice", OZ_STREAM_END, {SLOT(STREAM_A)}, -9},
    {"write after end", OZ_STREAM_WRITE, {SLOT(STREAM_A), S("x"), 1}, -9},
    {"open streamed", OZ_OPEN, {S("s.txt"), 0, 0}, 3, 1 + FD_A},
    {"read streamed", OZ_READ, {SLOT(FD_A), BUF, 100}, 11, 0, "part1,part2"},
    {"close", OZ_CLOSE, {SLOT(FD_A)}, 0},
    {"replacing stream", OZ_STREAM_BEGIN, {S("s.txt")}, ANY_OK, 1 + STREAM_B},
    {"replacing write", OZ_STREAM_WRITE, {SLOT(STREAM_B), S("new"), 3}, 3},
    {"old file meanwhile", OZ_OPEN, {S("s.txt"), 0, 0}, 3, 1 + FD_A},
    {"old content meanwhile", OZ_READ, {SLOT(FD_A), BUF, 100}, 11, 0, "part1,part2"},
    {"close", OZ_CLOSE, {SLOT(FD_A)}, 0},
    {"replacing end", OZ_STREAM_END, {SLOT(STREAM_B)}, 0},
    {"stream no parent", OZ_STREAM_BEGIN, {S("nodir/s")}, -2},
    {"mkdir sd", OZ_MKDIR, {S("sd")}, 0},
    {"stream on dir", OZ_STREAM_BEGIN, {S("sd")}, -21},
    {"stream on dot", OZ_STREAM_BEGIN, {S("sd/.")}, -21},
    {"stream write bad handle", OZ_STREAM_WRITE, {500, S("x"), 1}, -9},
    {"stream end bad handle", OZ_STREAM_END, {500}, -9},
    /* Time, keyboard. */
    {"usleep", OZ_USLEEP, {1000}, 0},
    {"getkey", OZ_GETKEY, {0}, 'K'},
    {"getkey at end", OZ_GETKEY, {0}, -1},
    /* 0, 1 and 2 are the program's own: closed, they are free for its files,
     * and a closed 0 has no keys. */
    {"save stdout", OZ_DUP, {1}, ANY_OK, 1 + SAVED},
    {"close stdout", OZ_CLOSE, {1}, 0},
    {"open takes 1", OZ_OPEN, {S("one.txt"), 0x241, 0x241}, 1},
    {"write 1 goes to the file", OZ_WRITE, {1, S("to the file"), 11}, 11},
    {"stdout back", OZ_DUP2, {SLOT(SAVED), 1}, 1},
    {"close saved stdout", OZ_CLOSE, {SLOT(SAVED)}, 0},
    {"save stdin", OZ_DUP, {0}, ANY_OK, 1 + SAVED},
    {"close stdin", OZ_CLOSE, {0}, 0},
    {"getkey on closed stdin", OZ_GETKEY, {0}, -9},
    {"read closed stdin", OZ_READ, {0, BUF, 1}, -9},
    {"stdin back", OZ_DUP2, {SLOT(SAVED), 0}, 0},
    {"close saved stdin", OZ_CLOSE, {SLOT(SAVED)}, 0},
    /* Not offered: -38, as for every number without a service. */
    {"number 0", 0, {0}, -38},
    {"number 7", 7, {0}, -38},
    {"number 200", 200, {0}, -38},
    {"number 0xffffffff", 0xffffffffu, {0}, -38},
};

/* Runs the table, then makes the checks that need a loop or a value known only at run time. When
   all steps succeed, the table leaves f.txt with "Jello world", w.txt with "v2", an empty w0.txt,
   s.txt with "new", one.txt with "to the file", the fifo ff and the directory sd; full.txt is
   added further down. */
int main(int argc, char **argv) {
  (void)argc;
  (void)argv;
  /* Has to come first: it fills g_cwd and the CWD_LEN slot used below, and it closes every
     descriptor it opened, which the count of free ones depends on. */
  oz_run_steps(STEPS, sizeof STEPS / sizeof STEPS[0]);

  /* The working directory the getcwd step saw, for the host test. */
  oz_puts(1, "cwd=");
  /* The buffer starts out zeroed, so if getcwd placed nothing this prints an empty string rather
     than stray bytes. */
  oz_puts(1, g_cwd);
  oz_puts(1, "\n");
  /* The table could only ask for any success, as the directory is not known beforehand. Here the
     length is exact: for "/tmp/x", six characters, the service must return 7. */
  oz_check("getcwd counts the NUL", g_slots[CWD_LEN], (int)oz_strlen(g_cwd) + 1);

  /* Descriptors run out at 1024: 3..1023 are free for dup. */
  int got = 0, last;
  while ((last = OZ(OZ_DUP, 1, 0, 0)) >= 0) got++;
  /* From 3 to 1023 inclusive is 1023 - 3 + 1 = 1021 descriptors. One left open by an earlier step
     would make this 1020. */
  oz_check("dup until full", got, 1021);
  /* The loop ended on this value, the first refused dup: -24 is EMFILE, too many open files. */
  oz_check("dup when full", last, -24);
  /* A full table of the program's own leaves ozrun room for a stream. */
  int h = OZ(OZ_STREAM_BEGIN, "full.txt", 0, 0);
  /* Any handle will do, since its number is not fixed in advance; the two calls after this one
     pass it on. */
  oz_check("stream begin with 1024 descriptors", h, ANY_OK);
  oz_check("stream write with 1024 descriptors", OZ(OZ_STREAM_WRITE, h, "full", 4), 4);
  /* The whole begin, write and end sequence happens while the table is still full; descriptors are
     given back only after it. */
  oz_check("stream end with 1024 descriptors", OZ(OZ_STREAM_END, h, 0, 0), 0);
  /* Frees exactly the range the dup loop took and leaves 0, 1 and 2 open, so the report can still
     be printed. */
  for (int fd = 3; fd < 1024; fd++) OZ(OZ_CLOSE, fd, 0, 0);
  /* With 3 to 1023 free again, dup must pick the lowest number, not carry on from the last one
     handed out. */
  oz_check("lowest free after closing", OZ(OZ_DUP, 1, 0, 0), 3);
  /* The report's value becomes the exit status, so it has to follow the last check. */
  return oz_report();
}
