#include <sorvane/helpers/properties.h>

#include <algorithm>
#include <fstream>
#include <istream>
#include <streambuf>
#include <utility>
#include <vector>

#include "config/keyreads.h"

namespace sorvane {
namespace helpers {

namespace {

// A line holds at most this many characters (a 2048-byte buffer with its NUL).
const std::string::size_type maxLineLength = 2047;

// The next byte of the stream buffer, or end of file. A buffer that fails to
// read (a folder opened as a file, an I/O error) ends the input, as the end
// of the file would; the stream is marked bad.
int nextByte(std::streambuf* source, std::istream& input) {
  try {
    return source->sbumpc();
  } catch (...) {
    input.setstate(std::ios::badbit);
    return std::char_traits<char>::eof();
  }
}

}  // namespace

const char Properties::PROPERTIES_COMMENT_CHAR;

Properties::Properties() = default;

Properties::Properties(const std::string& fileName) {
  if (fileName.empty()) return;
  std::ifstream file(fileName.c_str(), std::ios::in);
  if (file.is_open()) init(file);
}

Properties::Properties(std::istream& input) { init(input); }

Properties::Properties(const Properties&) = default;

Properties& Properties::operator=(const Properties&) = default;

Properties::~Properties() = default;

void Properties::init(std::istream& input) {
  if (!input.good()) return;
  std::streambuf* source = input.rdbuf();
  if (source == nullptr) return;

  // Reads byte by byte from the stream buffer, so that NUL bytes and any
  // other binary content are kept as they are and the end of input always
  // ends the loop. A line longer than maxLineLength keeps its first
  // maxLineLength characters; the rest of it, up to the next line feed, is
  // skipped, so the tail of an overlong value is never read as a setting of
  // its own.
  std::string line;
  for (;;) {
    line.clear();
    bool sawAnything = false;
    bool atEnd = false;
    for (;;) {
      const int c = nextByte(source, input);
      if (c == std::char_traits<char>::eof()) {
        atEnd = true;
        break;
      }
      sawAnything = true;
      if (c == '\n') break;
      if (line.size() < maxLineLength) line.push_back(static_cast<char>(c));
    }
    if (!sawAnything) break;

    if (!line.empty() && line[0] != PROPERTIES_COMMENT_CHAR) {
      if (line.back() == '\r') line.pop_back();
      const std::string::size_type equals = line.find('=');
      if (equals != std::string::npos) {
        entries[line.substr(0, equals)] = line.substr(equals + 1);
      }
    }
    if (atEnd) break;
  }
  input.setstate(std::ios::eofbit);
}

void Properties::noteRead(const std::string& key) const {
  if (!keyReads) return;
  std::lock_guard<std::mutex> lock(keyReads->mutex);
  if (keyReads->open) keyReads->keys.insert(keyReadsPrefix + key);
}

std::string Properties::getProperty(const std::string& key) const {
  noteRead(key);
  const auto it = entries.find(key);
  return it == entries.end() ? std::string() : it->second;
}

std::string Properties::getProperty(const std::string& key, const std::string& defaultValue) const {
  noteRead(key);
  const auto it = entries.find(key);
  return it == entries.end() ? defaultValue : it->second;
}

bool Properties::exists(const std::string& key) const {
  noteRead(key);
  return entries.count(key) != 0;
}

size_t Properties::size() const { return entries.size(); }

std::vector<std::string> Properties::propertyNames() const {
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const auto& entry : entries) names.push_back(entry.first);
  return names;
}

void Properties::setProperty(const std::string& key, const std::string& value) {
  entries[key] = value;
}

bool Properties::removeProperty(const std::string& key) { return entries.erase(key) != 0; }

Properties Properties::getPropertySubset(const std::string& prefix) const {
  Properties subset;
  if (keyReads) {
    subset.keyReads = keyReads;
    subset.keyReadsPrefix = keyReadsPrefix + prefix;
    std::lock_guard<std::mutex> lock(keyReads->mutex);
    if (keyReads->open) keyReads->subsets.insert(subset.keyReadsPrefix);
  }
  for (const auto& entry : entries) {
    if (entry.first.compare(0, prefix.size(), prefix) == 0) {
      subset.entries[entry.first.substr(prefix.size())] = entry.second;
    }
  }
  return subset;
}

}  // namespace helpers

namespace detail {

std::shared_ptr<KeyReads> PropertiesAccess::track(helpers::Properties& properties,
                                                  const std::string& filePrefix) {
  properties.keyReads = std::make_shared<KeyReads>(filePrefix);
  properties.keyReadsPrefix.clear();
  return properties.keyReads;
}

void PropertiesAccess::untrack(helpers::Properties& properties) {
  if (!properties.keyReads) return;
  {
    std::lock_guard<std::mutex> lock(properties.keyReads->mutex);
    properties.keyReads->open = false;
  }
  properties.keyReads.reset();
  properties.keyReadsPrefix.clear();
}

std::string PropertiesAccess::keyInFile(const helpers::Properties& properties,
                                        const std::string& key) {
  if (!properties.keyReads) return key;
  return properties.keyReads->filePrefix + properties.keyReadsPrefix + key;
}

std::size_t boundedEditDistance(const std::string& a, const std::string& b, std::size_t limit) {
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  if ((n > m ? n - m : m - n) > limit) return limit + 1;
  // One row of the distance table at a time, computed only within limit of
  // the diagonal; cells outside that band count as limit + 1.
  const std::size_t over = limit + 1;
  std::vector<std::size_t> previous(m + 1, over);
  std::vector<std::size_t> current(m + 1, over);
  for (std::size_t j = 0; j <= m && j <= limit; ++j) previous[j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    std::fill(current.begin(), current.end(), over);
    const std::size_t from = i > limit ? i - limit : 0;
    const std::size_t to = std::min(m, i + limit);
    if (from == 0) current[0] = i <= limit ? i : over;
    std::size_t best = current[0];
    for (std::size_t j = from == 0 ? 1 : from; j <= to; ++j) {
      std::size_t cell = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      cell = std::min(cell, previous[j] + 1);
      cell = std::min(cell, current[j - 1] + 1);
      current[j] = std::min(cell, over);
      best = std::min(best, current[j]);
    }
    if (best > limit) return over;
    std::swap(previous, current);
  }
  return std::min(previous[m], over);
}

}  // namespace detail
}  // namespace sorvane
