// The platform layer on POSIX systems (Linux): pthreads, clock_gettime,
// localtime_r/gmtime_r and stat.
#include "platform/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(__SANITIZE_THREAD__)
#define SORVANE_TSAN_MUTEXES 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SORVANE_TSAN_MUTEXES 1
#endif
#endif
#if defined(SORVANE_TSAN_MUTEXES)
#include <sanitizer/tsan_interface.h>
#endif

#include <sorvane/initializer.h>

#include "platform/sharedhold.h"

namespace sorvane {
namespace thread {

// Re-entrant on top of a lock word of its own: the owner re-enters by
// counting, without touching the word; other threads take the word with one
// compare-and-swap when it is free, otherwise spin with growing pauses, then
// sleep on it (a futex). Cheaper than a pthread mutex on the logging path,
// which takes two of these per event, and faster under contention than the
// adaptive one (see lockWordSlow).
struct Mutex {
  std::atomic<int> word;         // 0: free; 1: held; 2: held, and a thread may sleep on it
  std::atomic<pthread_t> owner;  // the exclusive holder, or a value no thread has
  unsigned long depth;           // written by the exclusive holder only
  platform::shared::SharedHold shared;
};

}  // namespace thread

namespace platform {

namespace {

// pthread_t has no "no thread" value; the owner field holds this one's
// (a thread that is never a mutex's holder) when the mutex is free.
// All bits zero (value-initialised), made in place: no guarded static on
// every release.
inline pthread_t noOwner() { return pthread_t(); }

// The lock word (the classic three-state futex lock): taking it sets 1, or
// 2 once a thread may have gone to sleep on it, so that releasing wakes one
// sleeper only when there may be one.
static_assert(sizeof(std::atomic<int>) == sizeof(int), "a futex is an int");

void futexWait(std::atomic<int>* word, int expected) {
  syscall(SYS_futex, reinterpret_cast<int*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr,
          0);
}

void futexWakeOne(std::atomic<int>* word) {
  syscall(SYS_futex, reinterpret_cast<int*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Held by another thread. Two quick looks catch a hold about to end; then
// the waiter backs off for microseconds between looks, doubling the pause,
// some 120 microseconds in all, before it sleeps until woken. Under steady
// contention this keeps the lock, and the data it guards, on one core for
// several holds in a row: on the logging path a hold is a copy into a file's
// buffer, and handing a cache line from one core to another costs more than
// a whole event does on one thread, so a lock that changed hands at every
// release would cost the four threads more than they gain. The waiters'
// formatting is done meanwhile, outside the lock.
//
// Only where the process may run on four processors or more. On fewer, the
// logging threads outnumber the cores as soon as a few log at once, and a
// waiter that spins takes the time the holder (or a thread that formats, or
// one replacing a layout) needs: there a waiter takes a hundred short looks,
// then sleeps.
bool longSpinsPay() {
  static const bool pay = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return true;
    return CPU_COUNT(&set) >= 4;
  }();
  return pay;
}

__attribute__((noinline)) void lockWordSlow(std::atomic<int>& word) {
  const auto tryTake = [&word] {
    int expected = 0;
    return word.load(std::memory_order_relaxed) == 0 &&
           word.compare_exchange_weak(expected, 1, std::memory_order_acquire,
                                      std::memory_order_relaxed);
  };
  if (!longSpinsPay()) {
    for (int look = 0; look < 100; ++look) {
      cpuRelax();
      if (tryTake()) return;
    }
    while (word.exchange(2, std::memory_order_acquire) != 0) futexWait(&word, 2);
    return;
  }
  static const int pauses[] = {1, 2, 256, 512, 1024, 1024, 1024, 1024};
  for (const int count : pauses) {
    for (int i = 0; i < count; ++i) cpuRelax();
    if (tryTake()) return;
  }
  while (word.exchange(2, std::memory_order_acquire) != 0) futexWait(&word, 2);
}

inline void lockWord(std::atomic<int>& word) {
  int expected = 0;
  if (word.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                   std::memory_order_relaxed)) {
    return;
  }
  lockWordSlow(word);
}

inline void unlockWord(std::atomic<int>& word) {
  if (word.exchange(0, std::memory_order_release) == 2) futexWakeOne(&word);
}

// ThreadSanitizer does not know the lock word for a lock: told what each
// operation is, it checks the lock order, reports a lock held at a thread's
// end or a mutex destroyed while held, and treats the word's own atomics as
// the mutex's. Only the outermost exclusive hold is a lock for it; re-entry
// by the owner is counting. Nothing in other builds.
#if defined(SORVANE_TSAN_MUTEXES)
const unsigned kTsanReadReentrant = __tsan_mutex_read_reentrant;
const unsigned kTsanReadLock = __tsan_mutex_read_lock;
const unsigned kTsanTryLock = __tsan_mutex_try_lock;
const unsigned kTsanTryLockFailed = __tsan_mutex_try_lock_failed;
inline void tsanMutexCreate(void* m, unsigned flags) { __tsan_mutex_create(m, flags); }
inline void tsanMutexDestroy(void* m, unsigned flags) { __tsan_mutex_destroy(m, flags); }
inline void tsanMutexPreLock(void* m, unsigned flags) { __tsan_mutex_pre_lock(m, flags); }
inline void tsanMutexPostLock(void* m, unsigned flags, int recursion) {
  __tsan_mutex_post_lock(m, flags, recursion);
}
inline void tsanMutexPreUnlock(void* m, unsigned flags) { __tsan_mutex_pre_unlock(m, flags); }
inline void tsanMutexPostUnlock(void* m, unsigned flags) { __tsan_mutex_post_unlock(m, flags); }
#else
const unsigned kTsanReadReentrant = 0;
const unsigned kTsanReadLock = 0;
const unsigned kTsanTryLock = 0;
const unsigned kTsanTryLockFailed = 0;
inline void tsanMutexCreate(void*, unsigned) {}
inline void tsanMutexDestroy(void*, unsigned) {}
inline void tsanMutexPreLock(void*, unsigned) {}
inline void tsanMutexPostLock(void*, unsigned, int) {}
inline void tsanMutexPreUnlock(void*, unsigned) {}
inline void tsanMutexPostUnlock(void*, unsigned) {}
#endif

}  // namespace

thread::Mutex* mutexCreate() {
  thread::Mutex* mutex = new thread::Mutex;
  mutex->word.store(0, std::memory_order_relaxed);
  mutex->owner.store(noOwner(), std::memory_order_relaxed);
  mutex->depth = 0;
  tsanMutexCreate(mutex, kTsanReadReentrant);
  return mutex;
}

void mutexDestroy(thread::Mutex* mutex) {
  if (mutex == nullptr) return;
  tsanMutexDestroy(mutex, 0);
  delete mutex;
}

void mutexLock(thread::Mutex* mutex) {
  const pthread_t self = pthread_self();
  // Only this thread can have stored its own id here, so a relaxed read
  // that sees it is exact.
  if (pthread_equal(mutex->owner.load(std::memory_order_relaxed), self)) {
    ++mutex->depth;
    return;
  }
  tsanMutexPreLock(mutex, 0);
  lockWord(mutex->word);
  shared::drainSharedHolders(mutex->shared, [] {
    sched_yield();
    return true;
  });
  mutex->owner.store(self, std::memory_order_relaxed);
  mutex->depth = 1;
  tsanMutexPostLock(mutex, 0, 0);
}

void mutexUnlock(thread::Mutex* mutex) {
  if (--mutex->depth != 0) return;
  tsanMutexPreUnlock(mutex, 0);
  mutex->owner.store(noOwner(), std::memory_order_relaxed);
  shared::endExclusive(mutex->shared);
  unlockWord(mutex->word);
  tsanMutexPostUnlock(mutex, 0);
}

void mutexLockShared(thread::Mutex* mutex) {
  const auto isOwner = [mutex] {
    return pthread_equal(mutex->owner.load(std::memory_order_relaxed), pthread_self()) != 0;
  };
  // The exclusive owner's shared hold is one more exclusive one (see
  // lockShared), which is not a lock as ThreadSanitizer counts them. Whether
  // this thread is the owner does not change while it is here.
  if (isOwner()) {
    shared::threadHolds().push(mutex, true);
    ++mutex->depth;
    return;
  }
  const auto waitForExclusive = [mutex] {
    lockWord(mutex->word);
    unlockWord(mutex->word);
  };
  const auto markShared = [mutex] {
    lockWord(mutex->word);
    mutex->shared.everShared.store(true, std::memory_order_relaxed);
    unlockWord(mutex->word);
  };
  tsanMutexPreLock(mutex, kTsanReadLock);
  shared::lockShared(mutex->shared, mutex, isOwner, waitForExclusive, markShared);
  tsanMutexPostLock(mutex, kTsanReadLock, 0);
}

void mutexUnlockShared(thread::Mutex* mutex) {
  const auto isOwner = [mutex] {
    return pthread_equal(mutex->owner.load(std::memory_order_relaxed), pthread_self()) != 0;
  };
  // A thread cannot take exclusively what it holds shared, so the hold it
  // releases is an exclusive one exactly when it owns the mutex.
  if (isOwner()) {
    shared::unlockShared(mutex->shared, isOwner);
    mutexUnlock(mutex);
    return;
  }
  tsanMutexPreUnlock(mutex, kTsanReadLock);
  shared::unlockShared(mutex->shared, isOwner);
  tsanMutexPostUnlock(mutex, kTsanReadLock);
}

bool mutexTryLock(thread::Mutex* mutex) {
  const pthread_t self = pthread_self();
  if (pthread_equal(mutex->owner.load(std::memory_order_relaxed), self)) {
    ++mutex->depth;
    return true;
  }
  tsanMutexPreLock(mutex, kTsanTryLock);
  int expected = 0;
  if (!mutex->word.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                           std::memory_order_relaxed)) {
    tsanMutexPostLock(mutex, kTsanTryLock | kTsanTryLockFailed, 0);
    return false;
  }
  // Shared holders may be inside: then it is not free, and the attempt is
  // undone rather than waited out.
  if (mutex->shared.everShared.load(std::memory_order_relaxed)) {
    mutex->shared.exclusive.store(true, std::memory_order_seq_cst);
  }
  if (mutex->shared.holders.load(std::memory_order_seq_cst) != 0) {
    shared::endExclusive(mutex->shared);
    unlockWord(mutex->word);
    tsanMutexPostLock(mutex, kTsanTryLock | kTsanTryLockFailed, 0);
    return false;
  }
  mutex->owner.store(self, std::memory_order_relaxed);
  mutex->depth = 1;
  tsanMutexPostLock(mutex, kTsanTryLock, 0);
  return true;
}

namespace {

// The kernel's id of the calling thread, cached per thread because the
// system call is on the path of every event that prints its thread. A forked
// child has one thread, the one that forked, whose cache the child handler
// clears.
thread_local unsigned long cachedThreadId SORVANE_FAST_TLS = 0;

void clearThreadIdCacheInChild() { cachedThreadId = 0; }

struct ForkHandlerRegistration {
  ForkHandlerRegistration() { pthread_atfork(nullptr, nullptr, clearThreadIdCacheInChild); }
};
const ForkHandlerRegistration forkHandlerRegistration;

// Hand-over from startDetachedThread to the new thread: the new thread
// publishes its id, and the starter waits for it so that the id is known
// when start returns.
struct ThreadLaunch {
  ThreadEntry entry;
  void* arg;
  pthread_mutex_t lock;
  pthread_cond_t published;
  unsigned long threadId;
  bool idReady;
};

void* threadTrampoline(void* raw) {
  ThreadLaunch* launch = static_cast<ThreadLaunch*>(raw);
  const ThreadEntry entry = launch->entry;
  void* const arg = launch->arg;
  pthread_mutex_lock(&launch->lock);
  launch->threadId = currentThreadId();
  launch->idReady = true;
  pthread_cond_signal(&launch->published);
  pthread_mutex_unlock(&launch->lock);
  // From here on launch belongs to the starter again and may be gone.
  entry(arg);
  return nullptr;
}

}  // namespace

bool startDetachedThread(ThreadEntry entry, void* arg, unsigned long* threadId) {
  ThreadLaunch launch;
  launch.entry = entry;
  launch.arg = arg;
  launch.threadId = 0;
  launch.idReady = false;
  pthread_mutex_init(&launch.lock, nullptr);
  pthread_cond_init(&launch.published, nullptr);

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t handle;
  const int rc = pthread_create(&handle, &attributes, threadTrampoline, &launch);
  pthread_attr_destroy(&attributes);
  if (rc == 0) {
    pthread_mutex_lock(&launch.lock);
    while (!launch.idReady) pthread_cond_wait(&launch.published, &launch.lock);
    *threadId = launch.threadId;
    pthread_mutex_unlock(&launch.lock);
  }
  pthread_cond_destroy(&launch.published);
  pthread_mutex_destroy(&launch.lock);
  return rc == 0;
}

unsigned long currentThreadId() {
  if (cachedThreadId == 0) cachedThreadId = static_cast<unsigned long>(syscall(SYS_gettid));
  return cachedThreadId;
}

void yieldThread() { sched_yield(); }

void sleepMilliseconds(unsigned long milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  struct timespec remaining;
  remaining.tv_sec = static_cast<time_t>(milliseconds / 1000);
  remaining.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (nanosleep(&remaining, &remaining) == -1 && errno == EINTR) {
  }
}

bool threadSlotAllocate(ThreadSlot* slot) {
  pthread_key_t key;
  if (pthread_key_create(&key, nullptr) != 0) return false;
  *slot = static_cast<ThreadSlot>(key);
  return true;
}

void threadSlotFree(ThreadSlot slot) { pthread_key_delete(static_cast<pthread_key_t>(slot)); }

void* threadSlotGet(ThreadSlot slot) {
  return pthread_getspecific(static_cast<pthread_key_t>(slot));
}

void threadSlotSet(ThreadSlot slot, void* value) {
  pthread_setspecific(static_cast<pthread_key_t>(slot), value);
}

namespace {

#if defined(__x86_64__) || defined(__i386__)
#define SORVANE_MILLISECOND_CACHE 1

// The wall clock is read once per millisecond per thread at most: each read
// also takes the processor's time-stamp counter and works out, from the
// nanoseconds left in that millisecond, the counter value before which the
// millisecond is certainly still the current one. A read before that value
// (a third of the cost of clock_gettime) answers from the cache. The answer
// is the one clock_gettime would give, truncated to the millisecond, because
// the counter's rate is taken a hundredth lower than measured: the cache
// ends a little early, never late. A step of the system clock is seen at
// the next millisecond at the latest.
//
// Used only where the kernel itself keeps time with this counter (its
// clocksource is "tsc"), which it does only when the counter runs at a
// constant rate and is synchronised between processors. A thread that
// moves to another processor, a counter that goes back (a resume) or one
// that jumps all fall outside the cached span and read the clock.

struct MillisecondCache {
  std::uint64_t from;  // counter value when the clock was read
  std::uint64_t span;  // counter ticks for which the millisecond holds; 0: none
  long seconds;
  long milliseconds;
  // The thread's own first reading, against which it measures the rate.
  std::uint64_t originTicks;
  long long originNanoseconds;  // CLOCK_MONOTONIC
};
__thread MillisecondCache millisecondCache SORVANE_FAST_TLS;

// Counter ticks per nanosecond in units of 2^-20, a hundredth below the
// measured rate; 0 until a thread has measured it over kRateWindow.
std::atomic<std::uint64_t> ticksPerNanosecond{0};
const long long kRateWindow = 20000000;  // ns
// The most counter ticks a reading of the rate may span (a few
// microseconds); its error over kRateWindow is then below a thousandth.
const std::uint64_t kPairTicks = 20000;

// 1: the kernel keeps time with the counter; 2: it does not; 0: not known
// yet. Read with open/read, which may be used anywhere.
std::atomic<int> counterState{0};

bool counterTrusted() {
  int state = counterState.load(std::memory_order_relaxed);
  if (state == 0) {
    state = 2;
    const int fd = open("/sys/devices/system/clocksource/clocksource0/current_clocksource",
                        O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      char text[16];
      const ssize_t got = read(fd, text, sizeof text);
      close(fd);
      if (got == 4 && std::memcmp(text, "tsc\n", 4) == 0) state = 1;
    }
    counterState.store(state, std::memory_order_relaxed);
  }
  return state == 1;
}

long long monotonicNanoseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Measures the counter's rate from this thread's first reading, once. Each
// reading brackets the monotonic clock between two counter values and is
// used only when they lie close together: a thread interrupted between the
// counter and the clock (preempted, or run under a debugger) would
// otherwise pair them wrongly by as much as the interruption, and the rate
// could come out too high.
void measureCounterRate(MillisecondCache& cache) {
  const std::uint64_t before = __builtin_ia32_rdtsc();
  const long long nanoseconds = monotonicNanoseconds();
  const std::uint64_t after = __builtin_ia32_rdtsc();
  if (after - before > kPairTicks) return;  // try again at a later reading
  const std::uint64_t ticks = before + (after - before) / 2;
  if (cache.originTicks == 0 || ticks < cache.originTicks) {
    cache.originTicks = ticks;
    cache.originNanoseconds = nanoseconds;
    return;
  }
  const long long elapsed = nanoseconds - cache.originNanoseconds;
  if (elapsed < kRateWindow) return;
  const double rate = static_cast<double>(ticks - cache.originTicks) / static_cast<double>(elapsed);
  ticksPerNanosecond.store(static_cast<std::uint64_t>(rate * 0.99 * (1 << 20)),
                           std::memory_order_relaxed);
}
#endif

// The wall clock, read now: seconds and milliseconds, and the nanoseconds
// within the second.
long readWallClock(long* seconds, long* milliseconds) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  *seconds = static_cast<long>(now.tv_sec);
  *milliseconds = now.tv_nsec / 1000000L;
  return now.tv_nsec;
}

#ifdef SORVANE_MILLISECOND_CACHE
void cachedWallClock(long* seconds, long* milliseconds) {
  MillisecondCache& cache = millisecondCache;
  // Before the clock: the span then starts no later than the reading.
  const std::uint64_t ticks = __builtin_ia32_rdtsc();
  if (ticks - cache.from < cache.span) {
    *seconds = cache.seconds;
    *milliseconds = cache.milliseconds;
    return;
  }
  const long nanoseconds = readWallClock(seconds, milliseconds);
  const std::uint64_t rate = ticksPerNanosecond.load(std::memory_order_relaxed);
  if (rate == 0) {
    measureCounterRate(cache);  // the span stays 0 until the rate is known
    return;
  }
  const std::uint64_t left = static_cast<std::uint64_t>(1000000L - nanoseconds % 1000000L);
  cache.from = ticks;
  cache.span = (left * rate) >> 20;
  cache.seconds = *seconds;
  cache.milliseconds = *milliseconds;
}
#endif

}  // namespace

