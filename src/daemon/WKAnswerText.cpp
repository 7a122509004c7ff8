#include "daemon/WKAnswerText.h"

#include <utility>

#include "common/Mutex.h"

namespace {
// A leaf lock: nothing else is taken while it is held.
Mutex g_keptLock;
std::string g_kept;
}  // namespace

WKAnswerText::WKAnswerText() {
    MutexGuard guard(g_keptLock);
    if (g_kept.capacity() >= kMinKeptBytes) {
        m_text.swap(g_kept);
        m_text.clear();
    }
}

WKAnswerText::~WKAnswerText() {
    const size_t room = m_text.capacity();
    if (room < kMinKeptBytes || room > kMaxKeptBytes) {
        return;
    }
    MutexGuard guard(g_keptLock);
    if (room > g_kept.capacity()) {
        // The smaller one goes with this object.
        m_text.swap(g_kept);
    }
}
