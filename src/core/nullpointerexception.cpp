/*
 * Reports a null pointer as a std::runtime_error carrying the source position, such as
 * "NullPointer: file=a.cpp line=7" and a newline.
 */
#include <sorvane/helpers/nullpointerexception.h>

#include <sorvane/helpers/stringhelper.h>

namespace sorvane {
namespace helpers {

NullPointerException::NullPointerException(const std::string& message)
    : std::runtime_error(message) {}

NullPointerException::~NullPointerException() = default;

void raiseNullPointer(const char* file, int line) {
  // A null file becomes empty text, as appending a null char pointer is undefined.
  throw NullPointerException(std::string("NullPointer: file=") + (file != nullptr ? file : "") +
                             " line=" + integerToString(line) + "\n");
}

}  // namespace helpers
}  // namespace sorvane
