#include <sorvane/helpers/threads.h>

#include <algorithm>
#include <exception>

#include <sorvane/helpers/loglog.h>
#include <sorvane/ndc.h>

#include "platform/platform.h"
#include "sleepplan.h"
#include "threadname.h"

namespace sorvane {
namespace thread {

namespace {

// Runs a thread started by AbstractThread::start(): the reference that
// start() took for the thread is released only after the body and its
// clean-up have finished.
unsigned long startedThreadEntry(void* arg) {
  AbstractThread* self = static_cast<AbstractThread*>(arg);
  const unsigned long rc = threadStartFunc(self);
  self->removeReference();
  return rc;
}

}  // namespace

namespace {

// The calling thread's name, made once per thread (and again if the id
// changes, as in a forked child). Trivially destructible, so it stays
// usable while the thread ends.
struct ThreadName {
  unsigned long id;
  unsigned char length;
  char text[23];
};
thread_local ThreadName threadName SORVANE_FAST_TLS = {0, 0, {}};

}  // namespace

namespace {

const ThreadName& currentThreadName() {
  ThreadName& cached = threadName;
  const unsigned long id = platform::currentThreadId();
  if (cached.length == 0 || cached.id != id) {
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    unsigned long rest = id;
    do {
      *--p = static_cast<char>('0' + rest % 10);
      rest /= 10;
    } while (rest != 0);
    cached.length = static_cast<unsigned char>(end - p);
    std::copy(p, end, cached.text);
    cached.id = id;
  }
  return cached;
}

}  // namespace

std::string getCurrentThreadName() {
  const ThreadName& name = currentThreadName();
  return std::string(name.text, name.length);
}

const char* currentThreadNameText(std::size_t* length) {
  const ThreadName& name = currentThreadName();
  *length = name.length;
  return name.text;
}

void assignCurrentThreadName(std::string& target) {
  const ThreadName& name = currentThreadName();
  // Appending to the (usually empty) target is cheaper than assign.
  target.clear();
  target.append(name.text, name.length);
}

void yield() { platform::yieldThread(); }

AbstractThread::AbstractThread() : running(false), threadId(0) {}

AbstractThread::~AbstractThread() = default;

void AbstractThread::start() {
  running.store(true, std::memory_order_relaxed);
  // The thread's own reference is taken here, before the thread exists, so
  // that no holder letting go in between can delete the object under it.
  addReference();
  unsigned long id = 0;
  if (platform::startDetachedThread(startedThreadEntry, this, &id)) {
    threadId.store(id, std::memory_order_relaxed);
    return;
  }
  running.store(false, std::memory_order_relaxed);
  helpers::LogLog::getLogLog()->error(
      "sorvane::thread::AbstractThread::start()- the thread could not be created");
  removeReference();
}

unsigned long threadStartFunc(void* arg) {
  helpers::SharedObjectPtr<helpers::LogLog> loglog = helpers::LogLog::getLogLog();
  if (arg == nullptr) {
    loglog->error("sorvane::thread::threadStartFunc()- arg is NULL");
    return 0;
  }
  AbstractThread* raw = static_cast<AbstractThread*>(arg);
  {
    helpers::SharedObjectPtr<AbstractThread> self(raw);
    try {
      self->run();
    } catch (const std::exception& e) {
      loglog->warn(std::string("sorvane::thread::threadStartFunc()- run() terminated with an exception: ") +
                   e.what());
    } catch (...) {
      loglog->warn("sorvane::thread::threadStartFunc()- run() terminated with an exception.");
    }
    self->running.store(false, std::memory_order_release);
    getNDC().remove();
  }
  return 0;
}

}  // namespace thread

namespace helpers {

void sleep(unsigned long seconds, unsigned long nanoseconds) {
  detail::planSleep(seconds, nanoseconds, platform::sleepMilliseconds);
}

void sleepmillis(unsigned long milliseconds) {
  sleep(milliseconds / 1000, (milliseconds % 1000) * 1000000);
}

}  // namespace helpers
}  // namespace sorvane
