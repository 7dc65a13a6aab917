#!/usr/bin/env python3
"""Takes cores of a running process with gcore and searches all of each for secrets.

  core_search.py take PID PREFIX
      Copies /proc/PID/smaps to PREFIX.smaps and takes the core PREFIX.core with gcore, every
      kind of mapping included (coredump_filter 0x7f). gcore writes each mapping out in full, and
      a sanitizer build reserves terabytes of address space without access (PROT_NONE) that never
      hold a page: those reservations, and only those with no page in memory or swap, are first
      marked not to be dumped, with madvise(MADV_DONTDUMP) made by the process itself through
      ptrace from the system call instruction it is stopped after (the program waits in select).
      Only the general registers are touched, and they are restored. (gdb's own inferior calls
      fail on this machine's extended register state.)
  core_search.py find PREFIX SECRET...
      Prints every place of each secret in the core ("ADDRESS SECRET" lines); exit status 1 when
      a secret is found nowhere. Run while a secret is known to be in memory, it shows that the
      search sees it, and where.
  core_search.py absent PREFIX PLACES SECRET...
      Exit status 1 when any 8 consecutive bytes of a secret (a shorter secret whole) are
      anywhere in the core, when the core lacks a mapping that has a page in memory or swap
      (except the ones the kernel marks not to be dumped: a sanitizer's shadow, whose bytes are
      0x00-0x07 and 0xf1-0xff and so never hold a digit), or when a place of PLACES (the output of
      find, "-" for none) still holds its secret's bytes past the first 8. The windows find what
      is left of a copy whose head an allocator overwrote with its bookkeeping when it was freed
      (the sanitizer's 8 bytes, the C library's 16), or of a copy that held only a part; the
      places find it for a secret too short to leave a window.
"""
import ctypes
import mmap
import os
import shutil
import struct
import subprocess
import sys
import time

PT_LOAD = 1
SYS_MADVISE = 28  # x86-64
MADV_DONTDUMP = 16
PTRACE_PEEKTEXT, PTRACE_SINGLESTEP, PTRACE_GETREGS, PTRACE_SETREGS = 1, 9, 12, 13
PTRACE_ATTACH, PTRACE_DETACH = 16, 17
ALLOCATOR_HEAD = 8  # bytes of a freed block that the sanitizer's allocator overwrites
WINDOW = 8  # a run of this many digits of a secret does not occur in memory by chance
CORE_LIMIT_KB = 8 * 1024 * 1024  # a mistake must not fill the disk


class Regs(ctypes.Structure):
    """struct user_regs_struct of x86-64."""
    _fields_ = [(name, ctypes.c_ulonglong) for name in (
        "r15", "r14", "r13", "r12", "rbp", "rbx", "r11", "r10", "r9", "r8", "rax", "rcx", "rdx", "rsi",
        "rdi", "orig_rax", "rip", "cs", "eflags", "rsp", "ss", "fs_base", "gs_base", "ds", "es", "fs", "gs")]


