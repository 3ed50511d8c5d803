/* ozmos kernel services and POSIX-style wrappers around them.
 *
 * Each wrapper traps once with int 0x80 and returns the kernel's 32-bit
 * result unchanged: negative means failure (the kernel's negative error
 * value, not -1 and errno), anything else success. A wrapper that refuses
 * its arguments returns -1 without entering the kernel. Lengths above
 * 0x7FFFFFFF are passed as 0x7FFFFFFF. No wrapper touches errno. */
#ifndef OZMOS_UNISTD_H
#define OZMOS_UNISTD_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int ssize_t;
typedef long off_t;

#define STDIN_FILENO 0
#define STDOUT_FILENO 1
#define STDERR_FILENO 2

#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2

/* Descriptors. */
/* Reads up to len bytes: the count, 0 at end of file, negative on failure; -1 for a null buf. */
ssize_t read(int fd, void *buf, size_t len);
/* Writes up to len bytes: the count written, 0 or negative when nothing more goes; -1 for a null
 * buf. */
ssize_t write(int fd, const void *buf, size_t len);
/* Closes the descriptor; the kernel's result. */
int close(int fd);
/* Moves the descriptor's offset: the new position, negative on failure. */
off_t lseek(int fd, off_t offset, int whence);
/* A new descriptor for the same file, or negative. */
int dup(int fd);
/* Makes newfd refer to oldfd's file: the kernel's result. */
int dup2(int oldfd, int newfd);
/* A pipe, its two descriptors stored in fds; -1 for a null fds. */
int pipe(int fds[2]);
/* Creates a named pipe at path; -1 for a null path. */
int mkfifo(const char *path);

/* Files and directories. */
/* Creates or replaces the file at path with exactly len bytes of data, in one call; -1 for a null
 * path or data. */
int writefile(const char *path, const void *data, size_t len);
/* Starts replacing the file at path by a stream of writes: a handle >= 0, or negative; -1 for a
 * null path. */
int ozmfs_stream_begin(const char *path);
/* Appends to a stream: the count accepted (maybe fewer than len), 0 or negative on failure; -1 for
 * a null buf. */
int ozmfs_stream_write(int handle, const void *buf, size_t len);
/* Completes the stream's file: 0 when it is complete. */
int ozmfs_stream_end(int handle);
/* Creates a directory; -1 for a null path. */
int mkdir(const char *path);
/* Removes a file; -1 for a null path. */
int unlink(const char *path);
/* Removes an empty directory; -1 for a null path. */
int rmdir(const char *path);
/* Changes the working directory; -1 for a null path. */
int chdir(const char *path);
/* Stores the working directory in buf (at most size bytes); the kernel's result, not a pointer; -1
 * for a null buf or size 0. */
int getcwd(char *buf, size_t size);
/* 0 if path opens read-only (it is closed again), else -1; mode is not used. */
int access(const char *path, int mode);

/* Processes. */
/* Ends the process with status; never returns (should the kernel come back, it halts on the spot).
 */
__attribute__((noreturn)) void _exit(int status);
/* Starts the program at path with n arguments from argv: the kernel's result; -1 for a null path or
 * negative n. */
int spawn(const char *path, char *const argv[], int n);
/* spawn with three more words and a flag, passed to the kernel as one record of seven words; -1 as
 * for spawn. */
int spawn_ex(const char *path, char *const argv[], int n, int a3, int a4, int a5, int flag);
/* Waits for the process pid: the kernel's result. */
int waitpid(int pid, int *status, int options);
/* Whether spawned programs inherit descriptors (on is passed as 1 or 0). */
int fd_set_inherit(int on);
/* Which descriptors a spawned program gets as its standard three. */
int fd_set_stdio(int a, int b, int c);
/* Non-blocking mode on fd (on is passed as 1 or 0). */
int fd_set_nonblock(int fd, int on);

/* Time, keyboard and memory. */
/* Sleeps usec microseconds; always 0. */
int usleep(unsigned int usec);
/* Sleeps sec seconds (asked as sec * 1000000 microseconds); always 0. */
unsigned int sleep(unsigned int sec);
/* The next key from the keyboard: the kernel's result. */
int getkey(void);
/* Maps memory: the kernel's answer as a pointer; (void *)-1 for len 0, without a trap. */
void *mmap(void *addr, size_t len, int prot, int flags, int fd, off_t offset);
/* Unmaps memory: the kernel's result. */
int munmap(void *addr, size_t len);

#ifdef __cplusplus
}
#endif

#endif
