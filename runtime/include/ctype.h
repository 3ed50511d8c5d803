/* Character classes of ASCII. Only the bytes 0 to 127 belong to a class;
 * 128 to 255 and EOF (-1) belong to none, as do all other values. tolower
 * and toupper fold A-Z and a-z only and give every other value back. */
#ifndef OZMOS_CTYPE_H
#define OZMOS_CTYPE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero for A-Z, a-z, 0-9. */
int isalnum(int ch);
/* Non-zero for A-Z, a-z. */
int isalpha(int ch);
/* Non-zero for space and tab. */
int isblank(int ch);
/* Non-zero for 0 to 31 and 127. */
int iscntrl(int ch);
/* Non-zero for 0-9. */
int isdigit(int ch);
/* Non-zero for 33 to 126. */
int isgraph(int ch);
/* Non-zero for a-z. */
int islower(int ch);
/* Non-zero for 32 to 126. */
int isprint(int ch);
/* Non-zero for the graphic bytes that are not letters or digits. */
int ispunct(int ch);
/* Non-zero for space, tab, newline, vertical tab, form feed, carriage return. */
int isspace(int ch);
/* Non-zero for A-Z. */
int isupper(int ch);
/* Non-zero for 0-9, A-F, a-f. */
int isxdigit(int ch);
/* A-Z to a-z; every other value unchanged. */
int tolower(int ch);
/* a-z to A-Z; every other value unchanged. */
int toupper(int ch);

#ifdef __cplusplus
}
#endif

#endif
