#include <sorvane/config.h>

namespace sorvane {

#define SORVANE_VERSION_TEXT_INNER(x) #x
#define SORVANE_VERSION_TEXT(x) SORVANE_VERSION_TEXT_INNER(x)

// Built from the library's own copy of the header when the library is
// compiled; a program compiled against other headers still sees this one.
const char* getVersionString() {
  return SORVANE_VERSION_TEXT(SORVANE_VERSION_MAJOR) "." SORVANE_VERSION_TEXT(
      SORVANE_VERSION_MINOR) "." SORVANE_VERSION_TEXT(SORVANE_VERSION_PATCH);
}

}  // namespace sorvane
