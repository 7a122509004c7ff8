// The archive form of a flow definition and of its item records. Fields added
// by later formats are read only from archives of that format or later; the
// writer always writes every field.
#include <syslog.h>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "flow/WKFlow.h"
#include "flow/WKFlowFailure.h"

namespace {

// The formats that added fields to a definition.
constexpr double kTagVersion = 5.4;        // tag, instance ids and removed mark after this
constexpr double kOddTagVersion = 5.21;    // ... and exactly in this one
constexpr double kFlowArrayVersion = 5.4;  // flow arrays from this one
constexpr double kVersionedVersion = 8;    // version, effective, published, dynamic items
constexpr double kDependedVersion = 9.106;
constexpr double kOddDependedVersion = 8.11;
constexpr double kDraftVersion = 10.2;

bool atLeast(const WKArchive& ar, double version) {
    return WKUtils::compareDouble(ar.getVersion(), version) >= 0;
}

bool exactly(const WKArchive& ar, double version) {
    return WKUtils::compareDouble(ar.getVersion(), version) == 0;
}

// A record reader's sentinel check: the name of the operator, the tag it
// expects and the code it raises.
void expect(WKArchive& ar, const char* tag, const std::string& operation, const char* what,
            int code) {
    if (!ar.verifyNextString(tag)) {
        std::string text = operation + what;
        ar.failContainerTag(code, text.c_str());
    }
}

void expectBegin(WKArchive& ar, const char* tag, const std::string& operation, int code) {
    expect(ar, tag, operation, ": Begin not found, exited", code);
}

void expectEnd(WKArchive& ar, const char* tag, const std::string& operation, int code) {
    expect(ar, tag, operation, ": failed to verify sentinal, exited", code);
}

// A list that is present but holds nothing counts as none.
WKEventsDefListPtr readEvents(WKArchive& ar) {
    WKEventsDefListType* list = nullptr;
    ar >> list;
    WKEventsDefListPtr events(list);
    if (events != nullptr && events->m_eventDefs.empty()) {
        events.reset();
    }
    return events;
}

template <class Record>
const Record& recordOf(const std::unique_ptr<Record>& record, const char* operation, int message,
                       int code) {
    if (record == nullptr) {
        failMissingItem(operation, __LINE__, message, code);
    }
    return *record;
}

}  // namespace

WKArchive& operator<<(WKArchive& ar, const Ref<WKFlow>& flow) {
    logMessage(__FILE__, LOG_DEBUG1, "WKArchive<<WKFlowPtr&: entered");
    if (flow == nullptr) {
        failMissingItem("WKArchive<<WKFlowPtr&", __LINE__, 26179, 2007);
    }
    WKFlow& f = *flow;
    // As for a job's attributes: the refusal names the attribute and the flow.
    WKArchive::requireStorable(f.m_attributes, 26562, f.m_name);
    ar << "<WKFlow>";
    ar << f.m_name;
    ar << f.ObservableReferable::getName();
    ar << f.m_flowIds;
    ar << f.m_deleted;
    ar << f.m_draft;
    f.m_version.WriteObject(ar);
    ar << f.m_effective;
    ar << f.m_securityDescriptor;
    ar << (f.m_state != 0);
    ar << f.m_published;
    ar << static_cast<long>(f.m_releaseTime);
    ar << f.m_triggeringEvents;
    ar << f.m_combinationType;
    ar << f.m_mJobEvents;
    ar << f.m_mJobArrayEvents;
    ar << f.m_mSubFlowEvents;
    ar << f.m_mFlowArrayEvents;
    ar << f.m_mDynamicSubFlowEvents;
    ar << f.m_mDynamicFlowArrayEvents;
    ar << f.m_mDependedItems;
    ar << f.m_attributes;
    ar << f.m_exceptionHandlers;
    ar << "</WKFlow>";
    logMessage(__FILE__, LOG_DEBUG1, "WKArchive<<WKFlowPtr&: Finished");
    return ar;
}

