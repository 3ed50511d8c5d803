/* Streams, formatted output and formatted input. */
#ifndef OZMOS_STDIO_H
#define OZMOS_STDIO_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ozmos_file FILE;

#define EOF (-1)
#ifndef SEEK_SET
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#endif

/* Standard error writes to descriptor 1, like standard output. */
extern FILE *stdin;
extern FILE *stdout;
extern FILE *stderr;

FILE *fopen(const char *path, const char *mode);
int fclose(FILE *stream);
size_t fread(void *dest, size_t size, size_t count, FILE *stream);
size_t fwrite(const void *src, size_t size, size_t count, FILE *stream);
int fputc(int ch, FILE *stream);
int fgetc(FILE *stream);
int fputs(const char *text, FILE *stream);
int fflush(FILE *stream);
FILE *open_memstream(char **out, size_t *size);
void setbuf(FILE *stream, char *buf);
int getchar(void);
int putchar(int ch);
int puts(const char *text);
int fseek(FILE *stream, long offset, int whence);
long ftell(FILE *stream);
void rewind(FILE *stream);
int feof(FILE *stream);
int ferror(FILE *stream);

/* Output to streams: no flags, 'll' for 64-bit values, lowercase hex only. */
int vfprintf(FILE *stream, const char *format, va_list args);
int fprintf(FILE *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));
int printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* Output to memory: flags '-', '0', '+'; every argument is 32 bits. */
int vsnprintf(char *dest, size_t size, const char *format, va_list args);
int snprintf(char *dest, size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
int vsprintf(char *dest, const char *format, va_list args);
int sprintf(char *dest, const char *format, ...) __attribute__((format(printf, 2, 3)));

int vsscanf(const char *text, const char *format, va_list args);
int sscanf(const char *text, const char *format, ...) __attribute__((format(scanf, 2, 3)));
int fscanf(FILE *stream, const char *format, ...) __attribute__((format(scanf, 2, 3)));

#ifdef __cplusplus
}
#endif

#endif
