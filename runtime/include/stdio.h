/* Streams, formatted output and formatted input. The names are ISO C's; the
 * behaviour is the runtime's own (runtime/README.md has the whole list):
 * - stdout and stderr both write to descriptor 1; output on descriptors is
 *   never buffered, and only descriptor 1 takes output;
 * - fopen knows two modes by their first letter: "r" reads a descriptor,
 *   "w" collects everything in memory and writes the file whole at fclose
 *   (a stream never closed writes nothing);
 * - nothing is flushed or closed at exit; fflush and setbuf do nothing;
 * - no operation sets the error flag; errno changes only when the heap runs
 *   out (12, ENOMEM: in fopen, open_memstream, or output that a "w" or
 *   memory stream cannot keep).
 * Format checking: with the ozmos_format gcc plugin, which ozmos-cc,
 * ozmos-c++ and the toolchain file load, every call with a literal format
 * is checked against the grammar of the engine it reaches (the warning group
 * -Wozmos-format). Without the plugin, gcc's format attribute checks ISO C's
 * grammar, which passes the conversions the runtime lacks ('%f', '%o', 'h',
 * ...: they print as '%' and the letter, or end a scan) and takes 'll' in
 * the snprintf family for 64 bits (it takes 32 there). The lists are below. */
#ifndef OZMOS_STDIO_H
#define OZMOS_STDIO_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ozmos_format(engine, format position, first argument position or 0 for a
 * va_list) names the engine a call's format goes to. */
#if defined(__has_attribute)
#if __has_attribute(ozmos_format)
#define __OZMOS_FORMAT(engine, iso, at, first) __attribute__((ozmos_format(#engine, at, first)))
#define __OZMOS_VA_FORMAT(engine, at) __attribute__((ozmos_format(#engine, at, 0)))
#endif
#endif
#ifndef __OZMOS_FORMAT
#define __OZMOS_FORMAT(engine, iso, at, first) __attribute__((format(iso, at, first)))
#define __OZMOS_VA_FORMAT(engine, at)
#endif

typedef struct OzmosFile FILE;

#define EOF (-1)
#ifndef SEEK_SET
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#endif

/* The standard streams: descriptors 0, 1 and 1 (standard error shares
 * standard output's). Writable: what is stored here is used from then on. */
extern FILE *stdin;
extern FILE *stdout;
extern FILE *stderr;

/* "r...": reads descriptor open(path); "w...": written whole by fclose; null or "-" path:
 * stdin/stdout; else null. */
FILE *fopen(const char *path, const char *mode);
/* Releases the stream ("w": writefile of all it holds, first); 0 or negative; the standard streams
 * stay open. */
int fclose(FILE *stream);
/* One read of size * count bytes: whole elements read, 0 at end or on failure; sets eof on a short
 * read. */
size_t fread(void *dest, size_t size, size_t count, FILE *stream);
/* count on success, else 0 (never a partial count). */
size_t fwrite(const void *src, size_t size, size_t count, FILE *stream);
/* Writes the low byte of ch: ch exactly as passed on success, -1 on failure. */
int fputc(int ch, FILE *stream);
/* One read of one byte: 0 to 255, or -1 (end of file sets eof; reading goes on after it). */
int fgetc(FILE *stream);
/* Writes text without a newline: its length on success, -1 on failure or a null text. */
int fputs(const char *text, FILE *stream);
/* Does nothing: output is never held back. Always 0. */
int fflush(FILE *stream);
/* A stream into a growing buffer whose address and length are stored in *out and *size after every
 * write. */
FILE *open_memstream(char **out, size_t *size);
/* Does nothing. */
void setbuf(FILE *stream, char *buf);
/* fgetc(stdin). */
int getchar(void);
/* fputc(ch, stdout). */
int putchar(int ch);
/* Writes text, then a newline in a second write: 0, or -1 (no newline after a failed text). */
int puts(const char *text);
/* lseek on descriptors 3 and above only (else -1): 0 and eof cleared, or -1. */
int fseek(FILE *stream, long offset, int whence);
/* The stream's own position counter, on descriptors 3 and above; else -1. */
long ftell(FILE *stream);
/* Seeks to 0 on descriptors 3 and above; clears eof and the error flag on every stream. */
void rewind(FILE *stream);
/* The end-of-file flag; 1 for a null stream. */
int feof(FILE *stream);
/* The error flag, which nothing sets: 0, or 1 for a null stream. */
int ferror(FILE *stream);

