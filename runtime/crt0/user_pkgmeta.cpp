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

constexpr char PACKAGE_NAME[] = OZMOS_PACKAGE_NAME;
constexpr uint32_t NAME_SIZE = sizeof(PACKAGE_NAME);  // with its NUL

struct __attribute__((packed)) PkgmetaRecord {
  char magic[4];
  uint8_t version[4];
  char name[NAME_SIZE];
  char tail[3];
};

static_assert(sizeof(PkgmetaRecord) == 4 + 4 + NAME_SIZE + 3, "the record has no padding");
static_assert(NAME_SIZE > 1, "the package name must not be empty");

constexpr PkgmetaRecord make_record() {
  PkgmetaRecord r{{'E', 'P', 'K', 'G'}, {1, 0, 0, 0}, {}, {'3', 0, 0}};
  for (uint32_t i = 0; i < NAME_SIZE; ++i) r.name[i] = PACKAGE_NAME[i];
  return r;
}

}  // namespace ozmos

extern "C" {
__attribute__((section(".ozmos.pkgmeta"), used,
               aligned(4))) extern const ozmos::PkgmetaRecord g_pkgmeta_0 = ozmos::make_record();
}
