// Process-wide state of the library's life cycle. Internal.
#ifndef SORVANE_SRC_LIBRARYSTATE_H
#define SORVANE_SRC_LIBRARYSTATE_H

namespace sorvane {
namespace detail {

// True once the library has begun to tear down at process exit (or unload).
// Background threads check it and end; late logging calls find every
// appender closed and detached.
bool libraryUnloading();

}  // namespace detail
}  // namespace sorvane

#endif  // SORVANE_SRC_LIBRARYSTATE_H
