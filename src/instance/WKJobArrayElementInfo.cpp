#include "instance/WKJobArrayElementInfo.h"

#include "instance/WKJobInstance.h"

bool WKJobArrayElementInfo::hasFailed() const {
    return m_state == WKJobState::Exit || m_state == WKJobState::Killed;
}
