/* Spins until a debugger clears g_spin, then exits with 7. */
volatile int g_spin = 1;

int main(void) {
  while (g_spin) {
  }
  return 7;
}
