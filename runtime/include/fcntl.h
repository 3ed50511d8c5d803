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

/* Opens path with flags (O_RDONLY, or O_WRONLY with O_CREAT and O_TRUNC): a
 * descriptor >= 0, or negative; -1 for a null path. The mode argument is
 * accepted for compatibility and never reaches the kernel. */
int open(const char *path, int flags, ...);
/* open(path, O_WRONLY | O_CREAT | O_TRUNC); mode is not passed. */
int creat(const char *path, int mode);

#ifdef __cplusplus
}
#endif

#endif
