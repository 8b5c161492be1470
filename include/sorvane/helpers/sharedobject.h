/// @file
/// Intrusive reference counting: SharedObject and the smart pointer
/// SharedObjectPtr that holds one.
#ifndef SORVANE_HELPERS_SHAREDOBJECT_H
#define SORVANE_HELPERS_SHAREDOBJECT_H

#include <atomic>
#include <stdexcept>
#include <type_traits>

#include <sorvane/config.h>
#include <sorvane/helpers/mutex.h>

namespace sorvane {
namespace helpers {

/// Base of every object that is handed around by SharedObjectPtr: logger
/// implementations, appenders, filters, threads, the diagnostic channel.
///
/// A shared object that is ever held by a SharedObjectPtr must be created with
/// new: the release that brings its count from 1 to 0 deletes it. An object
/// that no pointer has held yet has count 0 and is never deleted by the
/// library.
///
/// Each object also carries its own re-entrant lock, objectMutex, which
/// derived classes use as the object's lock (an appender holds it for the
/// whole of an append). The destructor locks and unlocks it once, so an object
/// is never torn down under a thread that still holds that lock.
///
/// Thread-safe: addReference and removeReference may be called from any
/// thread. The count is an atomic counter; objectMutex is not taken for it.
class SORVANE_EXPORT SharedObject {
 public:
  /// Takes one more reference.
  void addReference() const;
  /// Drops one reference; deletes the object when it was the last one.
  void removeReference() const;

 protected:
  SharedObject();
  /// A copy gets a fresh count of 0 and a mutex of its own.
  SharedObject(const SharedObject&);
  /// Assignment changes neither the count nor the mutex of the target.
  SharedObject& operator=(const SharedObject&) { return *this; }
  virtual ~SharedObject();

  /// The object's own re-entrant lock; owned by the object.
  thread::MutexType objectMutex;

 private:
  mutable std::atomic<int> referenceCount;
};

/// A pointer that holds one reference to a SharedObject (T derives from it).
/// Copying takes another reference; destruction or reassignment releases it.
/// Reassignment takes the new reference before it drops the old one, so an
/// object that lives only through the old one survives the swap.
///
/// Thread-compatible: one SharedObjectPtr value must not be written by one
/// thread while another uses it; distinct values holding the same object may
/// be used from any threads.
template <class T>
class SharedObjectPtr {
 public:
  /// Takes a reference to realPtr (null allowed); implicit, so that a new object converts.
  SharedObjectPtr(T* realPtr = nullptr) : pointee(realPtr) { init(); }
  /// Takes another reference to rhs's object.
  SharedObjectPtr(const SharedObjectPtr& rhs) : pointee(rhs.pointee) { init(); }
  /// From a pointer to a derived class, as a derived raw pointer converts.
  template <class U, class = typename std::enable_if<std::is_convertible<U*, T*>::value>::type>
  SharedObjectPtr(const SharedObjectPtr<U>& rhs) : pointee(rhs.get()) {
    init();
  }
  ~SharedObjectPtr() {
    if (pointee != nullptr) pointee->removeReference();
  }

  /// Takes a reference to rhs's object and releases the one held.
  SharedObjectPtr& operator=(const SharedObjectPtr& rhs) { return *this = rhs.pointee; }
  /// Takes a reference to rhs and releases the one held; assigning the object already held
  /// does nothing.
  SharedObjectPtr& operator=(T* rhs) {
    if (rhs != pointee) {
      T* old = pointee;
      pointee = rhs;
      init();
      if (old != nullptr) old->removeReference();
    }
    return *this;
  }

  ///@{
  /// Compare the objects pointed to (identity, not value).
  bool operator==(const SharedObjectPtr& rhs) const { return pointee == rhs.pointee; }
  bool operator!=(const SharedObjectPtr& rhs) const { return pointee != rhs.pointee; }
  bool operator==(const T* rhs) const { return pointee == rhs; }
  bool operator!=(const T* rhs) const { return pointee != rhs; }
  ///@}

  /// Throws std::runtime_error("NullPointer") when empty.
  T* operator->() const {
    validate();
    return pointee;
  }
  /// The object; throws std::runtime_error("NullPointer") when empty.
  T& operator*() const {
    validate();
    return *pointee;
  }

  /// The raw pointer, possibly null; confers no ownership.
  T* get() const { return pointee; }

 private:
  void init() {
    if (pointee != nullptr) pointee->addReference();
  }
  void validate() const {
    if (pointee == nullptr) throw std::runtime_error("NullPointer");
  }

  T* pointee;
};

}  // namespace helpers
}  // namespace sorvane

#endif  // SORVANE_HELPERS_SHAREDOBJECT_H
