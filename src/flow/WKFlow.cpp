/*
 * Holds a flow definition as six maps, one per kind of item, from the item's name to a record of
 * the item and its dependency events. The add methods end in _storeRecord, which also feeds
 * m_mDependedItems, the reverse index from an item to those that wait for it. The getters go
 * through heldItem, which fails on a record without an item. Lookup, tagging, time zone stamping
 * and the test start check recurse into sub-flows and flow arrays. Methods that alter the
 * definition hold a WKDefinitionRevision::Change for their whole scope, while those that keep the
 * flow ids do not.
 */
#include "flow/WKFlow.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <set>

#include "common/WKException.h"
#include "common/WKFlowStorageBase.h"
#include "common/WKKinds.h"
#include "common/WKStringTokenizer.h"
#include "common/WKTimeZone.h"
#include "common/logMessage.h"
#include "flow/WKDefinitionHelpers.h"
#include "flow/WKDefinitionRevision.h"
#include "flow/WKFlowFailure.h"
#include "security/WKUser.h"

// These texts are stored as the kind of each entry in the reverse index. The add methods and
// restructFlowData must use the same label for the same map, or a rebuilt index would differ from
// one filled while adding.
const char* const WKFlow::kJobLabel = "Job";
const char* const WKFlow::kJobArrayLabel = "JobArray";
const char* const WKFlow::kSubFlowLabel = "SubFlow";
const char* const WKFlow::kFlowArrayLabel = "DynamicSubflow";
const char* const WKFlow::kDynamicSubFlowLabel = "FlowArray";
const char* const WKFlow::kDynamicFlowArrayLabel = "DynamciFlowArray";

namespace {

// The catalogue messages and codes of a record that lacks its item.
constexpr int kJobMissingMessage = 26181;
constexpr int kFlowMissingMessage = 26179;
constexpr int kJobMissingCode = 2005;
constexpr int kFlowMissingCode = 2007;

// A copy of an item's dependency list, or none when it has no definition.
WKEventsDefListPtr copyEvents(const WKEventsDefListPtr& events) {
    // Null and empty mean the same here, and the copy comes out as null in both cases. Code that
    // walks the records therefore has to test events for null before using it.
    if (events == nullptr || events->m_eventDefs.empty()) {
        return nullptr;
    }
    return WKEventsDefListPtr(WKEventsDefListType::create(*events));
}

// Hands a record's dependency list to a getter's output.
void giveEvents(const WKEventsDefListPtr& events, WKEventsDefListType& out) {
    // The output receives the same Ref objects that the record holds, not clones, so setting an
    // attribute on one of them also changes this flow's definition. The combination text is
    // written only when there are definitions; read it only if the list is not empty.
    if (events != nullptr && !events->m_eventDefs.empty()) {
        out.m_eventDefs.insert(out.m_eventDefs.end(), events->m_eventDefs.begin(),
                               events->m_eventDefs.end());
        out.m_CombineType = events->m_CombineType;
    }
}

// Every white-space character goes: an index list is stored in one piece.
std::string withoutBlanks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // For example "1-10, 20" becomes "1-10,20". The characters are listed one by one, so the
        // result does not depend on the locale.
        if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r') {
            out += c;
        }
    }
    return out;
}

// The generator types of dependencies on other items of the same flow.
bool isItemGenerator(const std::string& type) {
    return WKKinds::has(type, WKKinds::kItemEvents);
}

}  // namespace

