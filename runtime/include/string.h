/* Texts and raw memory. */
#ifndef OZMOS_STRING_H
#define OZMOS_STRING_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

size_t strlen(const char *text);
size_t strnlen(const char *text, size_t max);
int strcmp(const char *left, const char *right);
int strncmp(const char *left, const char *right, size_t count);
int strcasecmp(const char *left, const char *right);
int strncasecmp(const char *left, const char *right, size_t count);
char *strcpy(char *dest, const char *src);
char *strncpy(char *dest, const char *src, size_t count);
char *strcat(char *dest, const char *src);
char *strncat(char *dest, const char *src, size_t count);
char *strchr(const char *text, int ch);
char *strrchr(const char *text, int ch);
char *strstr(const char *text, const char *pattern);
char *strdup(const char *text);
char *strndup(const char *text, size_t count);
char *strtok(char *text, const char *delims);
void *memcpy(void *dest, const void *src, size_t count);
void *memmove(void *dest, const void *src, size_t count);
void *memset(void *dest, int ch, size_t count);
int memcmp(const void *left, const void *right, size_t count);

char *strerror(int number);

#ifdef __cplusplus
}
#endif

#endif
