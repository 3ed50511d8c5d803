/* Texts and raw memory. Bytes compare as unsigned values; a comparison gives
 * the difference of the first differing bytes (-255 to 255), and -1 or 1
 * for an absent side. "Null page" below means any pointer under 4096,
 * null included: such a text is never read. The raw memory functions trust
 * their pointers. No function checks that a destination has room. */
#ifndef OZMOS_STRING_H
#define OZMOS_STRING_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes before the terminator; 0 for a text in the null page. */
size_t strlen(const char *text);
/* The smaller of strlen(text) and max, reading at most max bytes; 0 in the null page. */
size_t strnlen(const char *text, size_t max);
/* Byte difference; same pointer 0, left in the null page -1, right in the null page 1. */
int strcmp(const char *left, const char *right);
/* strcmp over at most count bytes; count 0 gives 0 before any pointer is looked at. */
int strncmp(const char *left, const char *right, size_t count);
/* strcmp with A-Z folded to a-z (nothing else folded); both null 0, left null -1, right null 1. */
int strcasecmp(const char *left, const char *right);
/* strcasecmp over at most count bytes; count 0 or the same pointer gives 0. */
int strncasecmp(const char *left, const char *right, size_t count);
/* Copies src and its terminator; a null src writes an empty text; a null dest returns null. */
char *strcpy(char *dest, const char *src);
/* Writes exactly count bytes: src's bytes, then 0s; no terminator when src has count or more; a
 * null src writes count 0s. */
char *strncpy(char *dest, const char *src, size_t count);
/* Appends src (a null src counts as empty); a null dest returns null. */
char *strcat(char *dest, const char *src);
/* Appends at most count bytes of src and always a terminator; a null src or count 0 writes nothing.
 */
char *strncat(char *dest, const char *src, size_t count);
/* First byte equal to (unsigned char)ch, the terminator for ch 0, or null; null for a null text. */
char *strchr(const char *text, int ch);
/* Last byte equal to (unsigned char)ch, the terminator for ch 0, or null; null for a null text. */
char *strrchr(const char *text, int ch);
/* Leftmost occurrence of pattern; an empty pattern gives text; null when absent or either is null.
 */
char *strstr(const char *text, const char *pattern);
/* A copy in a block of exactly strlen + 1 bytes from malloc; null for null; an empty copy for the
 * rest of the null page. */
char *strdup(const char *text);
/* A copy of at most count bytes plus a terminator, in a block of exactly that size; null for null.
 */
char *strndup(const char *text, size_t count);
/* Next token of text (null: go on with the last one), ending it with a 0 byte; null when none is
 * left. */
char *strtok(char *text, const char *delims);
/* Copies count bytes one at a time, lowest address first. */
void *memcpy(void *dest, const void *src, size_t count);
/* Copies count bytes; overlapping regions come out as if copied through a buffer. */
void *memmove(void *dest, const void *src, size_t count);
/* Writes (unsigned char)ch into count bytes. */
void *memset(void *dest, int ch, size_t count);
/* Byte difference over exactly count bytes (0 bytes included); count 0 gives 0. */
int memcmp(const void *left, const void *right, size_t count);

/* The first of count bytes equal to (unsigned char)ch, or null; null for a null area. */
void *memchr(const void *area, int ch, size_t count);
/* The length of the leading run of text made of bytes in accept; 0 for a null text. */
size_t strspn(const char *text, const char *accept);
/* The length of the leading run of text made of bytes not in reject (null: none); 0 for a null
 * text. */
size_t strcspn(const char *text, const char *reject);
/* The first byte of text that is in accept, or null; null for a null text or set. */
char *strpbrk(const char *text, const char *accept);

/* A constant text: 0 "ok", 2 "no such file", 22 "invalid argument", 38 "not implemented", else
 * "error". */
char *strerror(int number);

#ifdef __cplusplus
}
#endif

#endif
