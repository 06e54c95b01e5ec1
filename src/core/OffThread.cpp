/*
 * Keeps one process-wide flag in a relaxed atomic, so threads may read and set it without a lock,
 * though it orders no other data.
 */
#include "core/OffThread.h"

#include <atomic>

namespace Core {

namespace {
std::atomic<bool> gQuitting{false};
}  // namespace

bool Quitting() noexcept {
    return gQuitting.load(std::memory_order_relaxed);
}

void SetQuitting(bool quitting) noexcept {
    gQuitting.store(quitting, std::memory_order_relaxed);
}

}  // namespace Core
