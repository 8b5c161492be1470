#include <sorvane/helpers/stringhelper.h>

#include <cctype>

namespace sorvane {
namespace helpers {

std::string toUpper(const std::string& s) {
  std::string result(s);
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

std::string toLower(const std::string& s) {
  std::string result(s);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

std::string integerToString(int value) {
  // Work on the magnitude as unsigned so that the most negative int has one.
  unsigned int magnitude =
      value < 0 ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
  char digits[16];
  char* end = digits + sizeof digits;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--p = '-';
  return std::string(p, end);
}

}  // namespace helpers
}  // namespace sorvane
