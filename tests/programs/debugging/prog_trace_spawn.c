/* Spawns itself once as "child" and waits for it: the readable trace tells
   the two processes' lines apart. The child closes descriptor -2. */
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc > 1) return close(-2) < 0 ? 3 : 0;
  char* child[] = {argv[0], "child", 0};
  int status = 0;
  int pid = spawn(argv[0], child, 2);
  waitpid(pid, &status, 0);
  return status;
}
