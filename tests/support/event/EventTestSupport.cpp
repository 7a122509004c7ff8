/*
 * Gives event tests a job definition, two event classes and a subscriber that records what reaches
 * it. The runtime class records are registered during static initialisation, and the routing table
 * leads each event class to its handler in Recorder; both handlers end in record. jobEvent builds
 * an event with two number marks, which mark reads back.
 */
#include "support/event/EventTestSupport.h"

#include "common/WKRuntimeClass.h"
#include "event/WKEventRouter.h"

namespace eventtest {

const WKRuntimeClass TestJobDef::runtimeClass = {"TestJobDef", &WKEventDef::runtimeClass,
                                                 &WKCreatePersistent<TestJobDef>};
const WKRuntimeClass TestJobEvent::runtimeClass = {"TestJobEvent", &WKEvent::runtimeClass,
                                                   &WKCreatePersistent<TestJobEvent>};
const WKRuntimeClass OtherEvent::runtimeClass = {"OtherEvent", &WKEvent::runtimeClass,
                                                 &WKCreatePersistent<OtherEvent>};

namespace {
// Statics of one file are initialised from top to bottom, so the class records above are ready
// when these objects take their addresses.
const WKRuntimeClassInit g_defRegistration(&TestJobDef::runtimeClass);
const WKRuntimeClassInit g_eventRegistration(&TestJobEvent::runtimeClass);
const WKRuntimeClassInit g_otherRegistration(&OtherEvent::runtimeClass);

WKEventRouter<Recorder, TestJobEvent> g_jobRouter(&Recorder::onJob);
WKEventRouter<Recorder, OtherEvent> g_otherRouter(&Recorder::onOther);
// The table carries no length; the null pair marks its end and must stay last.
const WKEventRoutingEntry g_recorderEntries[] = {{&TestJobEvent::runtimeClass, &g_jobRouter},
                                                 {&OtherEvent::runtimeClass, &g_otherRouter},
                                                 {nullptr, nullptr}};
}  // namespace

const WKEventRoutingTable Recorder::routingTable = {&WKSubscriber::routingTable, g_recorderEntries};

void Recorder::record(WKEvent* event) {
    // fetch_add returns the value before the addition: the first delivery gets 0, and one entering
    // before it leaves gets 1 and counts as an overlap.
    if (m_inside.fetch_add(1) != 0) {
        ++m_overlaps;
    }
    {
        // The lock ends with this block, so the action below can call events() or count(), which
        // take the same mutex.
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.emplace_back(event);
    }
    if (m_action) {
        m_action(*this, event);
    }
    m_inside.fetch_sub(1);
}

Ref<WKEvent> jobEvent(const std::string& item, int publisher, int number) {
    Ref<WKEvent> event = new TestJobEvent(Ref<WKEventDef>(new TestJobDef(item, "Done")));
    event->setProperty("P", std::to_string(publisher));
    event->setProperty("N", std::to_string(number));
    return event;
}

int mark(const Ref<WKEvent>& event, const char* key) {
    return std::stoi(event->getProperty(key));
}

void TestJobDef::WriteObject(WKArchive& ar) {
    ar << "<TestJobDef>";
    WKEventDef::WriteObject(ar);
    ar << m_item << m_type << m_generator;
    ar << "</TestJobDef>";
}

void TestJobDef::ReadObject(WKArchive& ar) {
    // Tags and fields must be read in the order WriteObject wrote them.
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
    // The match is one-sided: a definition on "12:a" matches another with an empty item, but not
    // the other way round.
    return job != nullptr && job->m_generator == m_generator && job->m_type == m_type &&
           (job->m_item.empty() || job->m_item == m_item);
}

bool TestJobDef::equals(const WKEventDef* other) const {
    // Proxies must also agree on the instance id. matches has already turned down null, so other
    // can be used here.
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