/* Beyond those, in ISO C's manner (runtime/README.md, "Added for portable C"): */
/* fgetc(stream). */
int getc(FILE *stream);
/* fputc(ch, stream). */
int putc(int ch, FILE *stream);
/* Pushes the byte (unsigned char)ch back on a descriptor stream, to be read next: ch as a byte, or
 * EOF when a byte is already waiting, ch is EOF or the stream is another kind. Leaves eof as it is
 * (unlike ISO C); a seek drops the byte. */
int ungetc(int ch, FILE *stream);
/* Reads up to and including a newline, at most size - 1 bytes, and stores a terminator: dest, or
 * null (dest untouched) when end of file comes before any byte. */
char *fgets(char *dest, int size, FILE *stream);
/* "text: " and strerror(errno), and a newline, on stderr (descriptor 1); no "text: " for a null or
 * empty text. */
void perror(const char *text);
/* unlink(path): 0, or the kernel's negative value. */
int remove(const char *path);

/* Output to streams, piece by piece, unbuffered. Conversions: %% %c %s %d %i
 * %u %x %p; a width and a precision (digits or '*'); 'l' (ignored) and 'll'
 * (64-bit, for d i u x p). No flags at all ('-', '+', ' ', '#'; a leading 0
 * is a width digit), no 'X', 'z', 'h' and no floating point. A format that
 * begins with "%c" on descriptor 1 sends a 4-byte console control packet
 * (0xFF and the low bytes of the first three arguments) instead. */
/* Formats onto stream: the bytes written, or -1 at the first refused write. */
int vfprintf(FILE *stream, const char *format, va_list args) __OZMOS_VA_FORMAT(stream_printf, 2);
/* vfprintf over its own arguments. */
int fprintf(FILE *stream, const char *format, ...) __OZMOS_FORMAT(stream_printf, printf, 2, 3);
/* vfprintf onto the current stdout. */
int printf(const char *format, ...) __OZMOS_FORMAT(stdout_printf, printf, 1, 2);
/* vfprintf onto the current stdout. */
int vprintf(const char *format, va_list args) __OZMOS_VA_FORMAT(stdout_printf, 1);

/* Output to memory. Conversions: %% %c %s %d %i %u %x %X %p; flags '-', '0',
 * '+'; a width and a precision (digits or '*'); 'l', 'll', 'z' read and
 * ignored: every argument is 32 bits ('%lld' takes one word). No ' ' or '#',
 * no 'h', no floating point. Never fails. */
/* Stores at most size - 1 characters and a terminator (none for size 0 or a null dest); returns the
 * whole length. */
int vsnprintf(char *dest, size_t size, const char *format, va_list args)
    __OZMOS_VA_FORMAT(buffer_printf, 3);
/* vsnprintf over its own arguments. */
int snprintf(char *dest, size_t size, const char *format, ...)
    __OZMOS_FORMAT(buffer_printf, printf, 3, 4);
/* vsnprintf with size 65536. */
int vsprintf(char *dest, const char *format, va_list args) __OZMOS_VA_FORMAT(buffer_printf, 2);
/* vsnprintf with size 65536, over its own arguments. */
int sprintf(char *dest, const char *format, ...) __OZMOS_FORMAT(buffer_printf, printf, 2, 3);

/* Input. Conversions: %% %c %s %d %i %x %X %u, '*' to suppress, a width that
 * is read and not used; no length modifiers. Only spaces and tabs are
 * skipped before a field. */
/* Scans text under format: the number of values stored. */
int vsscanf(const char *text, const char *format, va_list args) __OZMOS_VA_FORMAT(scan, 2);
/* vsscanf over its own arguments. */
int sscanf(const char *text, const char *format, ...) __OZMOS_FORMAT(scan, scanf, 2, 3);
/* Reads one white-space-delimited token (at most 255 bytes kept) and scans it; -1 at end of file
 * before a token. */
int fscanf(FILE *stream, const char *format, ...) __OZMOS_FORMAT(scan, scanf, 2, 3);

#undef __OZMOS_FORMAT
#undef __OZMOS_VA_FORMAT

#ifdef __cplusplus
}
#endif

#endif
