// Two threads take the library's mutexes A and B in opposite orders, one
// after the other, so that nothing deadlocks: ThreadSanitizer must still
// report the inversion. Proves that it follows the library's own mutex
// (built only under ThreadSanitizer; check_tsan_lock_order.cmake reads the
// report).
#include <sorvane/helpers/mutex.h>

#include <thread>

int main() {
  namespace thread = sorvane::thread;
  thread::MutexType a = thread::createNewMutex();
  thread::MutexType b = thread::createNewMutex();
  std::thread first([&] {
    thread::Guard outer(a);
    thread::Guard inner(b);
  });
  first.join();
  std::thread second([&] {
    thread::Guard outer(b);
    thread::Guard inner(a);
  });
  second.join();
  thread::deleteMutex(a);
  thread::deleteMutex(b);
  return 0;
}
