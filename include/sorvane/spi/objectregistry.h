/// @file
/// Registries of named objects: the untyped base and the typed registry of
/// factories.
#ifndef SORVANE_SPI_OBJECTREGISTRY_H
#define SORVANE_SPI_OBJECTREGISTRY_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sorvane/config.h>
#include <sorvane/helpers/mutex.h>

namespace sorvane {
namespace spi {

/// A map from names to owned objects, guarded by the registry's own lock.
/// A name, once registered, keeps its object until the registry is
/// destroyed. Thread-safe.
class SORVANE_EXPORT ObjectRegistryBase {
 public:
  /// Whether an object is registered under exactly this name.
  bool exists(const std::string& name) const;
  /// All registered names, in byte-wise order.
  std::vector<std::string> getAllNames() const;

  ObjectRegistryBase(const ObjectRegistryBase&) = delete;
  ObjectRegistryBase& operator=(const ObjectRegistryBase&) = delete;

 protected:
  ObjectRegistryBase();
  /// Deletes the lock and the map, not the objects (see clear).
  virtual ~ObjectRegistryBase();

  /// Registers object under name and returns true; if the name is taken, the
  /// existing entry stays, object is deleted at once and the result is false.
  bool putVal(const std::string& name, void* object);
  /// The object registered under name, or null; ownership stays here.
  void* getVal(const std::string& name) const;

  /// Deletes one registered object through its real type.
  virtual void deleteObject(void* object) const = 0;
  /// Deletes every registered object, in name order; the entries stay.
  virtual void clear();

 private:
  thread::MutexType mutex;  ///< guards objectMap
  std::map<std::string, void*> objectMap;
};

/// A registry of factories of one kind (T is AppenderFactory, LayoutFactory
/// or FilterFactory), keyed by the factory's registered name.
template <class T>
class FactoryRegistry : public ObjectRegistryBase {
 public:
  FactoryRegistry() = default;
  ~FactoryRegistry() override { clear(); }

  /// Takes ownership of the factory and registers it under its own name.
  /// Returns false, and deletes the factory, if that name is taken.
  bool put(std::unique_ptr<T> object) {
    if (!object) return false;
    const std::string name = object->getRegisteredName();
    return putVal(name, object.release());
  }

  /// The factory registered under name, or null. The registry keeps it.
  T* get(const std::string& name) const { return static_cast<T*>(getVal(name)); }

 protected:
  void deleteObject(void* object) const override { delete static_cast<T*>(object); }
};

}  // namespace spi
}  // namespace sorvane

#endif  // SORVANE_SPI_OBJECTREGISTRY_H
