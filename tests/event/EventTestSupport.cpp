#include "EventTestSupport.h"

#include "common/WKRuntimeClass.h"

namespace eventtest {

const WKRuntimeClass TestJobDef::runtimeClass = {"TestJobDef", &WKEventDef::runtimeClass,
                                                 &WKCreatePersistent<TestJobDef>};
const WKRuntimeClass TestJobEvent::runtimeClass = {"TestJobEvent", &WKEvent::runtimeClass,
                                                   &WKCreatePersistent<TestJobEvent>};
const WKRuntimeClass OtherEvent::runtimeClass = {"OtherEvent", &WKEvent::runtimeClass,
                                                 &WKCreatePersistent<OtherEvent>};

namespace {
const WKRuntimeClassInit g_defRegistration(&TestJobDef::runtimeClass);
const WKRuntimeClassInit g_eventRegistration(&TestJobEvent::runtimeClass);
const WKRuntimeClassInit g_otherRegistration(&OtherEvent::runtimeClass);
}  // namespace

void TestJobDef::WriteObject(WKArchive& ar) {
    ar << "<TestJobDef>";
    WKEventDef::WriteObject(ar);
    ar << m_item << m_type << m_generator;
    ar << "</TestJobDef>";
}

void TestJobDef::ReadObject(WKArchive& ar) {
    verifyClassTag(ar, "TestJobDef", true, kBeginCode);
    WKEventDef::ReadObject(ar);
    ar >> m_item >> m_type >> m_generator;
    verifyClassTag(ar, "TestJobDef", false, kEndCode);
}

int64_t TestJobDef::getInstanceId() const {
    return isProxy() ? WKEventDef::getInstanceId() : WKEventDef::getInstanceId(m_item);
}

bool TestJobDef::matches(const WKEventDef* other) const {
    const auto* job = dynamic_cast<const TestJobDef*>(other);
    return job != nullptr && job->m_generator == m_generator && job->m_type == m_type &&
           (job->m_item.empty() || job->m_item == m_item);
}

bool TestJobDef::equals(const WKEventDef* other) const {
    return matches(other) && (!isProxy() || getInstanceId() == other->getInstanceId());
}

Ref<WKEvent> TestJobDef::createEvent() {
    return new TestJobEvent(Ref<WKEventDef>(this));
}

bool TestJobEvent::equals(const WKEvent* other) const {
    const auto* job = dynamic_cast<const TestJobEvent*>(other);
    return job != nullptr && job->getEventDef() != nullptr && getEventDef() != nullptr &&
           getEventDef()->equals(job->getEventDef().get());
}

}  // namespace eventtest
