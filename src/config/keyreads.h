// The record of which keys of a configuration were asked for, shared by the
// configurator's working set and every copy and subset made of it, so that
// keys nothing read can be reported. Internal.
#ifndef SORVANE_SRC_CONFIG_KEYREADS_H
#define SORVANE_SRC_CONFIG_KEYREADS_H

#include <sorvane/helpers/properties.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace sorvane {
namespace detail {

// Thread-safe: appenders may keep a copy of their properties and read it on
// threads of their own, so every use takes the mutex.
struct KeyReads {
  explicit KeyReads(const std::string& prefix) : filePrefix(prefix) {}

  const std::string filePrefix;  // what the file puts before every key ("sorvane.")
  std::mutex mutex;
  bool open = true;               // guarded by mutex; false once the configurator is done
  std::set<std::string> keys;     // guarded by mutex; every key asked for, present or not
  std::set<std::string> subsets;  // guarded by mutex; every prefix a subset was taken for
};

// What the library's own code sees of a Properties' record of reads.
struct PropertiesAccess {
  // Starts a fresh record for properties and the copies and subsets made of
  // it from now on; filePrefix is what their keys lost on the way from the file.
  static std::shared_ptr<KeyReads> track(helpers::Properties& properties,
                                         const std::string& filePrefix);
  // Ends the record: later reads through copies are not kept.
  static void untrack(helpers::Properties& properties);
  // key as the configuration file spells it ("sorvane.appender.A1.Threshold")
  // when properties came from a tracked set; key alone otherwise.
  static std::string keyInFile(const helpers::Properties& properties, const std::string& key);
};

// The Levenshtein distance of a and b when it is at most limit; limit + 1
// otherwise. Costs O(length * limit).
std::size_t boundedEditDistance(const std::string& a, const std::string& b, std::size_t limit);

}  // namespace detail
}  // namespace sorvane

#endif  // SORVANE_SRC_CONFIG_KEYREADS_H
