#include <sorvane/helpers/sharedobject.h>

namespace sorvane {
namespace helpers {

SharedObject::SharedObject() : objectMutex(thread::createNewMutex()), referenceCount(0) {}

SharedObject::SharedObject(const SharedObject&)
    : objectMutex(thread::createNewMutex()), referenceCount(0) {}

SharedObject::~SharedObject() {
  // Wait for any thread still inside a section guarded by objectMutex (an
  // append in progress, say) before the lock goes away.
  { thread::Guard wait(objectMutex); }
  thread::deleteMutex(objectMutex);
}

void SharedObject::addReference() const { referenceCount.fetch_add(1, std::memory_order_relaxed); }

void SharedObject::removeReference() const {
  // acq_rel: every holder's writes happen before the deleting thread's delete.
  if (referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete this;
  }
}

}  // namespace helpers
}  // namespace sorvane
