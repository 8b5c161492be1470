/// @file
/// Properties: the ordered key/value set from which every configurable
/// component is built, and the reader of the properties file syntax.
#ifndef SORVANE_HELPERS_PROPERTIES_H
#define SORVANE_HELPERS_PROPERTIES_H

#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sorvane/config.h>

namespace sorvane {
namespace detail {
struct KeyReads;
struct PropertiesAccess;
}  // namespace detail

namespace helpers {

/// An ordered map of byte-string keys to byte-string values, one value per
/// key, ordered byte-wise. Nothing here interprets keys or values: no case
/// folding, trimming, escapes, continuation lines or substitution.
///
/// File syntax, read line by line:
///   - a line holds at most 2047 characters and ends at a line feed;
///   - a line whose first character is '#' is a comment (only column 1 counts);
///   - one trailing carriage return is removed;
///   - a line without '=' is ignored; otherwise the key is everything before
///     the first '=', the value everything after it, nothing trimmed;
///   - a later line with the same key replaces the earlier value.
///
/// Thread-compatible: concurrent reads are safe, writes need the caller's
/// own synchronisation.
///
/// The set a PropertyConfigurator works on, and the copies and subsets made
/// of it (those an appender factory receives), note which keys getProperty
/// and exists were asked for, so that the configurator can report the keys
/// of a file that nothing read.
class SORVANE_EXPORT Properties {
 public:
  /// A line starting with this character is a comment.
  static const char PROPERTIES_COMMENT_CHAR = '#';

  Properties();
  /// Reads the named file in text mode. An empty name, or a file that cannot
  /// be opened or read, gives an empty set, silently.
  explicit Properties(const std::string& fileName);
  /// Reads the stream to its end; a stream not in a good state gives nothing.
  explicit Properties(std::istream& input);
  ///@{
  /// Copies every entry.
  Properties(const Properties&);
  Properties& operator=(const Properties&);
  ///@}
  virtual ~Properties();

  /// The value stored under key, or the empty string.
  std::string getProperty(const std::string& key) const;
  /// The value stored under key (even if empty), or defaultValue if none is.
  std::string getProperty(const std::string& key, const std::string& defaultValue) const;
  /// Whether key has an entry (which may be empty).
  bool exists(const std::string& key) const;
  /// The number of entries.
  size_t size() const;
  /// All keys, in byte-wise order.
  std::vector<std::string> propertyNames() const;
  /// Inserts, or replaces the value of an existing key.
  void setProperty(const std::string& key, const std::string& value);
  /// Returns true if there was an entry to remove.
  bool removeProperty(const std::string& key);
  /// Every entry whose key begins with prefix, with the prefix cut off the key.
  Properties getPropertySubset(const std::string& prefix) const;

 protected:
  /// Reads a stream into this set, adding to or replacing existing entries.
  void init(std::istream& input);

 private:
  friend struct sorvane::detail::PropertiesAccess;

  void noteRead(const std::string& key) const;

  std::map<std::string, std::string> entries;
  // Set in the configurator's working set and in the copies and subsets
  // made of it, null elsewhere: the shared record of keys asked for, and
  // the prefix this set's keys lost relative to the tracked set.
  std::shared_ptr<sorvane::detail::KeyReads> keyReads;
  std::string keyReadsPrefix;
};

}  // namespace helpers
}  // namespace sorvane

#endif  // SORVANE_HELPERS_PROPERTIES_H
