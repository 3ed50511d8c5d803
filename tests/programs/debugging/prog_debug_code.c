/* Writes the first bytes of its own code to standard output, then calls
   that code; then makes one service call straight through int 0x80 (for a
   debugger to step over). */
#include <unistd.h>

void probe(void) {
  write(1, "probe\n", 6);
}

static int raw_write(const char* text, int len) {
  int result;
  __asm__ volatile("int $0x80" : "=a"(result) : "a"(1), "b"(1), "c"(text), "d"(len) : "memory");
  return result;
}

int main(void) {
  write(1, (const char*)probe, 16);
  probe();
  return raw_write("raw\n", 4);
}
