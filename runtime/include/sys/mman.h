/* Memory mapping: the protection and flag values the mmap service
 * understands. A mapping is always private: anonymous memory, or a copy of a
 * file taken when the mapping is made (later changes to the file do not
 * show). There is no shared mapping, so MAP_SHARED is not defined. */
#ifndef OZMOS_SYS_MMAN_H
#define OZMOS_SYS_MMAN_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PROT_NONE 0x0
#define PROT_READ 0x1
#define PROT_WRITE 0x2
#define PROT_EXEC 0x4

/* Every mapping needs MAP_PRIVATE. */
#define MAP_PRIVATE 0x02
/* At exactly addr, replacing the program's own mappings there. */
#define MAP_FIXED 0x10
/* Zero-filled memory; fd and offset are not used. */
#define MAP_ANONYMOUS 0x20
#define MAP_ANON MAP_ANONYMOUS
/* At exactly addr, refused where anything is mapped already. */
#define MAP_FIXED_NOREPLACE 0x100000

/* What mmap answers for a length of 0 or a kernel answer of -1. Other
 * refusals come back as the kernel's negative value, unchanged, so a careful
 * caller also treats addresses from (void *)-4095 up as failures. */
#define MAP_FAILED ((void *)-1)

typedef long off_t; /* as in unistd.h */

/* The same declarations as in unistd.h. */
void *mmap(void *addr, size_t len, int prot, int flags, int fd, off_t offset);
int munmap(void *addr, size_t len);

#ifdef __cplusplus
}
#endif

#endif
