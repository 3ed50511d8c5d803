/* Memory, process exit and environment, number conversion, random numbers.
 * The names are ISO C's; the behaviour is the runtime's own, which departs
 * from ISO C where a line below says so (runtime/README.md lists them all). */
#ifndef OZMOS_STDLIB_H
#define OZMOS_STDLIB_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1
#define RAND_MAX 32767

/* The heap: one fixed 1 MiB arena, handed out in order and never reused.
 * A block costs its size + 4 rounded up to 8 bytes; payloads are 4-aligned.
 * Exhaustion gives null and errno ENOMEM (12). */
/* A block of size bytes (1 for 0), not cleared. */
void *malloc(size_t size);
/* A zeroed block of count * size bytes; an 8-byte block when either is 0; null when the product
 * overflows. */
void *calloc(size_t count, size_t size);
/* Always a fresh block, as malloc(size), with min(old size, size) bytes copied; old stays as it
 * was; size 0 gives a 1-byte block. */
void *realloc(void *old, size_t size);
/* Does nothing, for every argument: the arena never takes memory back. */
void free(void *block);

/* Ends the process with status at once: no atexit functions, nothing flushed or closed. */
__attribute__((noreturn)) void exit(int status);
/* Ends the process with status 1. */
__attribute__((noreturn)) void abort(void);
/* Registers nothing and returns 0: nothing runs after main. */
int atexit(void (*fn)(void));
/* Always null: programs have no environment. */
char *getenv(const char *name);

/* Text to numbers. No sign for strtoul/strtol, wrapping modulo 2^32, errno never written. */
/* Unsigned value in base (0: 0x prefix hex, leading 0 octal, else decimal); skips tab, LF, CR,
 * space; no sign accepted. */
unsigned long strtoul(const char *text, char **end, int base);
/* strtoul's 32 bits read as signed: no sign accepted either ("-5" gives 0). */
long strtol(const char *text, char **end, int base);
/* Decimal with one optional sign, after tab, LF, space; wraps modulo 2^32; 0 for null. */
int atoi(const char *text);
/* The same conversion as atoi. */
long atol(const char *text);
/* Decimal or 0x hexadecimal floating point, after bytes 9 to 13 and space; no inf or nan; long
 * double arithmetic. */
long double strtold(const char *text, char **end);
/* strtold rounded once to double. */
double strtod(const char *text, char **end);
/* |x|; the most negative int comes back unchanged. */
int abs(int x);
/* |x|; the most negative long comes back unchanged. */
long labs(long x);

/* Sorts count elements of size bytes in place, in the order compare gives (negative, 0, positive):
 * introsort, at most O(n log n) comparisons and log2(n) stack frames, no memory taken; not stable.
 */
void qsort(void *base, size_t count, size_t size, int (*compare)(const void *, const void *));
/* An element of the sorted array that compare(key, element) finds equal, or null. */
void *bsearch(const void *key, const void *base, size_t count, size_t size,
              int (*compare)(const void *, const void *));

/* Seeds the generator (0 counts as 1). */
void srand(unsigned int seed);
/* Next value 0 to 32767 of a 32-bit LCG; unseeded, it seeds itself from the time-stamp counter
 * first. */
int rand(void);

#ifdef __cplusplus
}
#endif

#endif
