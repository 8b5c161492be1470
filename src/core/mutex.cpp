/*
 * Wraps the platform mutex calls; a Guard holds the exclusive lock from construction until its
 * scope ends, exceptions included.
 */
#include <sorvane/helpers/mutex.h>

#include "platform/platform.h"

namespace sorvane {
namespace thread {

MutexType createNewMutex() { return platform::mutexCreate(); }

void deleteMutex(MutexType mutex) { platform::mutexDestroy(mutex); }

Guard::Guard(MutexType m) : mutex(m) { platform::mutexLock(mutex); }

Guard::~Guard() { platform::mutexUnlock(mutex); }

}  // namespace thread
}  // namespace sorvane
