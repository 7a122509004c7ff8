/*
 * Holds one process-wide provider in an atomic and calls it afresh at each get.
 */
#include "event/WKFlowHandlerFilter.h"

#include <atomic>

namespace {

std::atomic<WKFlowHandlerFilter::Provider>& provider() {
    static std::atomic<WKFlowHandlerFilter::Provider> current{nullptr};
    return current;
}

}  // namespace

void WKFlowHandlerFilter::provide(Provider given) {
    provider().store(given);
}

WKEventFilter* WKFlowHandlerFilter::get() {
    // Loaded once, so the pointer tested is also the one called, even if provide stores null in
    // between.
    Provider current = provider().load();
    return current != nullptr ? current() : nullptr;
}
