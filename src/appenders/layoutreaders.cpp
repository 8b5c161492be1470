#include "layoutreaders.h"

#include "platform/platform.h"

namespace sorvane {
namespace detail {

unsigned LayoutReaders::publishOnly(Layout* next) {
  published.store(next, std::memory_order_seq_cst);
  return epoch.fetch_add(1, std::memory_order_seq_cst);
}

void LayoutReaders::waitForReadersOf(unsigned old) {
  // A reader that counted itself in the old epoch's counter after the
  // publication sees the moved epoch and leaves again; one counted before is
  // waited for. Formatting one event takes microseconds. Readers of a later
  // epoch that share the counter (two epochs on) are waited for as well,
  // which costs time, never correctness.
  std::atomic<unsigned>& counter = readers[old & 1u];
  while (counter.load(std::memory_order_acquire) != 0) platform::yieldThread();
}

void LayoutReaders::publish(Layout* next) { waitForReadersOf(publishOnly(next)); }

}  // namespace detail
}  // namespace sorvane
