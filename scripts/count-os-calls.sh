#!/usr/bin/env bash
# Counts the operating-system calls made outside src/platform: every call in src/ (src/platform
# aside) of a POSIX or C library function that reaches the system (files, directories, sockets,
# processes, signals, clocks, sleeping, the environment, the time zone), of the C++ library's
# equivalents (std::thread, std::this_thread, the system and steady clocks, file streams,
# std::filesystem), and, counted apart, of formatted output to the console or a stdio stream
# (printf, fprintf, std::cout...).
# The APIs of gSOAP, OpenSSL, libcurl and SQLite are not counted: they are the libraries' business.
#
# Prints one line per file (its count, then each function with its number of calls), then the
# totals. Not counted: comments and string literals; member calls (x.open(), p->close()); calls
# qualified by a namespace or class of ours (CLogger::open); declarations; and a call of a name the
# file or its header declares as a function or variable of its own (CLogger::close calling close(),
# a member initialiser link(...)), or inherits from a standard stream (a class derived from
# std::stringstream calling write()).
#
#   bash scripts/count-os-calls.sh [SOURCE_ROOT]     (default: src/ of this repository)
set -euo pipefail
root=${1:-"$(dirname "$0")/../src"}
exec python3 - "$root" <<'PY'
import os
import re
import sys

root = os.path.normpath(sys.argv[1])

SYSTEM = """
open openat creat close read write pread pwrite readv writev lseek stat fstat lstat fstatat statx
access faccessat opendir fdopendir readdir closedir scandir rename renameat renameat2 unlink unlinkat
remove fsync fdatasync sync syncfs ftruncate truncate fallocate posix_fallocate fcntl flock lockf
mkdir mkdirat rmdir mkdtemp mkstemp mkostemp chmod fchmod chown fchown lchown umask link linkat
symlink readlink readlinkat realpath getcwd chdir utimensat futimens
socket socketpair connect bind listen accept accept4 shutdown send recv sendto recvfrom sendmsg
recvmsg setsockopt getsockopt getaddrinfo gethostbyname poll ppoll select pselect epoll_create1
epoll_ctl epoll_wait inotify_init inotify_init1 inotify_add_watch inotify_rm_watch eventfd pipe
pipe2 dup dup2 dup3 ioctl mmap munmap
getpid getppid gettid getuid geteuid getgid getegid getpwuid getpwuid_r getgrgid gethostname uname
sysconf getrlimit setrlimit isatty ttyname syscall
time clock_gettime gettimeofday clock sleep usleep nanosleep clock_nanosleep localtime
localtime_r mktime tzset
sigaction signal sigprocmask pthread_sigmask sigwait sigwaitinfo raise kill abort fork vfork execv
execvp execve execl execlp execle posix_spawn posix_spawnp waitpid wait system popen pclose _exit
getenv secure_getenv setenv unsetenv putenv
fopen fdopen freopen fclose fread fwrite fgets fgetc fputc_unlocked fseek ftell fileno tmpfile
sd_notify sd_booted sd_watchdog_enabled syslog openlog closelog
""".split()

CONSOLE = "printf vprintf puts putchar perror fflush fprintf vfprintf fputs fputc".split()
STREAM_MEMBERS = {"read", "write", "open", "close", "flush", "get", "put"}

# C++ library uses that reach the system, matched as written.
CPP = [
    ("std::thread", r"std::thread\s*(?:\w+\s*)?[({]"),
    ("std::this_thread", r"std::this_thread::\w+"),
    ("system_clock::now", r"system_clock::now\b"),
    ("steady_clock::now", r"steady_clock::now\b"),
    ("high_resolution_clock::now", r"high_resolution_clock::now\b"),
    ("std::ifstream", r"std::ifstream\s*(?:\w+\s*)?[({]"),
    ("std::ofstream", r"std::ofstream\s*(?:\w+\s*)?[({]"),
    ("std::fstream", r"std::fstream\s*(?:\w+\s*)?[({]"),
    ("std::filesystem", r"std::filesystem::\w+"),
]
CPP_CONSOLE = [
    ("std::cout", r"std::cout\b"),
    ("std::cerr", r"std::cerr\b"),
    ("std::clog", r"std::clog\b"),
]

# A call: the name, optionally qualified by "::" or "std::" alone, then "(".
CALL = re.compile(r"(?<![\w.>:])((?:std)?::)?\b(" + "|".join(sorted(set(SYSTEM + CONSOLE), key=len, reverse=True)) +
                  r")\s*\(")
