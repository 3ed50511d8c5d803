/* ozmos kernel services and POSIX-style wrappers around them. */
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
ssize_t read(int fd, void *buf, size_t len);
ssize_t write(int fd, const void *buf, size_t len);
int close(int fd);
off_t lseek(int fd, off_t offset, int whence);
int dup(int fd);
int dup2(int oldfd, int newfd);
int pipe(int fds[2]);
int mkfifo(const char *path);

/* Files and directories. */
int writefile(const char *path, const void *data, size_t len);
int ozmfs_stream_begin(const char *path);
int ozmfs_stream_write(int handle, const void *buf, size_t len);
int ozmfs_stream_end(int handle);
int mkdir(const char *path);
int unlink(const char *path);
int rmdir(const char *path);
int chdir(const char *path);
int getcwd(char *buf, size_t size);
int access(const char *path, int mode);

/* Processes. */
__attribute__((noreturn)) void _exit(int status);
int spawn(const char *path, char *const argv[], int n);
int spawn_ex(const char *path, char *const argv[], int n, int a3, int a4, int a5, int flag);
int waitpid(int pid, int *status, int options);
int fd_set_inherit(int on);
int fd_set_stdio(int a, int b, int c);
int fd_set_nonblock(int fd, int on);

/* Time, keyboard and memory. */
int usleep(unsigned int usec);
unsigned int sleep(unsigned int sec);
int getkey(void);
void *mmap(void *addr, size_t len, int prot, int flags, int fd, off_t offset);
int munmap(void *addr, size_t len);

#ifdef __cplusplus
}
#endif

#endif