void wallClock(long* seconds, long* milliseconds) {
  if (testWallClock(seconds, milliseconds)) return;
#ifdef SORVANE_MILLISECOND_CACHE
  // Where the counter is not to be trusted, not even read.
  if (counterTrusted()) {
    cachedWallClock(seconds, milliseconds);
    return;
  }
#endif
  readWallClock(seconds, milliseconds);
}

bool localTime(long seconds, struct tm* out) {
  const time_t value = static_cast<time_t>(seconds);
  return localtime_r(&value, out) != nullptr;
}

bool utcTime(long seconds, struct tm* out) {
  const time_t value = static_cast<time_t>(seconds);
  return gmtime_r(&value, out) != nullptr;
}

long makeTime(struct tm* t) { return static_cast<long>(mktime(t)); }

size_t formatTime(char* buffer, size_t size, const char* format, const struct tm* t) {
  // glibc copies conversions it does not know as they stand.
  return strftime(buffer, size, format, t);
}

bool fileModificationTime(const std::string& path, long* seconds) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return false;
  *seconds = static_cast<long>(status.st_mtime);
  return true;
}

bool otherThreadsEndedByExit() { return false; }

// The library's load hook: the process-wide objects exist before any
// application code can call the library.
__attribute__((constructor)) void libraryLoaded() { initializeLibrary(); }

}  // namespace platform
}  // namespace sorvane
