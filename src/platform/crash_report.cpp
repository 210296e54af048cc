/*
 * Installs handlers for fatal signals that write a report file named after the program path and
 * the UTC time, then raise the signal again. Everything the handler needs is prepared at install
 * time: the program path, an alternate stack and the backtrace unwinder. The handler formats text
 * with the fixed-buffer Writer instead of stdio. crashReportPath uses the same buildReportPath as
 * the handler, so the name it returns matches the file the handler creates.
 */
#include "platform/crash_report.h"

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

namespace {

// SA_RESETHAND is set for each of these, so a second fault of the same kind takes the default
// action directly.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Prepared at install time so that the handler allocates nothing.
char gProgramPath[4096];
// The handler runs on this 64 KiB stack.
char gAltStack[64 * 1024];

// Appends text to a fixed buffer; async-signal-safe.
struct Writer {
  char* out;
  size_t size;
  size_t used = 0;
  void put(const char* s) {
    while (*s && used + 1 < size) out[used++] = *s++;
    out[used] = '\0';
  }
  // Decimal, right-aligned in `width` places padded with `pad`.
  void number(unsigned long long v, int width, char pad) {
    char digits[24];
    int n = 0;
    // The do-while form makes 0 print as "0"; 24 places hold any 64-bit value, which has at most
    // 20 digits.
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0 && n < 24);
    // Width 0 adds no padding; number(7, 2, '0') gives "07".
    for (int i = n; i < width; ++i) put(pad == ' ' ? " " : "0");
    char one[2] = {0, 0};
    while (n > 0) {
      one[0] = digits[--n];
      put(one);
    }
  }
  void hex(uintptr_t v) {
    static const char kHex[] = "0123456789abcdef";
    char text[2 + 2 * sizeof v + 1];
    text[0] = '0';
    text[1] = 'x';
    // Nibbles are taken from the most significant end at full width, so 255 prints as
    // 0x00000000000000ff on a 64-bit build.
    for (size_t i = 0; i < 2 * sizeof v; ++i) text[2 + i] = kHex[(v >> (4 * (2 * sizeof v - 1 - i))) & 0xF];
    text[sizeof text - 1] = '\0';
    put(text);
  }
};

// Civil date from days since 1970-01-01 (proleptic Gregorian), without the C library's time zone
// machinery, which is not async-signal-safe.
void civilFromDays(long long z, long long* y, unsigned* m, unsigned* d) {
  // Traced for z = 0: era 4, doe 135080, yoe 369, doy 306, mp 10, which gives day 1, month 1 and
  // year 369 + 1600 + 1 = 1970.
  z += 719468;
  // The subtraction makes the division round down for negative day counts.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<long long>(yoe) + era * 400 + (*m <= 2);
}

void buildReportPath(Writer& w, const char* programPath, long long unixTime) {
  // For negative times the remainder is negative; -1 becomes day -1 at 86399 seconds, which is
  // 1969-12-31 23:59:59.
  long long days = unixTime / 86400;
  long long secs = unixTime % 86400;
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  long long year;
  unsigned month, day;
  civilFromDays(days, &year, &month, &day);
  // For "/opt/drv" at 86400 the name is "/opt/drv_19700102_000000.dmp".
  w.put(programPath);
  w.put("_");
  w.number(static_cast<unsigned long long>(year), 4, ' ');
  w.number(month, 2, '0');
  w.number(day, 2, '0');
  w.put("_");
  w.number(static_cast<unsigned long long>(secs / 3600), 2, '0');
  w.number(static_cast<unsigned long long>(secs / 60 % 60), 2, '0');
  w.number(static_cast<unsigned long long>(secs % 60), 2, '0');
  w.put(".dmp");
}

void writeAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    // A failed or zero-length write ends the loop, and the rest of the data is lost.
    if (n <= 0) return;
    data += n;
    length -= static_cast<size_t>(n);
  }
}

void onFatalSignal(int signalNumber, siginfo_t* info, void*) {
  // errno is restored before the raise, so the interrupted code still sees its own value.
  const int savedErrno = errno;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // The 32 extra bytes hold the 20-character suffix "_YYYYMMDD_hhmmss.dmp" and the terminator.
  char path[sizeof gProgramPath + 32];
  Writer pathWriter{path, sizeof path};
  buildReportPath(pathWriter, gProgramPath, static_cast<long long>(now.tv_sec));

  // O_TRUNC means that a second crash in the same second overwrites the first report.
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
  if (fd >= 0) {
    char head[512];
    Writer w{head, sizeof head};
    w.put("Fatal signal ");
    w.number(static_cast<unsigned>(signalNumber), 0, ' ');
    w.put(" (");
    w.put(sigabbrev_np(signalNumber) ? sigabbrev_np(signalNumber) : "?");
    w.put(") code ");
    w.number(static_cast<unsigned>(info ? info->si_code : 0), 0, ' ');
    w.put(" at address ");
    w.hex(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr));
    w.put("\nprocess ");
    w.number(static_cast<unsigned>(getpid()), 0, ' ');
    w.put("\n\nBacktrace:\n");
    // The head must be written before backtrace_symbols_fd, which writes straight to the
    // descriptor.
    writeAll(fd, head, w.used);
    void* frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, fd);
    writeAll(fd, "\nMemory map:\n", 13);
    const int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
      char chunk[4096];
      ssize_t n;
      while ((n = read(maps, chunk, sizeof chunk)) > 0) writeAll(fd, chunk, static_cast<size_t>(n));
      close(maps);
    }
    close(fd);
  }
  errno = savedErrno;
  // SA_RESETHAND restored the default action: raising again, once this handler returns and the
  // signal is unblocked, lets the system end the process as it would have (core dump included).
  raise(signalNumber);
}

}  // namespace

std::string crashReportPath(const std::string& programPath, long long unixTime) {
  // The 32 spare bytes hold the suffix; the string is then cut back to what was written.
  std::string out(programPath.size() + 32, '\0');
  Writer w{&out[0], out.size()};
  buildReportPath(w, programPath.c_str(), unixTime);
  out.resize(w.used);
  return out;
}

void installCrashReport(const std::string& programPath) {
  if (programPath.empty()) {
    // readlink does not add a terminator, and it returns -1 on failure, which leaves an empty path
    // and a report name that starts with "_".
    const ssize_t n = readlink("/proc/self/exe", gProgramPath, sizeof gProgramPath - 1);
    gProgramPath[n > 0 ? n : 0] = '\0';
  } else {
    // strncpy leaves no terminator when the path fills the buffer, so one is set explicitly.
    strncpy(gProgramPath, programPath.c_str(), sizeof gProgramPath - 1);
    gProgramPath[sizeof gProgramPath - 1] = '\0';
  }
  // The first call of backtrace loads its unwinder; do it now, not inside the handler.
  void* warmUp[1];
  backtrace(warmUp, 1);

  stack_t stack{};
  stack.ss_sp = gAltStack;
  stack.ss_size = sizeof gAltStack;
  // An alternate signal stack is per thread, so only the thread that calls this gets it.
  sigaltstack(&stack, nullptr);  // so a stack overflow can still be reported

  struct sigaction action {};
  action.sa_sigaction = onFatalSignal;
  // SA_SIGINFO selects the three-argument handler, SA_ONSTACK the alternate stack, and
  // SA_RESETHAND restores the default action on entry.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : kFatalSignals) sigaction(signalNumber, &action, nullptr);
}

}  // namespace platform
