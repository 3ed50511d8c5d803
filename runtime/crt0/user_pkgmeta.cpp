// The package metadata record, read by the system's package tooling from the
// section .ozmos.pkgmeta: "EPKG", version 1 (32-bit little-endian), the
// package name with its NUL, then the bytes "3", 0, 0. Each program carries its
// own record; the build compiles this file once per program with
// OZMOS_PACKAGE_NAME set to the program's package name.
#include <stdint.h>

#ifndef OZMOS_PACKAGE_NAME
#error "OZMOS_PACKAGE_NAME must name the package, e.g. -DOZMOS_PACKAGE_NAME=\"pelvane\""
#endif

namespace ozmos {

constexpr char package_name[] = OZMOS_PACKAGE_NAME;
constexpr uint32_t name_size = sizeof(package_name);  // with its NUL

struct __attribute__((packed)) pkgmeta_record {
  char magic[4];
  uint8_t version[4];
  char name[name_size];
  char tail[3];
};

static_assert(sizeof(pkgmeta_record) == 4 + 4 + name_size + 3, "the record has no padding");
static_assert(name_size > 1, "the package name must not be empty");

constexpr pkgmeta_record make_record() {
  pkgmeta_record r{{'E', 'P', 'K', 'G'}, {1, 0, 0, 0}, {}, {'3', 0, 0}};
  for (uint32_t i = 0; i < name_size; ++i) r.name[i] = package_name[i];
  return r;
}

}  // namespace ozmos

extern "C" {
__attribute__((section(".ozmos.pkgmeta"), used,
               aligned(4))) extern const ozmos::pkgmeta_record g_pkgmeta_0 = ozmos::make_record();
}
