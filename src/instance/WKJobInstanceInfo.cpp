#include "instance/WKJobInstanceInfo.h"

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKKinds.h"
#include "common/logMessage.h"
#include "flow/WKJob.h"

namespace {
const char* const kSource = "WKJobInstanceInfo";
}  // namespace

bool WKJobInstanceInfo::waitsToStart() const {
    int state = m_jobInstance->getState();
    return (state == WKJobState::Waiting || state == WKJobState::WaitSuspended) && !m_submitted;
}

bool WKJobInstanceInfo::waitsOnlyForEvents() const {
    return m_jobInstance->getState() == WKJobState::Waiting && !m_submitted &&
           !m_jobInstance->isRerunPending() && !m_jobInstance->isOnHold();
}

std::string WKJobInstanceInfo::triggerType() const {
    Ref<WKJob> job = m_jobInstance->getJob();
    return job != nullptr ? job->getExecutionType() : std::string();
}

bool WKJobInstanceInfo::startsAfterEnd() const {
    std::string type = triggerType();
    return WKKinds::has(type, WKKinds::kLinkJob | WKKinds::kAlarmJob);
}

WKArchive& operator<<(WKArchive& ar, const std::unique_ptr<WKJobInstanceInfo>& record) {
    logMessage(kSource, 9, "WKArchive<<WKJobInstanceInfo&: entered");
    if (record == nullptr) {
        throw WKEngineException(2002, 3);
    }
    ar << "<WKJobInstanceInfo>";
    ar << record->m_jobInstance;
    ar << record->m_pEvents;
    ar << record->m_CombineType;
    ar << "</WKJobInstanceInfo>";
    logMessage(kSource, 9, "WKArchive<<WKJobInstanceInfo&: Finished");
    return ar;
}

WKArchive& operator>>(WKArchive& ar, std::unique_ptr<WKJobInstanceInfo>& record) {
    logMessage(kSource, 9, "WKArchive>>WKJobInstanceInfo&: entered");
    if (!ar.verifyNextString("<WKJobInstanceInfo>")) {
        ar.failContainerTag(6036, "WKArchive>>WKJobInstanceInfo&: Begin not found, exited");
    }
    record = std::make_unique<WKJobInstanceInfo>();
    ar >> record->m_jobInstance;
    ar >> record->m_pEvents;
    ar >> record->m_CombineType;
    if (!ar.verifyNextString("</WKJobInstanceInfo>")) {
        ar.failContainerTag(6037,
                            "WKArchive>>WKJobInstanceInfo&: failed to verify sentinal, exited");
    }
    logMessage(kSource, 9, "WKArchive>>WKJobInstanceInfo&: Finished");
    return ar;
}