WKArchive& operator>>(WKArchive& ar, Ref<WKFlow>& flow) {
    static const std::string kOp = "WKArchive>>WKFlowPtr&";
    logMessage(__FILE__, LOG_DEBUG1, "%s: entered", kOp.c_str());
    expectBegin(ar, "<WKFlow>", kOp, 6022);
    flow = new WKFlow("dummy");
    WKFlow& f = *flow;
    ar >> f.m_name;
    bool hasTag = false;
    std::string tag;
    if (exactly(ar, kOddTagVersion) || WKUtils::compareDouble(ar.getVersion(), kTagVersion) > 0) {
        ar >> tag;
        f.ObservableReferable::setName(tag);
        hasTag = true;
        ar >> f.m_flowIds;
        ar >> f.m_deleted;
    }
    if (atLeast(ar, kDraftVersion)) {
        ar >> f.m_draft;
    }
    if (atLeast(ar, kVersionedVersion)) {
        f.m_version.ReadObject(ar);
        ar >> f.m_effective;
    }
    ar >> f.m_securityDescriptor;
    bool released = false;
    ar >> released;
    f.m_state = released ? 1 : 0;
    if (atLeast(ar, kVersionedVersion)) {
        bool published = false;
        ar >> published;
        // The descriptor's own record does not carry the mark.
        f.setPublished(published);
    }
    long releaseTime = 0;
    ar >> releaseTime;
    f.m_releaseTime = releaseTime;
    ar >> f.m_triggeringEvents;
    ar >> f.m_combinationType;
    ar >> f.m_mJobEvents;
    ar >> f.m_mJobArrayEvents;
    ar >> f.m_mSubFlowEvents;
    if (atLeast(ar, kFlowArrayVersion)) {
        ar >> f.m_mFlowArrayEvents;
    }
    if (atLeast(ar, kVersionedVersion)) {
        ar >> f.m_mDynamicSubFlowEvents;
        ar >> f.m_mDynamicFlowArrayEvents;
    }
    if (atLeast(ar, kDependedVersion) || exactly(ar, kOddDependedVersion)) {
        ar >> f.m_mDependedItems;
    }
    ar >> f.m_attributes;
    ar >> f.m_exceptionHandlers;
    expectEnd(ar, "</WKFlow>", kOp, 6023);
    if (hasTag) {
        f.setAllNameTags(tag);
    }
    logMessage(__FILE__, LOG_DEBUG1, "%s: Finished", kOp.c_str());
    return ar;
}

WKArchive& operator<<(WKArchive& ar, const std::unique_ptr<JobEvents>& record) {
    logMessage(__FILE__, LOG_DEBUG2, "WKArchive<<JobEvents*&: entered");
    const JobEvents& r = recordOf(record, "WKArchive<<JobEvents*&", 26181, 2005);
    ar << "<JobEvents>";
    ar << r.job;
    ar << r.events.get();
    ar << "</JobEvents>";
    logMessage(__FILE__, LOG_DEBUG2, "WKArchive<<JobEvents*&: Finished");
    return ar;
}

WKArchive& operator>>(WKArchive& ar, std::unique_ptr<JobEvents>& record) {
    static const std::string kOp = "WKArchive>>JobEvents*&";
    logMessage(__FILE__, LOG_DEBUG2, "%s: entered", kOp.c_str());
    expectBegin(ar, "<JobEvents>", kOp, 6024);
    auto read = std::make_unique<JobEvents>();
    ar >> read->job;
    read->events = readEvents(ar);
    expectEnd(ar, "</JobEvents>", kOp, 6025);
    record = std::move(read);
    logMessage(__FILE__, LOG_DEBUG2, "%s: Finished", kOp.c_str());
    return ar;
}

WKArchive& operator<<(WKArchive& ar, const std::unique_ptr<JobArrayEvents>& record) {
    logMessage(__FILE__, LOG_DEBUG2, "WKArchive<<JobArrayEvents*&: entered");
    const JobArrayEvents& r = recordOf(record, "WKArchive<<JobArrayEvents*&", 26181, 2005);
    ar << "<JobArrayEvents>";
    ar << r.job;
    ar << r.events.get();
    ar << r.indexList;
    ar << "</JobArrayEvents>";
    logMessage(__FILE__, LOG_DEBUG2, "WKArchive<<JobArrayEvents*&: Finished");
    return ar;
}

