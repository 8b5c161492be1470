/// @file
/// The mapped diagnostic context: a per-thread map of string keys to string
/// values that every event logged from the thread carries.
#ifndef SORVANE_MDC_H
#define SORVANE_MDC_H

#include <sorvane/config.h>

#include <map>
#include <string>

namespace sorvane {

/// The process's mapped diagnostic context. Every operation acts on the
/// calling thread's own map; a new thread starts with an empty one.
///
/// Each thread's map is held as an immutable snapshot that a write replaces
/// (copy on write): an event captures the snapshot of its call by sharing it,
/// without copying the entries, and keeps it however the thread's map changes
/// afterwards. Writes therefore cost a copy of the map; reads and events are
/// cheap.
///
/// Thread-safe: no thread can change another's map, and a snapshot once made
/// is never modified. The single instance is owned by the library; reach it
/// through getMDC().
class SORVANE_EXPORT MDC {
 public:
  MDC(const MDC&) = delete;
  MDC& operator=(const MDC&) = delete;

  /// Sets key to value in this thread's map, replacing any previous value.
  void put(const std::string& key, const std::string& value);
  /// True and the value in *value (when value is not null) if key is set in
  /// this thread's map; false, and *value untouched, otherwise.
  bool get(const std::string& key, std::string* value) const;
  /// Removes key from this thread's map; nothing happens when it is unset.
  void remove(const std::string& key);
  /// Empties this thread's map.
  void clear();
  /// A copy of this thread's map.
  std::map<std::string, std::string> getContext() const;

 private:
  MDC();
  friend SORVANE_EXPORT MDC& getMDC();
};

/// The process-wide MDC.
SORVANE_EXPORT MDC& getMDC();

/// Sets one key for the extent of a scope: put on construction; at
/// destruction the key's previous value is put back, or the key removed when
/// it had none. Use on the thread that made it. Not copyable.
class SORVANE_EXPORT MDCScope {
 public:
  /// Puts value under key in the calling thread's map, remembering the old one.
  MDCScope(const std::string& key, const std::string& value);
  /// Restores the key as it was before construction.
  ~MDCScope();
  MDCScope(const MDCScope&) = delete;
  MDCScope& operator=(const MDCScope&) = delete;

 private:
  std::string key;
  std::string previous;
  bool hadPrevious;
};

}  // namespace sorvane

#endif  // SORVANE_MDC_H
