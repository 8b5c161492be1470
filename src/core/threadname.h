// Internal companion of getCurrentThreadName (<sorvane/helpers/threads.h>).
#ifndef SORVANE_SRC_CORE_THREADNAME_H
#define SORVANE_SRC_CORE_THREADNAME_H

#include <string>

namespace sorvane {
namespace thread {

// Stores the calling thread's name in target, reusing its storage: what
// getCurrentThreadName returns, without a temporary string.
void assignCurrentThreadName(std::string& target);

}  // namespace thread
}  // namespace sorvane

#endif  // SORVANE_SRC_CORE_THREADNAME_H