def read_smaps(path):
    mappings = []
    with open(path, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            fields = line.split(None, 5)
            if not fields:
                continue
            if not fields[0].endswith(":"):
                start, end = (int(x, 16) for x in fields[0].split("-"))
                name = fields[5].strip() if len(fields) > 5 else ""
                mappings.append({"start": start, "end": end, "perms": fields[1], "name": name,
                                 "resident": 0, "flags": []})
            elif fields[0] in ("Rss:", "Swap:"):
                mappings[-1]["resident"] += int(fields[1])
            elif fields[0] == "VmFlags:":
                mappings[-1]["flags"] = line.split()[1:]
    return mappings


def exclude_reservations(pid, mappings):
    reservations = [m for m in mappings
                    if m["perms"].startswith("---") and not m["name"] and m["resident"] == 0
                    and "dd" not in m["flags"]]
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ptrace.restype = ctypes.c_long
    libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]

    def ptrace(request, addr=None, data=None):
        ctypes.set_errno(0)
        result = libc.ptrace(request, pid, addr, data)
        if result == -1 and ctypes.get_errno():
            sys.exit("core_search: ptrace %d on %d: %s" % (request, pid, os.strerror(ctypes.get_errno())))
        return result

    def stopped():
        _, status = os.waitpid(pid, 0)
        if not os.WIFSTOPPED(status):
            sys.exit("core_search: process %d did not stop (status %d)" % (pid, status))

    # The program spends nearly all its time waiting in select; catch it there.
    saved = Regs()
    for _ in range(50):
        ptrace(PTRACE_ATTACH)
        stopped()
        ptrace(PTRACE_GETREGS, None, ctypes.byref(saved))
        if ptrace(PTRACE_PEEKTEXT, saved.rip - 2) & 0xffff == 0x050f:
            break
        ptrace(PTRACE_DETACH)
        time.sleep(0.1)
    else:
        sys.exit("core_search: process %d was never caught after a system call" % pid)
    try:
        for m in reservations:
            regs = Regs.from_buffer_copy(saved)
            regs.rip = saved.rip - 2
            regs.rax = SYS_MADVISE
            regs.orig_rax = 2**64 - 1  # no system call to restart
            regs.rdi, regs.rsi, regs.rdx = m["start"], m["end"] - m["start"], MADV_DONTDUMP
            ptrace(PTRACE_SETREGS, None, ctypes.byref(regs))
            ptrace(PTRACE_SINGLESTEP)
            stopped()
            ptrace(PTRACE_GETREGS, None, ctypes.byref(regs))
            if regs.rax != 0:
                sys.exit("core_search: madvise of 0x%x-0x%x gave %d" % (m["start"], m["end"], regs.rax - 2**64))
    finally:
        ptrace(PTRACE_SETREGS, None, ctypes.byref(saved))
        ptrace(PTRACE_DETACH)
    return len(reservations)


