#include <sorvane/helpers/properties.h>

#include <fstream>
#include <istream>
#include <streambuf>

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

std::string Properties::getProperty(const std::string& key) const {
  const auto it = entries.find(key);
  return it == entries.end() ? std::string() : it->second;
}

std::string Properties::getProperty(const std::string& key, const std::string& defaultValue) const {
  const auto it = entries.find(key);
  return it == entries.end() ? defaultValue : it->second;
}

bool Properties::exists(const std::string& key) const { return entries.count(key) != 0; }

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
  for (const auto& entry : entries) {
    if (entry.first.compare(0, prefix.size(), prefix) == 0) {
      subset.entries[entry.first.substr(prefix.size())] = entry.second;
    }
  }
  return subset;
}

}  // namespace helpers
}  // namespace sorvane
