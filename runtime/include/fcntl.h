/* Opening files. */
#ifndef OZMOS_FCNTL_H
#define OZMOS_FCNTL_H

#ifdef __cplusplus
extern "C" {
#endif

#define O_RDONLY 0x000
#define O_WRONLY 0x001
#define O_CREAT 0x040
#define O_TRUNC 0x200

/* The mode is accepted for compatibility; it never reaches the kernel. */
int open(const char *path, int flags, ...);
int creat(const char *path, int mode);

#ifdef __cplusplus
}
#endif

#endif
