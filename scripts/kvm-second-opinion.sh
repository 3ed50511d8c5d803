#!/usr/bin/env bash
# Runs ozrun's KVM engine on a KVM that executes 32-bit code on a virtual
# processor, for hosts whose own /dev/kvm cannot (no KVM, or one that
# emulates 32-bit code). It boots Debian's kernel under QEMU's software
# emulation with AMD's virtualisation extension exposed, loads kvm and
# kvm_amd there, and runs the build tree's KVM-engine tests (the ctest tests
# named *.kvm) inside that machine, on the host's files shared read-only (the
# build tree read-write). Slow: expect many minutes.
#
#   scripts/kvm-second-opinion.sh [BUILD_DIR] [CTEST_REGEX]
#
# BUILD_DIR defaults to build/ (configured and built: `make build`);
# CTEST_REGEX to '\.kvm$'. Environment: KVM_CHECK_CPUS (default 4),
# KVM_CHECK_MEMORY (default 4G), KVM_CHECK_TIMEOUT in seconds (default 3600),
# KVM_CHECK_WORK (default a new temporary folder, kept: the initramfs, the
# console log, and while it runs the QEMU monitor's socket, `monitor`, to look
# at a machine that hangs), KVM_CHECK_COMMAND (a shell command to run there instead of
# ctest, from the host's file tree). Exits with ctest's status, or 2 when the machine never
# reported one. Installs qemu-system-x86, linux-image-amd64, busybox-static
# and cpio when missing (as root). Not part of `make test`.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
regex=${2:-'\.kvm$'}
cpus=${KVM_CHECK_CPUS:-4}
memory=${KVM_CHECK_MEMORY:-4G}
limit=${KVM_CHECK_TIMEOUT:-3600}
work=${KVM_CHECK_WORK:-$(mktemp -d /tmp/kvm-second-opinion.XXXXXX)}
mkdir -p "$work"

[ -x "$build/stage/bin/ozrun" ] || { echo "no $build/stage/bin/ozrun: build first" >&2; exit 1; }

packages=(qemu-system-x86 linux-image-amd64 busybox-static cpio)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The newest Debian kernel installed, and its modules.
kernel=$(ls /boot/vmlinuz-*-amd64 | sort -V | tail -n 1)
release=${kernel#/boot/vmlinuz-}
modules=()
for m in kvm_amd 9p 9pnet_virtio virtio_pci; do
  while read -r _ path _; do modules+=("$path"); done < <(modprobe -S "$release" --show-depends "$m")
done

root="$work/initramfs"
rm -rf "$root"
mkdir -p "$root"/{bin,dev,proc,sys,host,modules}
cp /bin/busybox "$root/bin/busybox"
ln -s busybox "$root/bin/sh"
declare -A seen=()
order=()
for path in "${modules[@]}"; do
  [ -n "${seen[$path]:-}" ] && continue
  seen[$path]=1
  cp "$path" "$root/modules/"
  order+=("$(basename "$path")")
done

# What runs inside, in the host's file tree (read before the chroot).
if [ -n "${KVM_CHECK_COMMAND:-}" ]; then
  printf '%s\n' "$KVM_CHECK_COMMAND" >"$root/check.sh"
else
  echo "cd '$build' && ctest --output-on-failure -j $cpus -R '$regex'" >"$root/check.sh"
fi

cat >"$root/init" <<EOF
#!/bin/sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for m in ${order[*]}; do insmod /modules/\$m || echo "kvm check: cannot load \$m"; done
# Every user may run virtual machines, as the write-rights tests need.
chmod 0666 /dev/kvm
mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=262144 hostroot /host
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 hostbuild /host$build
mount -t proc proc /host/proc
mount -t sysfs sys /host/sys
mount -t devtmpfs dev /host/dev
mount -t tmpfs tmp /host/tmp
mount -t tmpfs run /host/run
# What udev and an init system would have laid out: the descriptor links,
# pseudo-terminals, shared memory and the loopback interface (gdb's port).
ln -s /proc/self/fd /host/dev/fd
ln -s /proc/self/fd/0 /host/dev/stdin
ln -s /proc/self/fd/1 /host/dev/stdout
ln -s /proc/self/fd/2 /host/dev/stderr
mkdir -p /host/dev/pts /host/dev/shm
mount -t devpts devpts /host/dev/pts
mount -t tmpfs shm /host/dev/shm
ip link set lo up
# One virtual machine lives through the whole check. KVM patches the
# kernel's code each time the count of virtual CPUs without an in-kernel
# interrupt controller (the engine's) goes from none to one and back, and
# under QEMU's multi-threaded emulation that patching now and then left this
# kernel spinning in its scheduler.
chroot /host /bin/sh -c "sleep 1000000 | '$build/stage/bin/ozrun' --engine kvm '$build/tests/programs/freestanding/oz_actions' hang >/dev/null 2>&1 &"
echo "kvm check: \$(uname -r), \$(grep -c processor /proc/cpuinfo) CPUs, /dev/kvm: \$(ls -l /dev/kvm 2>&1)"
grep -m1 -o -w -E 'svm|npt' /proc/cpuinfo | sort -u | tr '\n' ' '; echo
chroot /host /bin/sh -c "export HOME=/tmp PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin; \$(cat /check.sh)" </dev/null
echo "kvm check: status \$?"
sync
poweroff -f
EOF
chmod +x "$root/init"

(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initramfs.gz"

log="$work/console.log"
echo "kernel $release, log $log"
timeout "$limit" qemu-system-x86_64 \
  -accel tcg,thread=multi -cpu max -smp "$cpus" -m "$memory" \
  -kernel "$kernel" -initrd "$work/initramfs.gz" \
  -append "console=ttyS0 panic=-1 quiet" \
  -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
  -virtfs "local,path=$build,mount_tag=hostbuild,security_model=none" \
  -nographic -no-reboot -nic none -monitor "unix:$work/monitor,server,nowait" \
  </dev/null | tee "$log"

status=$(sed -n 's/^kvm check: status \([0-9]*\).*/\1/p' "$log" | tail -n 1)
[ -n "$status" ] || { echo "kvm check: the machine reported no status" >&2; exit 2; }
exit "$status"
