/* Every function the public headers declare, taken by address from C: the
 * program links only if the runtime defines each one, and compiles only if
 * the headers are plain C. Run, it reports how many it found. */
#include <alloca.h>
#include <assert.h>
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

// One shared pointer type lets functions with different signatures sit in a single array. C allows
// converting a function pointer to another function pointer type, but calling through the wrong
// type is undefined, so the entries are only compared with null and not called.
typedef void (*AnyFunction)(void);
// The name stands here without a following parenthesis, so a function-like macro of the same name
// does not expand and the address taken is that of the real function. A name that no header
// declares stops the compilation, because taking an address never declares a function implicitly.
#define F(name) (AnyFunction) & name

// clang-format off
static const AnyFunction FUNCTIONS[] = {
    /* unistd.h */
    F(read), F(write), F(close), F(lseek), F(dup), F(dup2), F(pipe), F(mkfifo), F(writefile),
    F(ozmfs_stream_begin), F(ozmfs_stream_write), F(ozmfs_stream_end), F(mkdir), F(unlink),
    F(rmdir), F(chdir), F(getcwd), F(access), F(_exit), F(spawn), F(spawn_ex), F(waitpid),
    F(fd_set_inherit), F(fd_set_stdio), F(fd_set_nonblock), F(usleep), F(sleep), F(getkey),
    F(mmap), F(munmap),
    /* fcntl.h */
    F(open), F(creat),
    /* stdlib.h */
    F(malloc), F(calloc), F(realloc), F(free), F(exit), F(abort), F(atexit), F(getenv), F(strtoul),
    F(strtol), F(atoi), F(atol), F(strtold), F(strtod), F(abs), F(labs), F(srand), F(rand),
    F(qsort), F(bsearch),
    /* string.h */
    F(strlen), F(strnlen), F(strcmp), F(strncmp), F(strcasecmp), F(strncasecmp), F(strcpy),
    F(strncpy), F(strcat), F(strncat), F(strchr), F(strrchr), F(strstr), F(strdup), F(strndup),
    F(strtok), F(memcpy), F(memmove), F(memset), F(memcmp), F(strerror), F(memchr), F(strspn),
    F(strcspn), F(strpbrk),
    /* stdio.h */
    F(fopen), F(fclose), F(fread), F(fwrite), F(fputc), F(fgetc), F(fputs), F(fflush),
    F(open_memstream), F(setbuf), F(getchar), F(putchar), F(puts), F(fseek), F(ftell), F(rewind),
    F(feof), F(ferror), F(vfprintf), F(fprintf), F(printf), F(vsnprintf), F(snprintf), F(vsprintf),
    F(sprintf), F(vsscanf), F(sscanf), F(fscanf), F(getc), F(putc), F(ungetc), F(fgets),
    F(vprintf), F(perror), F(remove),
    /* ctype.h */
    F(isalnum), F(isalpha), F(isblank), F(iscntrl), F(isdigit), F(isgraph), F(islower),
    F(isprint), F(ispunct), F(isspace), F(isupper), F(isxdigit), F(tolower), F(toupper),
    /* math.h */
    F(fabs), F(fabsf), F(sqrt), F(sqrtf), F(cbrt), F(cbrtf), F(hypot), F(hypotf), F(floor),
    F(floorf), F(ceil), F(ceilf), F(trunc), F(truncf), F(round), F(roundf), F(fmod), F(fmodf),
    F(modf), F(modff), F(frexp), F(frexpf), F(ldexp), F(ldexpf), F(exp), F(expf), F(exp2),
    F(exp2f), F(log), F(logf), F(log2), F(log2f), F(log10), F(log10f), F(pow), F(powf), F(sin),
    F(sinf), F(cos), F(cosf), F(tan), F(tanf), F(asin), F(asinf), F(acos), F(acosf), F(atan),
    F(atanf), F(atan2), F(atan2f), F(sinh), F(sinhf), F(cosh), F(coshf), F(tanh), F(tanhf),
    /* setjmp.h */
    F(setjmp), F(longjmp),
    /* assert.h */
    F(__ozmos_assert_fail),
};
// clang-format on

int main(void) {
  unsigned found = 0;
  // Each comparison yields 0 or 1, so the sum is the number of non-null entries and equals the
  // table's length when none is null. Adding an entry to the table raises the printed total by
  // one.
  for (unsigned i = 0; i < sizeof FUNCTIONS / sizeof FUNCTIONS[0]; ++i) found += FUNCTIONS[i] != 0;
  // These four are not functions, so the table cannot hold them; using them here makes the program
  // need their definitions as well. Each stream prints 1 when its pointer is non-null. Nothing
  // earlier in main calls the library, so errno is printed as start-up left it.
  printf("%u functions, errno %d, stdin %d stdout %d stderr %d\n", found, errno, stdin != 0,
         stdout != 0, stderr != 0);
  // The status does not depend on the count: a null entry would show only in the printed line.
  return 0;
}