WKArchive& operator>>(WKArchive& ar, std::unique_ptr<JobArrayEvents>& record) {
    static const std::string kOp = "WKArchive>>JobArrayEvents*&";
    logMessage(__FILE__, LOG_DEBUG2, "%s: entered", kOp.c_str());
    expectBegin(ar, "<JobArrayEvents>", kOp, 6026);
    auto read = std::make_unique<JobArrayEvents>();
    ar >> read->job;
    read->events = readEvents(ar);
    ar >> read->indexList;
    expectEnd(ar, "</JobArrayEvents>", kOp, 6027);
    record = std::move(read);
    logMessage(__FILE__, LOG_DEBUG2, "%s: Finished", kOp.c_str());
    return ar;
}

WKArchive& operator<<(WKArchive& ar, const std::unique_ptr<SubFlowEvents>& record) {
    logMessage(__FILE__, LOG_DEBUG2, "WKArchive<<SubFlowEvents*&: entered");
    const SubFlowEvents& r = recordOf(record, "WKArchive<<SubFlowEvents*&", 26179, 2007);
    ar << "<SubFlowEvents>";
    ar << r.flow;
    ar << r.events.get();
    ar << "</SubFlowEvents>";
    logMessage(__FILE__, LOG_DEBUG2, "WKArchive<<SubFlowEvents*&: Finished");
    return ar;
}

WKArchive& operator>>(WKArchive& ar, std::unique_ptr<SubFlowEvents>& record) {
    static const std::string kOp = "WKArchive>>SubFlowEvents*&";
    logMessage(__FILE__, LOG_DEBUG2, "%s: entered", kOp.c_str());
    expectBegin(ar, "<SubFlowEvents>", kOp, 6028);
    auto read = std::make_unique<SubFlowEvents>();
    ar >> read->flow;
    read->events = readEvents(ar);
    expectEnd(ar, "</SubFlowEvents>", kOp, 6029);
    record = std::move(read);
    logMessage(__FILE__, LOG_DEBUG2, "%s: Finished", kOp.c_str());
    return ar;
}

WKArchive& operator<<(WKArchive& ar, const std::unique_ptr<FlowArrayEvents>& record) {
    logMessage(__FILE__, LOG_DEBUG2, "WKArchive<<FlowArrayEvents*&: entered");
    const FlowArrayEvents& r = recordOf(record, "WKArchive<<FlowArrayEvents*&", 26179, 2007);
    ar << "<FlowArrayEvents>";
    ar << r.flow;
    ar << r.firstElement << r.lastElement;
    ar << r.events.get();
    ar << "</FlowArrayEvents>";
    logMessage(__FILE__, LOG_DEBUG2, "WKArchive<<FlowArrayEvents*&: Finished");
    return ar;
}

WKArchive& operator>>(WKArchive& ar, std::unique_ptr<FlowArrayEvents>& record) {
    static const std::string kOp = "WKArchive>>FlowArrayEvents*&";
    logMessage(__FILE__, LOG_DEBUG2, "%s: entered", kOp.c_str());
    expectBegin(ar, "<FlowArrayEvents>", kOp, 6117);
    auto read = std::make_unique<FlowArrayEvents>();
    ar >> read->flow;
    ar >> read->firstElement >> read->lastElement;
    read->events = readEvents(ar);
    expectEnd(ar, "</FlowArrayEvents>", kOp, 6118);
    record = std::move(read);
    logMessage(__FILE__, LOG_DEBUG2, "%s: Finished", kOp.c_str());
    return ar;
}

WKArchive& operator<<(WKArchive& ar, const std::unique_ptr<DynamicSubFlowEvents>& record) {
    logMessage(__FILE__, LOG_DEBUG2, "WKArchive<<DynamicSubFlowEvents*&: entered");
    const DynamicSubFlowEvents& r =
        recordOf(record, "WKArchive<<DynamicSubFlowEvents*&", 26179, 2007);
    ar << "<DynamicSubFlowEvents>";
    ar << r.dynamicFlow;
    ar << r.events.get();
    ar << "</DynamicSubFlowEvents>";
    logMessage(__FILE__, LOG_DEBUG2, "WKArchive<<DynamicSubFlowEvents*&: Finished");
    return ar;
}

