/* Writes through a null pointer two calls down from _start. */
static void poke(int* where) {
  *where = 42; /* the faulting line */
}

int main(int argc, char** argv) {
  (void)argv;
  poke(argc > 100 ? &argc : 0);
  return 0;
}
