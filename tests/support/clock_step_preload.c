/* Preloaded into a program under test, steps its wall clock: TAVRIN_TEST_CLOCK_STEP="seconds:path"
 * shifts every reading of the wall clock (time, gettimeofday, clock_gettime of CLOCK_REALTIME) by
 * `seconds` (negative: back) from the moment the file `path` exists, as an operator or a time
 * service setting the clock would. The monotonic clock is left alone. Test code only: nothing of the
 * product loads it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#define NEXT(type, name, params) ((type(*) params)dlsym(RTLD_NEXT, name))

/* The step in seconds once the trigger file exists, else 0. */
static long step_seconds(void) {
  static int stepped;
  static long seconds;
  if (stepped) return seconds;
  const char* setting = getenv("TAVRIN_TEST_CLOCK_STEP");
  const char* colon = setting ? strchr(setting, ':') : NULL;
  if (colon == NULL || access(colon + 1, F_OK) != 0) return 0;
  seconds = strtol(setting, NULL, 10);
  stepped = 1;
  return seconds;
}

int clock_gettime(clockid_t clock, struct timespec* ts) {
  const int result = NEXT(int, "clock_gettime", (clockid_t, struct timespec*))(clock, ts);
  if (result == 0 && ts != NULL && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) {
    ts->tv_sec += step_seconds();
  }
  return result;
}

int gettimeofday(struct timeval* tv, void* tz) {
  const int result = NEXT(int, "gettimeofday", (struct timeval*, void*))(tv, tz);
  if (result == 0 && tv != NULL) tv->tv_sec += step_seconds();
  return result;
}

time_t time(time_t* out) {
  const time_t now = NEXT(time_t, "time", (time_t*))(NULL) + step_seconds();
  if (out != NULL) *out = now;
  return now;
}
