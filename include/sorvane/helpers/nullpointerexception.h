/// @file
/// The exception sorvane throws for an empty Logger handle.
#ifndef SORVANE_HELPERS_NULLPOINTEREXCEPTION_H
#define SORVANE_HELPERS_NULLPOINTEREXCEPTION_H

#include <stdexcept>
#include <string>

#include <sorvane/config.h>

namespace sorvane {
namespace helpers {

/// Thrown when an operation needs an object that is missing, such as the
/// implementation behind an empty Logger handle. It is a std::runtime_error
/// whose message is the text given at construction.
class SORVANE_EXPORT NullPointerException : public std::runtime_error {
 public:
  /// An exception whose what() is message.
  explicit NullPointerException(const std::string& message);
  ///@{
  /// Copyable, as every exception.
  NullPointerException(const NullPointerException&) = default;
  NullPointerException& operator=(const NullPointerException&) = default;
  ///@}
  ~NullPointerException() override;
};

/// Throws NullPointerException with the text
/// "NullPointer: file=<file> line=<line>" followed by a line feed.
/// A null file is written as the empty text.
[[noreturn]] SORVANE_EXPORT void raiseNullPointer(const char* file, int line);

}  // namespace helpers
}  // namespace sorvane

#endif  // SORVANE_HELPERS_NULLPOINTEREXCEPTION_H
