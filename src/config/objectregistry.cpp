#include <sorvane/spi/objectregistry.h>

namespace sorvane {
namespace spi {

ObjectRegistryBase::ObjectRegistryBase() : mutex(thread::createNewMutex()) {}

ObjectRegistryBase::~ObjectRegistryBase() { thread::deleteMutex(mutex); }

bool ObjectRegistryBase::exists(const std::string& name) const {
  thread::Guard guard(mutex);
  return objectMap.count(name) != 0;
}

std::vector<std::string> ObjectRegistryBase::getAllNames() const {
  thread::Guard guard(mutex);
  std::vector<std::string> names;
  names.reserve(objectMap.size());
  for (const auto& entry : objectMap) names.push_back(entry.first);
  return names;
}

bool ObjectRegistryBase::putVal(const std::string& name, void* object) {
  thread::Guard guard(mutex);
  bool inserted = false;
  try {
    inserted = objectMap.emplace(name, object).second;
  } catch (...) {
    // The caller handed over the object with the call; it must not leak when
    // the map cannot grow.
    deleteObject(object);
    throw;
  }
  if (!inserted) deleteObject(object);
  return inserted;
}

void* ObjectRegistryBase::getVal(const std::string& name) const {
  thread::Guard guard(mutex);
  const auto it = objectMap.find(name);
  return it == objectMap.end() ? nullptr : it->second;
}

void ObjectRegistryBase::clear() {
  thread::Guard guard(mutex);
  // The entries stay; nulling them means that a late lookup finds null
  // rather than a deleted object.
  for (auto& entry : objectMap) {
    deleteObject(entry.second);
    entry.second = nullptr;
  }
}

}  // namespace spi
}  // namespace sorvane
