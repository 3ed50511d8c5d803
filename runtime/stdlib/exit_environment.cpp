// Process exit and environment. There are no exit handlers and no
// environment: exit() ends the process at once and nothing is flushed.
#include <stdlib.h>
#include <unistd.h>

extern "C" {

void exit(int status) { _exit(status); }

void abort(void) { _exit(1); }

int atexit(void (*)(void)) { return 0; }

char* getenv(const char*) { return nullptr; }

}  // extern "C"
