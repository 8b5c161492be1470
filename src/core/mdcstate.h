// The calling thread's MDC snapshot, as events capture it. Internal to the
// library; never installed.
#ifndef SORVANE_SRC_MDCSTATE_H
#define SORVANE_SRC_MDCSTATE_H

#include <map>
#include <memory>
#include <string>

namespace sorvane {
namespace detail {

typedef std::map<std::string, std::string> MDCMap;

// The calling thread's current snapshot, shared; null when its map is empty
// (the common case costs no reference count).
std::shared_ptr<const MDCMap> currentMDC();

}  // namespace detail
}  // namespace sorvane

#endif  // SORVANE_SRC_MDCSTATE_H
