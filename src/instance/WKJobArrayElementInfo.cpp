#include "instance/WKJobArrayElementInfo.h"

#include "common/WKArchive.h"
#include "common/logMessage.h"
#include "instance/WKJobInstance.h"

bool WKJobArrayElementInfo::hasFailed() const {
    return m_state == WKJobState::Exit || m_state == WKJobState::Killed;
}

WKArchive& operator<<(WKArchive& ar, const WKJobArrayElementInfo& element) {
    logMessage("WKJobArrayElementInfo", 9, "WKArchive<<WKJobArrayElementInfo&: entered");
    ar << "<WKJobArrayElementInfo>";
    ar << static_cast<int>(element.m_state) << element.m_exitCode << element.m_startTime
       << element.m_finishTime;
    ar << "</WKJobArrayElementInfo>";
    logMessage("WKJobArrayElementInfo", 9, "WKArchive<<WKJobArrayElementInfo&: Finished");
    return ar;
}

WKArchive& operator>>(WKArchive& ar, WKJobArrayElementInfo& element) {
    logMessage("WKJobArrayElementInfo", 9, "WKArchive>>WKJobArrayElementInfo&: entered");
    if (!ar.verifyNextString("<WKJobArrayElementInfo>")) {
        ar.failContainerTag(6231, "WKArchive>>WKJobArrayElementInfo&: Begin not found, exited");
    }
    int state = 0;
    ar >> state >> element.m_exitCode >> element.m_startTime >> element.m_finishTime;
    element.m_state = state;
    if (!ar.verifyNextString("</WKJobArrayElementInfo>")) {
        ar.failContainerTag(6232,
                            "WKArchive>>WKJobArrayElementInfo&: failed to verify sentinal, exited");
    }
    logMessage("WKJobArrayElementInfo", 9, "WKArchive>>WKJobArrayElementInfo&: Finished");
    return ar;
}
