/* The shared error number. Only the heap sets it (ENOMEM). */
#ifndef OZMOS_ERRNO_H
#define OZMOS_ERRNO_H

#ifdef __cplusplus
extern "C" {
#endif

extern int errno;

#define ENOENT 2
#define EBADF 9
#define ENOMEM 12
#define EFAULT 14
#define EINVAL 22
#define ENAMETOOLONG 36
#define ENOSYS 38

#ifdef __cplusplus
}
#endif

#endif
