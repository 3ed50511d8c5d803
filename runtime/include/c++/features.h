/* Asked for by the compiler's C++ library configuration, which was made for
 * a Linux C library: it tests the C library's version with __GLIBC_PREREQ.
 * ozmos has no such library, so every such test answers "no". */
#ifndef OZMOS_FEATURES_H
#define OZMOS_FEATURES_H

#define __GLIBC_PREREQ(major, minor) 0

#endif
