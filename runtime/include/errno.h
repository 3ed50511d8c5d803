/* The shared error number, Linux numbering. Only the heap sets it (ENOMEM,
 * when a request cannot be served); system-call wrappers return the
 * kernel's negative value instead, and nothing resets it. */
#ifndef OZMOS_ERRNO_H
#define OZMOS_ERRNO_H

#ifdef __cplusplus
extern "C" {
#endif

/* 0 at start; the last value written. */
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
