#!/usr/bin/env python3
"""Builds the power-loss guest: Debian's kernel, and an initramfs with busybox, the kernel
modules the file systems need, the tools that make them, and the guest's own programs.

    guest_image.py OUT_DIR PROGRAM...

The kernel comes from the linux-image package of this machine's release, downloaded and
unpacked, never installed. OUT_DIR gets vmlinuz and initrd; they are made again only when
a program, or this script, is newer than what is there.
"""
import glob
import gzip
import io
import lzma
import os
import re
import shutil
import subprocess
import sys

# What the guest loads, with what those need: the disks, loop devices for the checks, and
# every file system the power-loss test covers.
# The crc32c ciphers come first: libcrc32c asks for one as it loads.
MODULES = [
    "crc32c_generic", "crc32c-intel", "virtio_pci", "virtio_blk", "loop", "ext4", "xfs",
    "btrfs", "vfat", "exfat", "nls_cp437", "nls_ascii", "nls_iso8859_1", "nls_utf8",
]
# The tools the guest runs, besides busybox, with the libraries they load.
TOOLS = [
    "mkfs.ext4", "mkfs.xfs", "mkfs.btrfs", "mkfs.vfat", "mkfs.exfat", "e2fsck", "fsck.vfat",
    "fsck.exfat", "xfs_repair", "btrfs",
]


