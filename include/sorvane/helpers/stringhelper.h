/// @file
/// Small string helpers: case mapping, token splitting and integer text.
#ifndef SORVANE_HELPERS_STRINGHELPER_H
#define SORVANE_HELPERS_STRINGHELPER_H

#include <string>

#include <sorvane/config.h>

namespace sorvane {
namespace helpers {

///@{
/// A copy of s with each character mapped by the C library's toupper or
/// tolower in the default locale, so that only the ASCII letters change.
SORVANE_EXPORT std::string toUpper(const std::string& s);
SORVANE_EXPORT std::string toLower(const std::string& s);
///@}

/// The decimal text of value: "0", "42", "-1". No leading zeros or grouping.
SORVANE_EXPORT std::string integerToString(int value);

/// Splits s at each delimiter and appends the pieces, in order, to output
/// (any container of std::string with push_back). A delimiter always ends the
/// current piece, even an empty one; with collapseDelimiters, a run of
/// delimiters counts as one. A trailing piece is appended only if non-empty.
/// With ',' and collapsing: "A,,B" -> A, B; ",A," -> "", A; "" -> nothing.
template <class StringList>
void splitTokens(const std::string& s, char delimiter, StringList& output,
                 bool collapseDelimiters) {
  std::string token;
  for (std::string::size_type i = 0; i < s.size(); ++i) {
    if (s[i] != delimiter) {
      token += s[i];
      continue;
    }
    output.push_back(token);
    token.clear();
    if (collapseDelimiters) {
      while (i + 1 < s.size() && s[i + 1] == delimiter) ++i;
    }
  }
  if (!token.empty()) output.push_back(token);
}

}  // namespace helpers
}  // namespace sorvane

#endif  // SORVANE_HELPERS_STRINGHELPER_H
