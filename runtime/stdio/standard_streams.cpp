// The three standard streams and the public pointers to them.
//
// Standard error shares descriptor 1 with standard output, so both kinds of
// output interleave on one channel in the order written; a record on
// descriptor 2 would refuse every byte. The pointers are plain writable
// data: a program may store any stream there, and every operation that
// stands for standard input or output reads them at the time of the call.
#include "file.h"

extern "C" {

constinit FILE g_stdin = {STREAM_FD, 0, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0, 0};
constinit FILE g_stdout = {STREAM_FD, 1, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0, 0};
constinit FILE g_stderr = {STREAM_FD, 1, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0, 0};

constinit FILE* stdin = &g_stdin;
constinit FILE* stdout = &g_stdout;
constinit FILE* stderr = &g_stderr;

}  // extern "C"
