/* Memory, process exit and environment, number conversion, random numbers. */
#ifndef OZMOS_STDLIB_H
#define OZMOS_STDLIB_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1
#define RAND_MAX 32767

/* The heap: a fixed 1 MiB arena; free() returns nothing to it. */
void *malloc(size_t size);
void *calloc(size_t count, size_t size);
void *realloc(void *old, size_t size);
void free(void *block);

__attribute__((noreturn)) void exit(int status);
__attribute__((noreturn)) void abort(void);
int atexit(void (*fn)(void));
char *getenv(const char *name);

unsigned long strtoul(const char *text, char **end, int base);
long strtol(const char *text, char **end, int base);
int atoi(const char *text);
long atol(const char *text);
long double strtold(const char *text, char **end);
double strtod(const char *text, char **end);
int abs(int x);
long labs(long x);

void srand(unsigned int seed);
int rand(void);

#ifdef __cplusplus
}
#endif

#endif