namespace {

// Gives each flow object a number of its own, starting at 1, since fetch_add returns the value
// before the addition. Relaxed order is enough: callers need distinct numbers, not an ordering of
// other memory.
uint64_t nextSerial() {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

WKFlow::WKFlow(const std::string& name) : m_serial(nextSerial()), m_name(name) {}

// Makes a deep copy: items, dependency events, triggering events and the event definitions of the
// handlers are all cloned. The copy takes a new serial, and its base part is default-constructed,
// so the name tag that setAllNameTags put on the source is not passed on by this constructor. The
// lookup counts behind hasFlowId are not copied either, only the id list they are made from.
WKFlow::WKFlow(const WKFlow& source)
    : ObservableReferable(),
      m_serial(nextSerial()),
      m_name(source.m_name),
      m_flowIds(source.m_flowIds),
      m_deleted(source.m_deleted),
      m_draft(source.m_draft),
      m_version(source.m_version),
      m_effective(source.m_effective),
      m_state(source.m_state),
      m_published(source.m_published),
      m_releaseTime(source.m_releaseTime),
      m_combinationType(source.m_combinationType),
      m_attributes(source.m_attributes) {
    // The descriptor's assignment copies owner and user, not the published mark.
    m_securityDescriptor = source.m_securityDescriptor;
    for (const Ref<WKEventDef>& definition : source.m_triggeringEvents) {
        m_triggeringEvents.push_back(definition != nullptr ? definition->clone()
                                                           : Ref<WKEventDef>());
    }
    for (const auto& [name, record] : source.m_mJobEvents) {
        // The key is created before the record is tested, so a null record survives as a null
        // record under the same name. The copy then fails in heldItem just where the source would.
        // The five loops below follow the same pattern.
        std::unique_ptr<JobEvents>& copy = m_mJobEvents[name];
        if (record != nullptr) {
            copy = std::make_unique<JobEvents>();
            copy->job = record->job != nullptr ? record->job->clone() : Ref<WKJob>();
            copy->events = copyEvents(record->events);
        }
    }
    for (const auto& [name, record] : source.m_mJobArrayEvents) {
        std::unique_ptr<JobArrayEvents>& copy = m_mJobArrayEvents[name];
        if (record != nullptr) {
            copy = std::make_unique<JobArrayEvents>();
            copy->job = record->job != nullptr ? record->job->clone() : Ref<WKJob>();
            copy->events = copyEvents(record->events);
            copy->indexList = record->indexList;
        }
    }
    for (const auto& [name, record] : source.m_mSubFlowEvents) {
        std::unique_ptr<SubFlowEvents>& copy = m_mSubFlowEvents[name];
        if (record != nullptr) {
            copy = std::make_unique<SubFlowEvents>();
            // This runs the copy constructor for the nested flow, so the copying goes down the
            // whole tree and every nested flow gets its own serial.
            copy->flow = record->flow != nullptr ? clone(*record->flow) : Ref<WKFlow>();
            copy->events = copyEvents(record->events);
        }
    }
    for (const auto& [name, record] : source.m_mFlowArrayEvents) {
        std::unique_ptr<FlowArrayEvents>& copy = m_mFlowArrayEvents[name];
        if (record != nullptr) {
            copy = std::make_unique<FlowArrayEvents>();
            copy->flow = record->flow != nullptr ? clone(*record->flow) : Ref<WKFlow>();
            copy->firstElement = record->firstElement;
            copy->lastElement = record->lastElement;
            copy->events = copyEvents(record->events);
        }
    }
    for (const auto& [name, record] : source.m_mDynamicSubFlowEvents) {
        std::unique_ptr<DynamicSubFlowEvents>& copy = m_mDynamicSubFlowEvents[name];
        if (record != nullptr) {
            copy = std::make_unique<DynamicSubFlowEvents>();
            copy->dynamicFlow = record->dynamicFlow != nullptr ? record->dynamicFlow->clone()
                                                               : Ref<WKDynamicFlow>();
            copy->events = copyEvents(record->events);
        }
    }
    for (const auto& [name, record] : source.m_mDynamicFlowArrayEvents) {
        std::unique_ptr<DynamicFlowArrayEvents>& copy = m_mDynamicFlowArrayEvents[name];
        if (record != nullptr) {
            copy = std::make_unique<DynamicFlowArrayEvents>();
            copy->dynamicFlow = record->dynamicFlow != nullptr ? record->dynamicFlow->clone()
                                                               : Ref<WKDynamicFlow>();
            copy->firstElement = record->firstElement;
            copy->lastElement = record->lastElement;
            copy->events = copyEvents(record->events);
        }
    }
    // The index holds only names and labels, no pointers to items, so a plain copy fits the cloned
    // records and needs no rebuild.
    m_mDependedItems = source.m_mDependedItems;
    m_exceptionHandlers = cloneExceptionHandlers(source.m_exceptionHandlers);
}

// The maps would be destroyed in any case; clearing them in the body makes the release of the
// items, nested flows included, fall between the two log lines.
WKFlow::~WKFlow() {
    logMessage(__FILE__, LOG_DEBUG1, "WKFlow::~WKFlow() Started.");
    m_mJobEvents.clear();
    m_mJobArrayEvents.clear();
    m_mSubFlowEvents.clear();
    m_mFlowArrayEvents.clear();
    m_mDynamicSubFlowEvents.clear();
    m_mDynamicFlowArrayEvents.clear();
    m_mDependedItems.clear();
    logMessage(__FILE__, LOG_DEBUG1, "WKFlow::~WKFlow() Finished.");
}

Ref<WKFlow> WKFlow::clone(const WKFlow& source) {
    return Ref<WKFlow>(new WKFlow(source));
}

// The mark is kept in two places, the flow and its security descriptor, and this method sets them
// together. Writing m_published directly would let the two drift apart.
void WKFlow::setPublished(bool published) {
    // The object lives until the closing brace, so the whole alteration happens within its
    // lifetime. The same holds in the other methods that open with it; where one such method calls
    // another, the scopes nest.
    WKDefinitionRevision::Change change;
    m_published = published;
    m_securityDescriptor.setPublished(published);
}

// The returned reference is the flow's own list, not a copy: it follows later changes and must not
// outlive the flow.
const WKEventDefList& WKFlow::getTriggeringEvents(std::string& combination) const {
    combination = m_combinationType;
    return m_triggeringEvents;
}

void WKFlow::getFlowIds(std::list<int>& ids) const {
    ids.insert(ids.end(), m_flowIds.begin(), m_flowIds.end());
}

// The first call counts the id list into a map, and later calls look up the map instead of
// searching the list. Counts are needed because an id may be listed more than once: the ids 4, 4,
// 9 give 4 with count 2 and 9 with count 1.
bool WKFlow::hasFlowId(int id) const {
    if (!m_flowIdsCounted) {
        m_flowIdCounts.clear();
        for (int listed : m_flowIds) {
            ++m_flowIdCounts[listed];
        }
        m_flowIdsCounted = true;
    }
    return m_flowIdCounts.count(id) != 0;
}

void WKFlow::addFlowId(int id) {
    m_flowIds.push_back(id);
    // Before the first hasFlowId call there is no map to keep in step; that call will count this
    // id along with the rest.
    if (m_flowIdsCounted) {
        ++m_flowIdCounts[id];
    }
}

// Removes one occurrence, the first in the list. With the ids 4, 4, 9, removing 4 leaves 4, 9 and
// hasFlowId(4) still returns true; a second removal makes it false. An id that is not listed is
// ignored.
void WKFlow::removeFlowId(int id) {
    logMessage(__FILE__, 7, "removeFlowId(%d) entered", id);
    // When the counts exist, an unknown id is rejected here without a walk through the list.
    if (m_flowIdsCounted && m_flowIdCounts.count(id) == 0) {
        return;
    }
    auto it = std::find(m_flowIds.begin(), m_flowIds.end(), id);
    if (it == m_flowIds.end()) {
        return;
    }
    m_flowIds.erase(it);
    if (m_flowIdsCounted) {
        auto counted = m_flowIdCounts.find(id);
        // An entry that reaches zero has to go, because hasFlowId tests whether the key is present
        // and does not look at the number.
        if (--counted->second == 0) {
            m_flowIdCounts.erase(counted);
        }
    }
}

const std::string& WKFlow::getAttribute(const std::string& key) const {
    return attributeValue(m_attributes, key);
}

void WKFlow::setAttribute(const std::string& key, const std::string& value) {
    WKDefinitionRevision::Change change;
    m_attributes[key] = value;
}

void WKFlow::removeAttribute(const std::string& key) {
    WKDefinitionRevision::Change change;
    m_attributes.erase(key);
}

void WKFlow::getAttributeNames(std::list<std::string>& names) const {
    appendKeys(m_attributes, names);
}

// An empty list removes the triggering events but leaves the combination text as it was. The list
// passed in must not be the one getTriggeringEvents returned for this flow, since that one is
// cleared before the copy is taken.
void WKFlow::setTriggeringEvents(const WKEventDefList& events, const std::string& combination) {
    WKDefinitionRevision::Change change;
    m_triggeringEvents.clear();
    if (!events.empty()) {
        m_triggeringEvents = events;
        m_combinationType = combination;
    }
}

void WKFlow::setExceptionHandlers(const WKExceptionHandlerList& handlers) {
    WKDefinitionRevision::Change change;
    m_exceptionHandlers = handlers;
}

void WKFlow::removeStoredFlow() {
    WKDefinitionRevision::Change change;
    // The storage is addressed by the tag that setAllNameTags set on the base class, not by
    // m_name. A definition that is not in storage is only logged, so removing it twice is no
    // error.
    const std::string tag = ObservableReferable::getName();
    if (!WKFlowStorageBase::getFlowStorage()->removeFlow(tag)) {
        logMessage(__FILE__, 7, "WKFlow::removeStoredFlow: no stored definition %s", tag.c_str());
    }
}

// The same time goes into the flow's own attribute and into every triggering event. The dependency
// events of the items are not touched.
void WKFlow::setSubmissionTime(int64_t seconds) {
    WKDefinitionRevision::Change change;
    char text[32];
    snprintf(text, sizeof text, "%d", static_cast<int>(seconds));
    setAttribute("SubmissionTime", text);
    setEventsSubmissionTime(m_triggeringEvents, seconds);
}

void WKFlow::setEventsSubmissionTime(WKEventDefList& events, int64_t seconds) {
    WKDefinitionRevision::Change change;
    char text[32];
    snprintf(text, sizeof text, "%d", static_cast<int>(seconds));
    // The definitions are changed in place, so any other list holding the same Ref sees the new
    // attribute as well.
    for (const Ref<WKEventDef>& definition : events) {
        if (definition != nullptr) {
            definition->setAttribute("SubmissionTime", text);
        }
    }
}

// Adding items.

template <class Record>
void WKFlow::_storeRecord(ItemMap<Record>& map, const std::string& key,
                          std::unique_ptr<Record> record, const WKEventDefList& events,
                          const std::string& combination, const char* label) {
    // All six add methods end here, so that the record and the reverse index are filled together.
    // For example, adding job B with one event on item A stores B in the job map and appends B
    // with the label "Job" to the entry of A in m_mDependedItems.
    WKDefinitionRevision::Change change;
    // Without events the record's list stays unset, which the getters and restructFlowData read as
    // an item with no dependencies.
    if (!events.empty()) {
        record->events = std::make_unique<WKEventsDefListType>(combination);
        record->events->m_eventDefs = events;
    }
    // A record already stored under this name in the same map is replaced. After the move the
    // local pointer is empty, which is why the loop below walks the events argument and not the
    // list in the record.
    map[key] = std::move(record);
    for (const Ref<WKEventDef>& definition : events) {
        if (definition != nullptr) {
            addDependedItem(definition->getItemName(), key, label);
        }
    }
}

// The job is shared, not cloned, and is filed under the name it has at this moment. Renaming it
// later does not move the record.
void WKFlow::addJob(const Ref<WKJob>& job, const WKEventDefList& events,
                    const std::string& combination) {
    WKDefinitionRevision::Change change;
    if (job == nullptr) {
        // The lines below use the job without another test, so they rely on this call not
        // returning. The other add methods do the same.
        failMissingItem("WKFlow::addJob", __LINE__, kJobMissingMessage, kJobMissingCode);
    }
    auto record = std::make_unique<JobEvents>();
    record->job = job;
    _storeRecord(m_mJobEvents, job->getName(), std::move(record), events, combination, kJobLabel);
}

void WKFlow::addJob(const Ref<WKJob>& job) {
    WKDefinitionRevision::Change change;
    addJob(job, WKEventDefList(), std::string());
}

void WKFlow::addJobArray(const Ref<WKJob>& job, const std::string& indexList,
                         const WKEventDefList& events, const std::string& combination) {
    WKDefinitionRevision::Change change;
    if (job == nullptr) {
        failMissingItem("WKFlow::addJobArray", __LINE__, kJobMissingMessage, kJobMissingCode);
    }
    auto record = std::make_unique<JobArrayEvents>();
    record->job = job;
    // Only the index list is cleaned of blanks. The first and last elements of the flow arrays are
    // stored exactly as given.
    record->indexList = withoutBlanks(indexList);
    _storeRecord(m_mJobArrayEvents, job->getName(), std::move(record), events, combination,
                 kJobArrayLabel);
}

void WKFlow::addJobArray(const Ref<WKJob>& job, const std::string& indexList) {
    WKDefinitionRevision::Change change;
    addJobArray(job, indexList, WKEventDefList(), std::string());
}

void WKFlow::addFlow(const Ref<WKFlow>& flow, const WKEventDefList& events,
                     const std::string& combination) {
    WKDefinitionRevision::Change change;
    if (flow == nullptr) {
        failMissingItem("WKFlow::addFlow", __LINE__, kFlowMissingMessage, kFlowMissingCode);
    }
    auto record = std::make_unique<SubFlowEvents>();
    record->flow = flow;
    // The key is the flow's own name, m_name, and not the name tag of the base class, which
    // setAllNameTags makes equal throughout a tree.
    _storeRecord(m_mSubFlowEvents, flow->m_name, std::move(record), events, combination,
                 kSubFlowLabel);
}

void WKFlow::addFlow(const Ref<WKFlow>& flow) {
    WKDefinitionRevision::Change change;
    addFlow(flow, WKEventDefList(), std::string());
}

void WKFlow::addFlowArray(const Ref<WKFlow>& flow, const std::string& firstElement,
                          const std::string& lastElement, const WKEventDefList& events,
                          const std::string& combination) {
    WKDefinitionRevision::Change change;
    if (flow == nullptr) {
        failMissingItem("WKFlow::addFlowArray", __LINE__, kFlowMissingMessage, kFlowMissingCode);
    }
    auto record = std::make_unique<FlowArrayEvents>();
    record->flow = flow;
    record->firstElement = firstElement;
    record->lastElement = lastElement;
    _storeRecord(m_mFlowArrayEvents, flow->m_name, std::move(record), events, combination,
                 kFlowArrayLabel);
}

void WKFlow::addFlowArray(const Ref<WKFlow>& flow, const std::string& firstElement,
                          const std::string& lastElement) {
    WKDefinitionRevision::Change change;
    addFlowArray(flow, firstElement, lastElement, WKEventDefList(), std::string());
}

void WKFlow::addDynamicFlow(const Ref<WKDynamicFlow>& flow, const WKEventDefList& events,
                            const std::string& combination) {
    WKDefinitionRevision::Change change;
    if (flow == nullptr) {
        failMissingItem("WKFlow::addDynamicFlow", __LINE__, kFlowMissingMessage, kFlowMissingCode);
    }
    auto record = std::make_unique<DynamicSubFlowEvents>();
    record->dynamicFlow = flow;
    _storeRecord(m_mDynamicSubFlowEvents, flow->getName(), std::move(record), events, combination,
                 kDynamicSubFlowLabel);
}

void WKFlow::addDynamicFlow(const Ref<WKDynamicFlow>& flow) {
    WKDefinitionRevision::Change change;
    addDynamicFlow(flow, WKEventDefList(), std::string());
}

void WKFlow::addDynamicFlowArray(const Ref<WKDynamicFlow>& flow, const std::string& firstElement,
                                 const std::string& lastElement, const WKEventDefList& events,
                                 const std::string& combination) {
    WKDefinitionRevision::Change change;
    if (flow == nullptr) {
        failMissingItem("WKFlow::addDynamicFlowArray", __LINE__, kFlowMissingMessage,
                        kFlowMissingCode);
    }
    auto record = std::make_unique<DynamicFlowArrayEvents>();
    record->dynamicFlow = flow;
    record->firstElement = firstElement;
    record->lastElement = lastElement;
    _storeRecord(m_mDynamicFlowArrayEvents, flow->getName(), std::move(record), events, combination,
                 kDynamicFlowArrayLabel);
}

void WKFlow::addDynamicFlowArray(const Ref<WKDynamicFlow>& flow, const std::string& firstElement,
                                 const std::string& lastElement) {
    WKDefinitionRevision::Change change;
    addDynamicFlowArray(flow, firstElement, lastElement, WKEventDefList(), std::string());
}

// Finding items.

namespace {

// The item a record holds; a record without one is the failure of its kind.
template <class Record, class Item>
const Ref<Item>& heldItem(const std::unique_ptr<Record>& record, Ref<Item> Record::*member,
                          const char* operation, int message, int code) {
    // The pointer to member lets one function serve every kind of record. A null record and a
    // record with a null item fail alike. Since __LINE__ is this line for every caller, it is the
    // operation name that tells them apart in the failure.
    if (record == nullptr || (*record).*member == nullptr) {
        failMissingItem(operation, __LINE__, message, code);
    }
    // The reference points into the record, so it is valid only while that record stays in its
    // map.
    return (*record).*member;
}

// The record of a name in one item map, its item and dependency events handed
// to the getter's outputs, which are reset first; none for an absent name.
template <class Record, class Item>
const Record* findItem(const std::map<std::string, std::unique_ptr<Record>>& map,
                       const std::string& name, Ref<Item> Record::*member, Ref<Item>& item,
                       WKEventsDefListType& events, const char* operation, int message, int code) {
    // The outputs are cleared before the lookup, so an absent name leaves a null item and no
    // events. Callers that return nothing signal "not found" in just this way, and a reused output
    // cannot show the previous item.
    item = nullptr;
    events.m_eventDefs.clear();
    auto it = map.find(name);
    if (it == map.end()) {
        return nullptr;
    }
    item = heldItem(it->second, member, operation, message, code);
    giveEvents(it->second->events, events);
    // The caller gets the record itself to read what its kind adds, such as an index list or the
    // element bounds. The map keeps ownership.
    return it->second.get();
}

}  // namespace

// Looks only in this flow's own jobs, and a null job afterwards means the name is absent. The
// overload without events also searches job arrays and nested flows.
void WKFlow::getJob(const std::string& name, Ref<WKJob>& job, WKEventsDefListType& events) const {
    findItem(m_mJobEvents, name, &JobEvents::job, job, events, "WKFlow::getJob", kJobMissingMessage,
             kJobMissingCode);
}

void WKFlow::getJobArray(const std::string& name, Ref<WKJob>& job, std::string& indexList,
                         WKEventsDefListType& events) const {
    static const char* const kFn = "WKFlow::getJobArray";
    const JobArrayEvents* record = findItem(m_mJobArrayEvents, name, &JobArrayEvents::job, job,
                                            events, kFn, kJobMissingMessage, kJobMissingCode);
    if (record != nullptr) {
        indexList = record->indexList;
        // An array without an index list counts as a broken record and fails like a missing job.
        // For an absent name the test is skipped and the caller's index list keeps its old value.
        if (indexList.empty()) {
            failMissingItem(kFn, __LINE__, kJobMissingMessage, kJobMissingCode);
        }
    }
}

void WKFlow::getSubFlow(const std::string& name, Ref<WKFlow>& flow,
                        WKEventsDefListType& events) const {
    findItem(m_mSubFlowEvents, name, &SubFlowEvents::flow, flow, events, "WKFlow::getSubFlow",
             kFlowMissingMessage, kFlowMissingCode);
}

void WKFlow::getFlowArray(const std::string& name, Ref<WKFlow>& flow, std::string& firstElement,
                          std::string& lastElement, WKEventsDefListType& events) const {
    const FlowArrayEvents* record =
        findItem(m_mFlowArrayEvents, name, &FlowArrayEvents::flow, flow, events,
                 "WKFlow::getFlowArray", kFlowMissingMessage, kFlowMissingCode);
    // The bounds are written only when the name was found; otherwise the caller's strings keep
    // what they held, so test the flow for null first.
    if (record != nullptr) {
        firstElement = record->firstElement;
        lastElement = record->lastElement;
    }
}

void WKFlow::getDynamicSubFlow(const std::string& name, Ref<WKDynamicFlow>& flow,
                               WKEventsDefListType& events) const {
    findItem(m_mDynamicSubFlowEvents, name, &DynamicSubFlowEvents::dynamicFlow, flow, events,
             "WKFlow::getDynamicSubFlow()", kFlowMissingMessage, kFlowMissingCode);
}

void WKFlow::getDynamicFlowArray(const std::string& name, Ref<WKDynamicFlow>& flow,
                                 std::string& firstElement, std::string& lastElement,
                                 WKEventsDefListType& events) const {
    const DynamicFlowArrayEvents* record =
        findItem(m_mDynamicFlowArrayEvents, name, &DynamicFlowArrayEvents::dynamicFlow, flow,
                 events, "WKFlow::getDynamicFlowArray()", kFlowMissingMessage, kFlowMissingCode);
    if (record != nullptr) {
        firstElement = record->firstElement;
        lastElement = record->lastElement;
    }
}

// Searches depth first and stops at the first match: own jobs, own job arrays, then each sub-flow
// with everything below it, then each flow array likewise. A job of this flow therefore hides one
// of the same name further down. Sub-flows are tried in the order of their names, as the maps are
// sorted.
bool WKFlow::getJob(const std::string& name, Ref<WKJob>& job) const {
    static const char* const kFn = "WKFlow::getJob";
    job = nullptr;
    auto jobIt = m_mJobEvents.find(name);
    if (jobIt != m_mJobEvents.end()) {
        job = heldItem(jobIt->second, &JobEvents::job, kFn, kJobMissingMessage, kJobMissingCode);
        return true;
    }
    auto arrayIt = m_mJobArrayEvents.find(name);
    if (arrayIt != m_mJobArrayEvents.end()) {
        job = heldItem(arrayIt->second, &JobArrayEvents::job, kFn, kJobMissingMessage,
                       kJobMissingCode);
        return true;
    }
    for (const auto& entry : m_mSubFlowEvents) {
        // The nested call resets the output itself, so after a search without success it is null
        // again for the next branch.
        if (heldItem(entry.second, &SubFlowEvents::flow, kFn, kFlowMissingMessage, kFlowMissingCode)
                ->getJob(name, job)) {
            return true;
        }
    }
    for (const auto& entry : m_mFlowArrayEvents) {
        if (heldItem(entry.second, &FlowArrayEvents::flow, kFn, kFlowMissingMessage,
                     kFlowMissingCode)
                ->getJob(name, job)) {
            return true;
        }
    }
    return false;
}

// Searches for a flow by its own name in two rounds, first through the sub-flows and then through
// the flow arrays. A match anywhere below a sub-flow wins over a flow array that stands directly
// in this flow. Null means no match.
Ref<WKFlow> WKFlow::getSubFlowOrFlowArray(const std::string& name) const {
    auto search = [&name](const auto& map, auto member) -> Ref<WKFlow> {
        const char* const kFn = "WKFlow::getSubFlowOrFlowArray";
        for (const auto& entry : map) {
            const Ref<WKFlow>& child =
                heldItem(entry.second, member, kFn, kFlowMissingMessage, kFlowMissingCode);
            if (child->m_name == name) {
                return child;
            }
        }
        // The direct children were all compared in the loop above before this one goes deeper, so
        // a near match in the same map wins over a nested one.
        for (const auto& entry : map) {
            Ref<WKFlow> found =
                heldItem(entry.second, member, kFn, kFlowMissingMessage, kFlowMissingCode)
                    ->getSubFlowOrFlowArray(name);
            if (found != nullptr) {
                return found;
            }
        }
        return Ref<WKFlow>();
    };
    Ref<WKFlow> found = search(m_mSubFlowEvents, &SubFlowEvents::flow);
    return found != nullptr ? found : search(m_mFlowArrayEvents, &FlowArrayEvents::flow);
}

void WKFlow::getJobNames(std::list<std::string>& names) const {
    appendKeys(m_mJobEvents, names);
}

void WKFlow::getJobArrayNames(std::list<std::string>& names) const {
    appendKeys(m_mJobArrayEvents, names);
}

void WKFlow::getSubFlowNames(std::list<std::string>& names) const {
    appendKeys(m_mSubFlowEvents, names);
}

void WKFlow::getFlowArrayNames(std::list<std::string>& names) const {
    appendKeys(m_mFlowArrayEvents, names);
}

void WKFlow::getDynamicSubFlowNames(std::list<std::string>& names) const {
    appendKeys(m_mDynamicSubFlowEvents, names);
}

void WKFlow::getDynamicFlowArrayNames(std::list<std::string>& names) const {
    appendKeys(m_mDynamicFlowArrayEvents, names);
}

// The reverse index of dependencies.

void WKFlow::addDependedItem(const std::string& depended, const std::string& dependent,
                             const std::string& kind) {
    WKDefinitionRevision::Change change;
    // Events that name no item, and so wait for nothing inside the flow, have no place in the
    // index.
    if (depended.empty()) {
        return;
    }
    // Nothing is filtered here: an item with two events on the same other item appears twice in
    // its list.
    m_mDependedItems[depended].push_back(DependedItemValueType{dependent, kind});
}

// A found list replaces the contents of the output. For a name on which nothing depends the output
// is left alone, so go by the return value.
bool WKFlow::getDependedItems(const std::string& name,
                              std::list<DependedItemValueType>& items) const {
    auto it = m_mDependedItems.find(name);
    if (it == m_mDependedItems.end()) {
        return false;
    }
    items = it->second;
    return true;
}

// Rebuilds the reverse index from the records, for a flow whose maps were filled without
// _storeRecord. It covers this flow only, not the nested ones.
void WKFlow::restructFlowData() {
    WKDefinitionRevision::Change change;
    // An index that has entries is taken as complete. Since addDependedItem only appends, a second
    // walk would list every dependent twice.
    if (!m_mDependedItems.empty()) {
        return;
    }
    auto index = [this](const auto& map, const char* label) {
        for (const auto& [key, record] : map) {
            if (record == nullptr || record->events == nullptr) {
                continue;
            }
            for (const Ref<WKEventDef>& definition : record->events->m_eventDefs) {
                if (definition != nullptr) {
                    addDependedItem(definition->getItemName(), key, label);
                }
            }
        }
    };
    index(m_mJobEvents, kJobLabel);
    index(m_mJobArrayEvents, kJobArrayLabel);
    index(m_mSubFlowEvents, kSubFlowLabel);
    index(m_mFlowArrayEvents, kFlowArrayLabel);
    index(m_mDynamicSubFlowEvents, kDynamicSubFlowLabel);
    index(m_mDynamicFlowArrayEvents, kDynamicFlowArrayLabel);
}

// The file-local rules of the record.

bool WKFlow::mailOnStart() const {
    // The three mail rules read the same attribute. "StartEnd" satisfies all three, "StartExit"
    // start and exit, and "Start" only this one. An empty value gives no mail on start, but one on
    // done and one on exit.
    const std::string& when = getAttribute("FlowStateMailWhen");
    return when == "Start" || when == "StartEnd" || when == "StartExit";
}

bool WKFlow::mailOnDone() const {
    const std::string& when = getAttribute("FlowStateMailWhen");
    return when == "End" || when == "StartEnd" || when.empty();
}

// "End" covers both ways of finishing, so it counts here as well as in mailOnDone, whereas "Exit"
// counts only here.
bool WKFlow::mailOnExit() const {
    const std::string& when = getAttribute("FlowStateMailWhen");
    return when == "Exit" || when == "End" || when == "StartExit" || when == "StartEnd" ||
           when.empty();
}

// True as soon as one job or job array, at any depth of sub-flows and flow arrays, carries the
// attribute with exactly the value "Yes". Records without an item are passed over here, while
// getJob and setAllNameTags fail on them.
bool WKFlow::hasStartPointForTest() const {
    for (const auto& entry : m_mJobEvents) {
        if (entry.second != nullptr && entry.second->job != nullptr &&
            entry.second->job->getAttribute("StartPointForTest") == "Yes") {
            return true;
        }
    }
    for (const auto& entry : m_mJobArrayEvents) {
        if (entry.second != nullptr && entry.second->job != nullptr &&
            entry.second->job->getAttribute("StartPointForTest") == "Yes") {
            return true;
        }
    }
    for (const auto& entry : m_mSubFlowEvents) {
        if (entry.second != nullptr && entry.second->flow != nullptr &&
            entry.second->flow->hasStartPointForTest()) {
            return true;
        }
    }
    for (const auto& entry : m_mFlowArrayEvents) {
        if (entry.second != nullptr && entry.second->flow != nullptr &&
            entry.second->flow->hasStartPointForTest()) {
            return true;
        }
    }
    return false;
}

// Returns true when nothing is missing; false means that name now holds the first item, in list
// order, that is not a key of known. Only the keys count, the bool stored with them is not read.
// On true the output keeps its old value.
bool WKFlow::findMissingDependency(const WKEventsDefListType& events,
                                   const std::map<std::string, bool>& known, std::string& name) {
    for (const Ref<WKEventDef>& definition : events.m_eventDefs) {
        // A link's events come from its own generator, but a dependency on a
        // link names an item of the definition just as the others do.
        if (definition == nullptr || definition->isProxy() ||
            !(isItemGenerator(definition->getGeneratorType()) ||
              WKKinds::kindOf(definition->getGeneratorType()) == WKKinds::Kind::kLink)) {
            continue;
        }
        std::string item = definition->getItemName();
        if (known.count(item) == 0) {
            name = item;
            return false;
        }
    }
    return true;
}

// Despite the two inputs, only entries of the first go into the result: those whose key the second
// does not set. With "A=1;B=2;C" and "B=9" the result is "A=1;C;", or "A=#{A};C;" when reference
// is set. The result must not be the same string as first, since it is cleared before first is
// read.
void WKFlow::mergeEnvVars(const std::string& first, const std::string& second, std::string& result,
                          bool reference) {
    // An entry without "=" is its own key, because find then gives npos and substr takes the whole
    // text.
    auto keyOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::set<std::string> secondKeys;
    WKStringTokenizer secondTokens(second, ";");
    for (std::string entry = secondTokens.nextToken(); !entry.empty();
         entry = secondTokens.nextToken()) {
        secondKeys.insert(keyOf(entry));
    }
    result.clear();
    WKStringTokenizer firstTokens(first, ";");
    for (std::string entry = firstTokens.nextToken(); !entry.empty();
         entry = firstTokens.nextToken()) {
        std::string key = keyOf(entry);
        if (secondKeys.count(key) != 0) {
            continue;
        }
        // Only an entry with a value can become a reference to its key; a bare name is passed on
        // unchanged in either mode.
        if (reference && entry.find('=') != std::string::npos) {
            result += key + "=#{" + key + "};";
        } else {
            result += entry + ";";
        }
    }
}

// Throws for the first expired definition, with its text and time range in the exception; those
// after it are not examined. Returning normally means that no triggering event has expired.
void WKFlow::checkTriggeringEventsExpiry() {
    WKDefinitionRevision::Change change;
    for (const Ref<WKEventDef>& definition : m_triggeringEvents) {
        if (definition == nullptr || !definition->isExpired()) {
            continue;
        }
        std::string text;
        definition->getDefinition(text);
        if (definition->getGeneratorType() == "CalendarTime_v1") {
            // Moves the user from the end of the text to just behind the calendar name. For
            // example "Daily:10:00@bob" splits into "Daily:10:00" and "bob", and with bob as the
            // user's name becomes "Daily@bob:10:00". The cut is at the first colon, so the one
            // inside the time stays. Without "@" or a colon the text is used as it is.
            size_t at = text.find('@');
            if (at != std::string::npos) {
                std::string before = text.substr(0, at);
                WKUser user(text.substr(at + 1));
                size_t colon = before.find(':');
                if (colon != std::string::npos) {
                    text = before.substr(0, colon) + "@" + user.getName() + before.substr(colon);
                }
            }
        }
        throw WKEngineException(2044, 3) << text << definition->getTimeRangeText();
    }
}

// The zone and its offset are read once here and handed down the recursion, so every nested flow
// is stamped with the same values.
void WKFlow::applyServerTimeZone() {
    WKDefinitionRevision::Change change;
    WKTimeZone* zone = WKTimeZone::getTimeZone();
    char offset[32];
    snprintf(offset, sizeof offset, "%ld", zone->getOffset());
    _applyServerTimeZone(offset, zone->toString());
}

void WKFlow::_applyServerTimeZone(const std::string& offset, const std::string& zone) {
    WKDefinitionRevision::Change change;
    auto stamp = [&offset, &zone](const WKEventDefList& events) {
        for (const Ref<WKEventDef>& definition : events) {
            if (definition == nullptr || definition->getGeneratorType() != "CalendarTime_v1") {
                continue;
            }
            // An event that carries a client offset gets the server's offset beside it. One
            // without gets the server's zone as its own, and "-1" in place of an offset. With
            // offset "28800", the first kind ends with ServerTZoffset "28800", the second with
            // "-1".
            if (!definition->getAttribute("ClientTZoffset").empty()) {
                definition->setAttribute("ServerTZoffset", offset);
            } else {
                definition->setAttribute("TimeZone", zone);
                definition->setAttribute("ServerTZoffset", "-1");
            }
        }
    };
    auto stampItems = [&stamp](const auto& map) {
        for (const auto& entry : map) {
            if (entry.second != nullptr && entry.second->events != nullptr) {
                stamp(entry.second->events->m_eventDefs);
            }
        }
    };
    stampItems(m_mJobEvents);
    stampItems(m_mJobArrayEvents);
    // Sub-flows and flow arrays need two steps, unlike jobs: the events they wait for belong to
    // this flow's record, and the recursion then stamps what lies inside them, their own
    // triggering events included.
    for (const auto& entry : m_mSubFlowEvents) {
        if (entry.second == nullptr) {
            continue;
        }
        if (entry.second->events != nullptr) {
            stamp(entry.second->events->m_eventDefs);
        }
        if (entry.second->flow != nullptr) {
            entry.second->flow->_applyServerTimeZone(offset, zone);
        }
    }
    for (const auto& entry : m_mFlowArrayEvents) {
        if (entry.second == nullptr) {
            continue;
        }
        if (entry.second->events != nullptr) {
            stamp(entry.second->events->m_eventDefs);
        }
        if (entry.second->flow != nullptr) {
            entry.second->flow->_applyServerTimeZone(offset, zone);
        }
    }
    stamp(m_triggeringEvents);
}

// Gives this flow, its jobs and job arrays, and all nested flows one common tag. m_name is not
// changed, so the keys of the item maps remain valid.
void WKFlow::setAllNameTags(const std::string& tag) {
    WKDefinitionRevision::Change change;
    static const char* const kFn = "WKFlow::setAllNameTags";
    ObservableReferable::setName(tag);
    for (const auto& entry : m_mJobEvents) {
        // A record without its job fails here instead of being skipped, and whatever was tagged
        // before that point, this flow included, keeps the new tag.
        heldItem(entry.second, &JobEvents::job, kFn, kJobMissingMessage, kJobMissingCode)
            ->setFlowTag(tag);
    }
    for (const auto& entry : m_mJobArrayEvents) {
        heldItem(entry.second, &JobArrayEvents::job, kFn, kJobMissingMessage, kJobMissingCode)
            ->setFlowTag(tag);
    }
    for (const auto& entry : m_mSubFlowEvents) {
        heldItem(entry.second, &SubFlowEvents::flow, kFn, kFlowMissingMessage, kFlowMissingCode)
            ->setAllNameTags(tag);
    }
    for (const auto& entry : m_mFlowArrayEvents) {
        heldItem(entry.second, &FlowArrayEvents::flow, kFn, kFlowMissingMessage, kFlowMissingCode)
            ->setAllNameTags(tag);
    }
}
