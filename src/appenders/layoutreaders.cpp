#include "layoutreaders.h"

#include "platform/platform.h"

namespace sorvane {
namespace detail {

void LayoutReaders::publish(Layout* next) {
  published.store(next, std::memory_order_seq_cst);
  const unsigned old = epoch.fetch_add(1, std::memory_order_seq_cst);
  // A reader that counted itself in the old epoch's counter after this
  // point sees the moved epoch and leaves again; one counted before is
  // waited for. Formatting one event takes microseconds.
  std::atomic<unsigned>& counter = readers[old & 1u];
  while (counter.load(std::memory_order_acquire) != 0) platform::yieldThread();
}

}  // namespace detail
}  // namespace sorvane