def take(pid, prefix):
    with open("/proc/%d/coredump_filter" % pid, "w", encoding="ascii") as f:
        f.write("0x7f")
    shutil.copyfile("/proc/%d/smaps" % pid, prefix + ".smaps")
    left_out = exclude_reservations(pid, read_smaps(prefix + ".smaps"))
    gcore = subprocess.run(["sh", "-c", 'ulimit -f %d && exec gcore -o "$1" %d' % (CORE_LIMIT_KB, pid), "-",
                            prefix + ".gcore"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
    core = "%s.gcore.%d" % (prefix, pid)
    if gcore.returncode != 0 or not os.path.exists(core):
        sys.stderr.write(gcore.stdout.decode(errors="replace")[-2000:])
        sys.exit("core_search: gcore failed")
    os.replace(core, prefix + ".core")
    print("core_search: %s.core taken (%d reservations without pages left out)" % (prefix, left_out))
    return 0


def load_segments(core, path):
    if core[:4] != b"\x7fELF" or core[4] != 2:
        sys.exit("core_search: %s is not a 64-bit ELF core" % path)
    phoff, = struct.unpack_from("<Q", core, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", core, 0x36)
    segments = []
    for i in range(phnum):
        p_type, _flags, offset, vaddr, _paddr, filesz, _memsz, _align = struct.unpack_from(
            "<IIQQQQQQ", core, phoff + i * phentsize)
        if p_type == PT_LOAD and filesz:
            segments.append((offset, offset + filesz, vaddr))
    return segments


def missing_mappings(segments, mappings):
    """Mappings with pages that the core does not hold in full."""
    covered = sorted((vaddr, vaddr + end - start) for start, end, vaddr in segments)
    missing = []
    for m in mappings:
        if m["resident"] == 0 or "dd" in m["flags"] or m["name"] == "[vsyscall]":
            continue
        at = m["start"]
        for lo, hi in covered:
            if lo <= at < hi:
                at = hi
        if at < m["end"]:
            missing.append(m)
    return missing


def address_of(offset, segments):
    for start, end, vaddr in segments:
        if start <= offset < end:
            return vaddr + offset - start
    return None


def offset_of(address, segments):
    for start, end, vaddr in segments:
        if vaddr <= address < vaddr + end - start:
            return start + address - vaddr
    return None


def describe(address, mappings):
    for m in mappings:
        if m["start"] <= address < m["end"]:
            return "0x%x %s %s+0x%x" % (address, m["perms"], m["name"] or "[anonymous]", address - m["start"])
    return "0x%x (in no mapping)" % address


def printable(data):
    return "".join(chr(b) if 32 <= b < 127 else "." for b in data)


def hits_of(core, segments, secret):
    at = core.find(secret)
    while at != -1:
        yield at, address_of(at, segments)
        at = core.find(secret, at + 1)


class Core:
    def __init__(self, prefix):
        self.mappings = read_smaps(prefix + ".smaps")
        self.file = open(prefix + ".core", "rb")
        self.core = mmap.mmap(self.file.fileno(), 0, access=mmap.ACCESS_READ)
        self.segments = load_segments(self.core, prefix + ".core")

    def report(self, what, offset, address, length):
        where = describe(address, self.mappings) if address is not None else "core offset 0x%x" % offset
        context = self.core[max(0, offset - 24):offset + length + 24]
        sys.stderr.write("core_search: %s at %s: %s\n" % (what, where, printable(context)))


def find(prefix, secrets):
    core = Core(prefix)
    unseen = 0
    for secret in secrets:
        places = list(hits_of(core.core, core.segments, secret))
        for offset, address in places:
            core.report(secret.decode(), offset, address, len(secret))
            if address is not None:
                print("0x%x %s" % (address, secret.decode()))
        if not places:
            unseen += 1
            sys.stderr.write("core_search: %s is nowhere in %s.core\n" % (secret.decode(), prefix))
    return 1 if unseen else 0


def absent(prefix, places_file, secrets):
    core = Core(prefix)
    failed = 0
    for m in missing_mappings(core.segments, core.mappings):
        failed += 1
        sys.stderr.write("core_search: %s.core lacks 0x%x-0x%x %s %s (%d kB in memory)\n" %
                         (prefix, m["start"], m["end"], m["perms"], m["name"] or "[anonymous]", m["resident"]))
    windows = {}
    for secret in secrets:
        for i in range(max(1, len(secret) - WINDOW + 1)):
            windows.setdefault(secret[i:i + WINDOW], secret)
    for window, secret in windows.items():
        for offset, address in hits_of(core.core, core.segments, window):
            failed += 1
            core.report("%s (of %s)" % (window.decode(), secret.decode()), offset, address, len(window))
    places = []
    if places_file != "-":
        with open(places_file, encoding="ascii") as lines:
            places = [(int(a, 16), s.encode()) for a, s in (line.split() for line in lines if line.strip())]
    for address, secret in places:
        tail = secret[ALLOCATOR_HEAD:]
        offset = offset_of(address + ALLOCATOR_HEAD, core.segments)
        if tail and offset is not None and core.core[offset:offset + len(tail)] == tail:
            failed += 1
            core.report("the tail of %s, where it was typed," % secret.decode(), offset - ALLOCATOR_HEAD,
                        address, len(secret))
    print("core_search: %s.core: %d bytes searched for %d runs of %d secrets and at %d earlier places: %d finding(s)" %
          (prefix, len(core.core), len(windows), len(secrets), len(places), failed))
    return 1 if failed else 0


def main():
    args = sys.argv[1:]
    if len(args) == 3 and args[0] == "take":
        return take(int(args[1]), args[2])
    if len(args) >= 3 and args[0] == "find":
        return find(args[1], [s.encode() for s in args[2:]])
    if len(args) >= 4 and args[0] == "absent":
        return absent(args[1], args[2], [s.encode() for s in args[3:]])
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