# Words after which "name(" declares or defines instead of calling.
CALL_KEYWORDS = {"return", "else", "do", "case", "throw", "co_return", "not", "and", "or"}


def strip(text):
    """Removes comments, string and character literals, keeping line breaks."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = ")" + m.group(1) + '"'
            j = text.find(end, i + m.end())
            j = n if j < 0 else j + len(end)
            out.append('""' + "\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def previous_token(code, at):
    j = at - 1
    while j >= 0 and code[j] in " \t\r\n":
        j -= 1
    if j < 0:
        return ""
    if code[j].isalnum() or code[j] == "_":
        k = j
        while k >= 0 and (code[k].isalnum() or code[k] == "_"):
            k -= 1
        return code[k + 1:j + 1]
    return code[j]


def read_code(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return strip(f.read())


def own_names(code):
    """Names the code declares as its own: functions (declared or defined) and variables."""
    names = set()
    for m in re.finditer(r"\b(\w+)\s*\(", code):
        before = previous_token(code, m.start())
        if m.start() >= 2 and code[m.start() - 2:m.start()] == "::" and previous_token(code, m.start() - 2) not in ("", "std"):
            names.add(m.group(1))  # Foo::name(
        elif (before and (before[0].isalnum() or before[0] == "_") and before not in CALL_KEYWORDS) or before in (">", "*", "&"):
            names.add(m.group(1))  # int name(
    for m in re.finditer(r"[\w>*&]\s+(\w+)\s*(?:[;={\[]|\)\s*[,;)])", code):
        names.add(m.group(1))  # Type name;  Type name = ...;  Type name{...}
    return names


def count(path):
    code = read_code(path)
    pair = code
    stem, extension = os.path.splitext(path)
    for other in (".h", ".hpp", ".cpp", ".cc", ".c"):
        if other != extension and os.path.exists(stem + other):
            pair += "\n" + read_code(stem + other)
    own = own_names(pair)
    streams = re.search(r"public\s+std::(?:basic_)?(?:i|o|io|string|f)?stream\b|public\s+std::(?:i|o)?stringstream\b", pair)
    system, console = {}, {}
    for m in CALL.finditer(code):
        name = m.group(2)
        if not m.group(1) and (name in own or (streams and name in STREAM_MEMBERS)):
            continue
        before = previous_token(code, m.start())
        # A declaration or definition: "int open(", "Foo* open(", "std::string getenv(".
        if (before and (before[0].isalnum() or before[0] == "_") and before not in CALL_KEYWORDS) or before in (">", "*", "&", "~"):
            continue
        shown = (m.group(1) or "") + name
        if name in CONSOLE:
            console[shown] = console.get(shown, 0) + 1
        else:
            system[shown] = system.get(shown, 0) + 1
    for shown, pattern in CPP:
        k = len(re.findall(pattern, code))
        if k:
            system[shown] = system.get(shown, 0) + k
    for shown, pattern in CPP_CONSOLE:
        k = len(re.findall(pattern, code))
        if k:
            console[shown] = console.get(shown, 0) + k
    return system, console


def describe(calls):
    return ", ".join(f"{name} {n}" for name, n in sorted(calls.items()))


rows = []
for directory, subdirectories, files in os.walk(root):
    subdirectories.sort()
    relative = os.path.relpath(directory, root)
    if relative == "platform" or relative.startswith("platform" + os.sep):
        continue
    for name in sorted(files):
        if name.endswith((".c", ".cc", ".cpp", ".h", ".hpp")):
            path = os.path.join(directory, name)
            system, console = count(path)
            if system or console:
                rows.append((os.path.relpath(path, os.path.dirname(root)), system, console))

total_system = total_console = 0
print("system calls outside src/platform (per file: count, then the calls)")
for path, system, console in rows:
    if system:
        k = sum(system.values())
        total_system += k
        print(f"{k:5d}  {path}: {describe(system)}")
print("\nformatted output (console, stdio streams) outside src/platform")
for path, system, console in rows:
    if console:
        k = sum(console.values())
        total_console += k
        print(f"{k:5d}  {path}: {describe(console)}")
print(f"\ntotal: {total_system} system calls in {sum(1 for r in rows if r[1])} files, "
      f"{total_console} formatted writes in {sum(1 for r in rows if r[2])} files")
PY
