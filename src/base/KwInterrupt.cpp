/*
 * Keeps one process-wide check in an atomic pointer, which pollers load once and call if it is
 * set.
 */
#include "base/KwInterrupt.h"

#include <atomic>

namespace kw {

namespace {
std::atomic<TInterruptCheck> installedCheck{nullptr};
}

void SetInterruptCheck(TInterruptCheck check) { installedCheck.store(check); }

bool InterruptRequested() {
  const TInterruptCheck check = installedCheck.load(std::memory_order_relaxed);
  return check != nullptr && check();
}

}  // namespace kw
