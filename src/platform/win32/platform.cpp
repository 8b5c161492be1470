// The platform layer on 32-bit Windows: critical sections, CreateThread, TLS
// slots, _ftime and the thread-safe C runtime time conversions.
#include "platform/platform.h"

#include <windows.h>

#include <sys/stat.h>
#include <sys/timeb.h>
#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include <sorvane/initializer.h>

#include "platform/sharedhold.h"

namespace sorvane {
namespace thread {

struct Mutex {
  CRITICAL_SECTION section;
  std::atomic<DWORD> owner;  // the exclusive holder's id, or 0
  unsigned long depth;       // written by the exclusive holder only
  platform::shared::SharedHold shared;
};

}  // namespace thread

namespace platform {

thread::Mutex* mutexCreate() {
  thread::Mutex* mutex = new thread::Mutex;
  std::memset(&mutex->section, 0, sizeof mutex->section);
  // A short spin before sleeping: the logging path holds these briefly.
  InitializeCriticalSectionAndSpinCount(&mutex->section, 1000);
  mutex->owner.store(0, std::memory_order_relaxed);
  mutex->depth = 0;
  return mutex;
}

void mutexDestroy(thread::Mutex* mutex) {
  if (mutex == nullptr) return;
  DeleteCriticalSection(&mutex->section);
  delete mutex;
}

void mutexLock(thread::Mutex* mutex) {
  const DWORD self = GetCurrentThreadId();
  // Only this thread can have stored its own id here.
  if (mutex->owner.load(std::memory_order_relaxed) == self) {
    ++mutex->depth;
    return;
  }
  EnterCriticalSection(&mutex->section);
  shared::drainSharedHolders(mutex->shared, [] {
    // ExitProcess may have ended a thread inside a shared hold.
    if (otherThreadsEndedByExit()) return false;
    Sleep(0);
    return true;
  });
  mutex->owner.store(self, std::memory_order_relaxed);
  mutex->depth = 1;
}

void mutexUnlock(thread::Mutex* mutex) {
  if (--mutex->depth != 0) return;
  mutex->owner.store(0, std::memory_order_relaxed);
  shared::endExclusive(mutex->shared);
  LeaveCriticalSection(&mutex->section);
}

void mutexLockShared(thread::Mutex* mutex) {
  const auto isOwner = [mutex] {
    return mutex->owner.load(std::memory_order_relaxed) == GetCurrentThreadId();
  };
  const auto waitForExclusive = [mutex] {
    EnterCriticalSection(&mutex->section);
    LeaveCriticalSection(&mutex->section);
  };
  const auto markShared = [mutex] {
    EnterCriticalSection(&mutex->section);
    mutex->shared.everShared.store(true, std::memory_order_relaxed);
    LeaveCriticalSection(&mutex->section);
  };
  if (!shared::lockShared(mutex->shared, mutex, isOwner, waitForExclusive, markShared)) {
    ++mutex->depth;
  }
}

void mutexUnlockShared(thread::Mutex* mutex) {
  const auto isOwner = [mutex] {
    return mutex->owner.load(std::memory_order_relaxed) == GetCurrentThreadId();
  };
  if (!shared::unlockShared(mutex->shared, isOwner)) mutexUnlock(mutex);
}

bool mutexTryLock(thread::Mutex* mutex) {
  const DWORD self = GetCurrentThreadId();
  if (mutex->owner.load(std::memory_order_relaxed) == self) {
    ++mutex->depth;
    return true;
  }
  if (!TryEnterCriticalSection(&mutex->section)) return false;
  // Shared holders may be inside: then it is not free, and the attempt is
  // undone rather than waited out.
  if (mutex->shared.everShared.load(std::memory_order_relaxed)) {
    mutex->shared.exclusive.store(true, std::memory_order_seq_cst);
  }
  if (mutex->shared.holders.load(std::memory_order_seq_cst) != 0) {
    shared::endExclusive(mutex->shared);
    LeaveCriticalSection(&mutex->section);
    return false;
  }
  mutex->owner.store(self, std::memory_order_relaxed);
  mutex->depth = 1;
  return true;
}

namespace {

struct ThreadLaunch {
  ThreadEntry entry;
  void* arg;
};

DWORD WINAPI threadTrampoline(LPVOID raw) {
  ThreadLaunch* launch = static_cast<ThreadLaunch*>(raw);
  const ThreadEntry entry = launch->entry;
  void* const arg = launch->arg;
  delete launch;
  return static_cast<DWORD>(entry(arg));
}

}  // namespace

bool startDetachedThread(ThreadEntry entry, void* arg, unsigned long* threadId) {
  ThreadLaunch* launch = new ThreadLaunch{entry, arg};
  DWORD id = 0;
  HANDLE handle = CreateThread(nullptr, 0, threadTrampoline, launch, 0, &id);
  if (handle == nullptr) {
    delete launch;
    return false;
  }
  *threadId = static_cast<unsigned long>(id);
  CloseHandle(handle);
  return true;
}

unsigned long currentThreadId() { return static_cast<unsigned long>(GetCurrentThreadId()); }

void yieldThread() { Sleep(0); }

void sleepMilliseconds(unsigned long milliseconds) {
  // INFINITE (0xFFFFFFFF) would never return; callers stay below it.
  if (milliseconds >= INFINITE) milliseconds = INFINITE - 1;
  Sleep(static_cast<DWORD>(milliseconds));
}

bool threadSlotAllocate(ThreadSlot* slot) {
  const DWORD index = TlsAlloc();
  if (index == TLS_OUT_OF_INDEXES) return false;
  *slot = static_cast<ThreadSlot>(index);
  return true;
}

void threadSlotFree(ThreadSlot slot) { TlsFree(static_cast<DWORD>(slot)); }

void* threadSlotGet(ThreadSlot slot) { return TlsGetValue(static_cast<DWORD>(slot)); }

void threadSlotSet(ThreadSlot slot, void* value) { TlsSetValue(static_cast<DWORD>(slot), value); }

void wallClock(long* seconds, long* milliseconds) {
  if (testWallClock(seconds, milliseconds)) return;
  struct __timeb64 now;
  _ftime64(&now);
  *seconds = static_cast<long>(now.time);
  *milliseconds = static_cast<long>(now.millitm);
}

bool localTime(long seconds, struct tm* out) {
  const __time64_t value = seconds;
  return _localtime64_s(out, &value) == 0;
}

bool utcTime(long seconds, struct tm* out) {
  const __time64_t value = seconds;
  return _gmtime64_s(out, &value) == 0;
}

long makeTime(struct tm* t) {
  const __time64_t r = _mktime64(t);
  if (r == -1 || r > 0x7FFFFFFFLL || r < -0x7FFFFFFFLL - 1) return -1;
  return static_cast<long>(r);
}

size_t formatTime(char* buffer, size_t size, const char* format, const struct tm* t) {
  // The Windows runtime stops the process on a conversion it does not know.
  // Pass it only the conversions it has and escape every other one, so that
  // it is copied as it stands, as on POSIX.
  static const char known[] = "aAbBcdHIjmMpSUwWxXyYzZ%";
  std::string safe;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      safe += *p;
      continue;
    }
    const char* conversion = p + 1;
    if (*conversion == '#') ++conversion;
    if (*conversion != '\0' && std::strchr(known, *conversion) != nullptr) {
      safe.append(p, conversion + 1);
      p = conversion;
    } else {
      safe += "%%";
    }
  }
  if (safe.empty()) return 0;
  return strftime(buffer, size, safe.c_str(), t);
}

bool fileModificationTime(const std::string& path, long* seconds) {
  struct _stat64 status;
  if (_stat64(path.c_str(), &status) != 0) return false;
  *seconds = static_cast<long>(status.st_mtime);
  return true;
}

}  // namespace platform
}  // namespace sorvane

namespace {
// Set when DllMain sees the process exit, which the system has already
// ended every other thread for (a non-null reserved argument at detach).
// The runtime's exit list, with the library's static destructors, runs
// after DllMain returns.
std::atomic<bool> threadsEndedByExit{false};
}  // namespace

namespace sorvane {
namespace platform {
bool otherThreadsEndedByExit() { return threadsEndedByExit.load(std::memory_order_relaxed); }
}  // namespace platform
}  // namespace sorvane

// The library's entry point: the process-wide objects exist before any
// application code can call the library.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) sorvane::initializeLibrary();
  if (reason == DLL_PROCESS_DETACH && reserved != nullptr) threadsEndedByExit.store(true);
  return TRUE;
}
