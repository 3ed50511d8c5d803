#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, if any is
# missing. Runs apt-get as root (or through sudo); does nothing when all are
# present.
set -euo pipefail

packages=(
  cmake ninja-build g++ gcc make    # the build
  lib32stdc++-12-dev                # the C++ library headers configured for i386
  gcc-12-plugin-dev                 # the format check, a plugin for the host gcc
  libc6-dev                         # static C library: ozrun is linked statically
  libgtest-dev libgmock-dev         # host tests
  libpng-dev                        # image tools
  libstb-dev                        # real single-header C code, built for ozmos by the tests
  clang libclang-rt-14-dev          # the decoder's fuzz target
  binutils gdb                      # the executables read by readelf, objdump and gdb; ozrun --gdb
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null; then
  sudo=(sudo)
else
  echo "missing packages: ${missing[*]}; install them as root" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