def kernel_package(cache):
    """The unpacked linux-image package: (vmlinuz, modules folder)."""
    unpacked = os.path.join(cache, "kernel")
    found = glob.glob(os.path.join(unpacked, "boot", "vmlinuz-*"))
    if not found:
        depends = subprocess.run(["apt-cache", "depends", "linux-image-amd64"], check=True,
                                 capture_output=True, text=True).stdout
        package = re.search(r"Depends: (linux-image-\S+)", depends).group(1)
        os.makedirs(cache, exist_ok=True)
        subprocess.run(["apt-get", "download", package], cwd=cache, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deb = glob.glob(os.path.join(cache, package + "_*.deb"))[0]
        subprocess.run(["dpkg-deb", "-x", deb, unpacked], check=True)
        os.remove(deb)
        found = glob.glob(os.path.join(unpacked, "boot", "vmlinuz-*"))
    vmlinuz = found[0]
    release = os.path.basename(vmlinuz)[len("vmlinuz-"):]
    # Debian 13's package keeps its modules under /usr.
    for base in ("lib", os.path.join("usr", "lib")):
        modules = os.path.join(unpacked, base, "modules", release)
        if os.path.isdir(modules):
            return vmlinuz, modules
    sys.exit("no modules for " + release + " in " + unpacked)


def module_files(modules_dir):
    """Each module's file by its name, '-' and '_' alike: plain, or xz-compressed as newer
    kernel packages ship them."""
    files = {}
    for suffix in (".ko", ".ko.xz"):
        pattern = os.path.join(modules_dir, "kernel", "**", "*" + suffix)
        for path in glob.glob(pattern, recursive=True):
            files[os.path.basename(path)[:-len(suffix)].replace("-", "_")] = path
    return files


def module_bytes(path):
    with open(path, "rb") as module:
        data = module.read()
    return lzma.decompress(data) if path.endswith(".xz") else data


def depends_of(path):
    data = module_bytes(path)
    found = re.search(rb"\0depends=([^\0]*)\0", data)
    names = found.group(1).decode().split(",") if found and found.group(1) else []
    soft = re.findall(rb"\0softdep=pre: ([^\0]*)\0", data)
    for group in soft:
        names += group.decode().split()
    return [name.replace("-", "_") for name in names if name]


def load_order(files):
    """The modules to load, each after what it depends on."""
    order = []
    seen = set()

    def visit(name):
        name = name.replace("-", "_")
        if name in seen or name not in files:
            return
        seen.add(name)
        for dependency in depends_of(files[name]):
            visit(dependency)
        order.append(name)

    for name in MODULES:
        visit(name)
    return order


def libraries_of(program):
    """The shared libraries a program loads, with the loader, as ldd lists them."""
    listed = subprocess.run(["ldd", program], capture_output=True, text=True).stdout
    libraries = []
    for line in listed.splitlines():
        match = re.search(r"(/\S+) \(0x", line)
        if match:
            libraries.append(match.group(1))
    return libraries


class Cpio:
    """An initramfs in the newc format, written to memory."""

    def __init__(self):
        self.out = io.BytesIO()
        self.inode = 1
        self.names = set()

    def _entry(self, name, mode, data=b"", target=None):
        body = target.encode() if target is not None else data
        header = "070701" + "".join("%08X" % value for value in (
            self.inode, mode, 0, 0, 1, 0, len(body), 0, 0, 0, 0, len(name) + 1, 0))
        self.inode += 1
        self.out.write(header.encode() + name.encode() + b"\0")
        self.out.write(b"\0" * (-(110 + len(name) + 1) % 4))
        self.out.write(body)
        self.out.write(b"\0" * (-len(body) % 4))

    def folder(self, name):
        parts = name.strip("/").split("/")
        for i in range(1, len(parts) + 1):
            path = "/".join(parts[:i])
            if path not in self.names:
                self.names.add(path)
                self._entry(path, 0o040755)

    def file(self, name, data, mode=0o100755):
        name = name.strip("/")
        self.folder(os.path.dirname(name)) if os.path.dirname(name) else None
        if name not in self.names:
            self.names.add(name)
            self._entry(name, mode, data)

    def link(self, name, target):
        name = name.strip("/")
        self.folder(os.path.dirname(name))
        if name not in self.names:
            self.names.add(name)
            self._entry(name, 0o120777, target=target)

    def copy(self, path, name=None):
        real = os.path.realpath(path)
        with open(real, "rb") as source:
            self.file(name or path, source.read(), 0o100755)

    def finish(self):
        self._entry("TRAILER!!!", 0)
        return self.out.getvalue()


def main():
    out_dir, programs = sys.argv[1], sys.argv[2:]
    os.makedirs(out_dir, exist_ok=True)
    initrd = os.path.join(out_dir, "initrd")
    newest = max(os.path.getmtime(path) for path in programs + [__file__, init_script()])
    if os.path.exists(initrd) and os.path.getmtime(initrd) >= newest:
        return
    vmlinuz, modules_dir = kernel_package(os.path.join(out_dir, "cache"))
    shutil.copyfile(vmlinuz, os.path.join(out_dir, "vmlinuz"))
    files = module_files(modules_dir)
    order = load_order(files)
    archive = Cpio()
    for name in ("dev", "proc", "sys", "tmp", "mnt", "run"):
        archive.folder(name)
    archive.copy("/usr/bin/busybox", "bin/busybox")
    for applet in subprocess.run(["/usr/bin/busybox", "--list"], capture_output=True,
                                 text=True, check=True).stdout.split():
        archive.link("bin/" + applet, "busybox")
    for name in order:
        archive.file("modules/%s.ko" % name, module_bytes(files[name]), 0o100644)
    archive.file("modules/order", "\n".join(order).encode() + b"\n", 0o100644)
    search = os.environ.get("PATH", "") + ":/usr/sbin:/sbin"
    tools = [shutil.which(tool, path=search) for tool in TOOLS]
    missing = [tool for tool, found in zip(TOOLS, tools) if found is None]
    if missing:
        sys.exit("the guest needs " + ", ".join(missing))
    for program in tools + programs:
        if os.path.exists(program):
            archive.copy(program, "bin/" + os.path.basename(program))
            for library in libraries_of(program):
                archive.copy(library, library)
    # The loader is asked for by its path in /lib64 too.
    archive.link("lib64/ld-linux-x86-64.so.2", "/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2")
    with open(init_script(), "rb") as init:
        archive.file("init", init.read())
    with open(initrd + ".tmp", "wb") as written:
        written.write(gzip.compress(archive.finish(), 1))
    os.replace(initrd + ".tmp", initrd)


def init_script():
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), "guest_init.sh")


if __name__ == "__main__":
    main()