WKArchive& operator>>(WKArchive& ar, std::unique_ptr<DynamicSubFlowEvents>& record) {
    static const std::string kOp = "WKArchive>>DynamicSubFlowEvents*&";
    logMessage(__FILE__, LOG_DEBUG2, "%s: entered", kOp.c_str());
    expectBegin(ar, "<DynamicSubFlowEvents>", kOp, 6094);
    auto read = std::make_unique<DynamicSubFlowEvents>();
    ar >> read->dynamicFlow;
    read->events = readEvents(ar);
    expectEnd(ar, "</DynamicSubFlowEvents>", kOp, 6095);
    record = std::move(read);
    logMessage(__FILE__, LOG_DEBUG2, "%s: Finished", kOp.c_str());
    return ar;
}

WKArchive& operator<<(WKArchive& ar, const std::unique_ptr<DynamicFlowArrayEvents>& record) {
    logMessage(__FILE__, LOG_DEBUG, "WKArchive<<DynamicFlowArrayEvents*&: entered");
    const DynamicFlowArrayEvents& r =
        recordOf(record, "WKArchive<<DynamicFlowArrayEvents*&", 26179, 2007);
    ar << "<DynamicFlowArrayEvents>";
    ar << r.dynamicFlow;
    ar << r.firstElement << r.lastElement;
    ar << r.events.get();
    ar << "</DynamicFlowArrayEvents>";
    logMessage(__FILE__, LOG_DEBUG, "WKArchive<<DynamicFlowArrayEvents*&: Finished");
    return ar;
}

WKArchive& operator>>(WKArchive& ar, std::unique_ptr<DynamicFlowArrayEvents>& record) {
    static const std::string kOp = "WKArchive>>DynamicFlowArrayEvents*&";
    logMessage(__FILE__, LOG_DEBUG, "%s: entered", kOp.c_str());
    expectBegin(ar, "<DynamicFlowArrayEvents>", kOp, 6096);
    auto read = std::make_unique<DynamicFlowArrayEvents>();
    ar >> read->dynamicFlow;
    ar >> read->firstElement >> read->lastElement;
    read->events = readEvents(ar);
    expectEnd(ar, "</DynamicFlowArrayEvents>", kOp, 6097);
    record = std::move(read);
    logMessage(__FILE__, LOG_DEBUG, "%s: Finished", kOp.c_str());
    return ar;
}

WKArchive& operator<<(WKArchive& ar, const DependedItemValueType& record) {
    logMessage(__FILE__, LOG_DEBUG3, "WKArchive<<DependedItemValueType*&: entered");
    ar << "<DependedItemValueType>";
    ar << record.first << record.second;
    ar << "</DependedItemValueType>";
    logMessage(__FILE__, LOG_DEBUG3, "WKArchive<<DependedItemValueType*&: Finished");
    return ar;
}

WKArchive& operator>>(WKArchive& ar, DependedItemValueType& record) {
    static const char* const kOp = "WKArchive>>DependedItemValueType*&";
    logMessage(__FILE__, LOG_DEBUG3, "%s: entered", kOp);
    if (!ar.verifyNextString("<DependedItemValueType>")) {
        logMessage(__FILE__, LOG_DEBUG3, "%s: Begin not found, exited", kOp);
        WKStorageException e(6131, 3);
        e << ar.getFileName();
        e.log();
        throw e;
    }
    ar >> record.first >> record.second;
    if (!ar.verifyNextString("</DependedItemValueType>")) {
        logMessage(__FILE__, LOG_DEBUG3, "%s: failed to verify sentinal, exited", kOp);
        WKStorageException e(6132, 3);
        e << ar.getFileName();
        e.log();
        throw e;
    }
    logMessage(__FILE__, LOG_DEBUG3, "%s: Finished", kOp);
    return ar;
}
