/* Which of the system-naming macros the compiler predefines: one line per
 * macro that is defined. Built by the project, by ozmos-cc and through the
 * CMake toolchain file, so each way can be seen to name ozmos, not Linux. */
#include <stdio.h>

int main(void) {
#ifdef __ozmos__
  puts("__ozmos__");
#endif
#ifdef __STDC_NO_THREADS__
  puts("__STDC_NO_THREADS__");
#endif
#ifdef __i386__
  puts("__i386__");
#endif
#ifdef __linux__
  puts("__linux__");
#endif
#ifdef __linux
  puts("__linux");
#endif
#ifdef __gnu_linux__
  puts("__gnu_linux__");
#endif
#ifdef linux
  puts("linux");
#endif
#ifdef __unix__
  puts("__unix__");
#endif
#ifdef __unix
  puts("__unix");
#endif
#ifdef unix
  puts("unix");
#endif
  return 0;
}
