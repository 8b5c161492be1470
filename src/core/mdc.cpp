#include <sorvane/mdc.h>

#include <memory>
#include <utility>

#include "core/mdcstate.h"
#include "platform/platform.h"

namespace sorvane {

namespace {

using detail::MDCMap;
typedef std::shared_ptr<const MDCMap> Snapshot;

// Each thread's snapshot, reached through a trivially destructible pointer:
// once the thread's clean-up has freed it (for the main thread, before static
// objects are destroyed at exit), the pointer reads null and a late event
// simply carries no context instead of touching a destroyed object.
// Read by every event: the initial-exec model reaches them without a call.
thread_local Snapshot* threadSnapshot SORVANE_FAST_TLS = nullptr;
thread_local bool threadSnapshotFreed SORVANE_FAST_TLS = false;

struct SnapshotOwner {
  ~SnapshotOwner() {
    delete threadSnapshot;
    threadSnapshot = nullptr;
    threadSnapshotFreed = true;
  }
};

// The slot for writing; null after the thread's clean-up.
Snapshot* writableSlot() {
  if (threadSnapshot == nullptr && !threadSnapshotFreed) {
    thread_local SnapshotOwner owner;
    threadSnapshot = new Snapshot;
  }
  return threadSnapshot;
}

const MDCMap* currentMap() { return threadSnapshot != nullptr ? threadSnapshot->get() : nullptr; }

// Installs map as the thread's snapshot; an empty map leaves none.
void install(std::unique_ptr<MDCMap> map) {
  Snapshot* slot = writableSlot();
  if (slot == nullptr) return;
  if (map == nullptr || map->empty()) {
    slot->reset();
  } else {
    *slot = Snapshot(std::move(map));
  }
}

std::unique_ptr<MDCMap> copyOfCurrent() {
  const MDCMap* map = currentMap();
  return std::unique_ptr<MDCMap>(map != nullptr ? new MDCMap(*map) : new MDCMap);
}

}  // namespace

namespace detail {

std::shared_ptr<const MDCMap> currentMDC() {
  return threadSnapshot != nullptr ? *threadSnapshot : Snapshot();
}

}  // namespace detail

MDC::MDC() = default;

void MDC::put(const std::string& key, const std::string& value) {
  std::unique_ptr<MDCMap> map = copyOfCurrent();
  (*map)[key] = value;
  install(std::move(map));
}

bool MDC::get(const std::string& key, std::string* value) const {
  const MDCMap* map = currentMap();
  if (map == nullptr) return false;
  const auto found = map->find(key);
  if (found == map->end()) return false;
  if (value != nullptr) *value = found->second;
  return true;
}

void MDC::remove(const std::string& key) {
  const MDCMap* current = currentMap();
  if (current == nullptr || current->find(key) == current->end()) return;
  std::unique_ptr<MDCMap> map = copyOfCurrent();
  map->erase(key);
  install(std::move(map));
}

void MDC::clear() { install(nullptr); }

std::map<std::string, std::string> MDC::getContext() const {
  const MDCMap* map = currentMap();
  return map != nullptr ? *map : MDCMap();
}

MDC& getMDC() {
  static MDC mdc;
  return mdc;
}

MDCScope::MDCScope(const std::string& scopeKey, const std::string& value)
    : key(scopeKey), hadPrevious(getMDC().get(scopeKey, &previous)) {
  getMDC().put(key, value);
}

MDCScope::~MDCScope() {
  if (hadPrevious) {
    getMDC().put(key, previous);
  } else {
    getMDC().remove(key);
  }
}

}  // namespace sorvane
