#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "common/ObservableReferable.h"
#include "common/Ref.h"
#include "flow/WKDefinitionRevision.h"
#include "flow/WKDynamicFlow.h"
#include "flow/WKEvent.h"
#include "flow/WKEventDef.h"
#include "flow/WKEventsDefListType.h"
#include "flow/WKExceptionHandlerList.h"
#include "flow/WKFlowVersion.h"
#include "flow/WKJob.h"
#include "security/WKSecurityDescriptor.h"
#include "security/WKUser.h"

class WKArchive;
class WKFlow;

using WKFlowPtr = Ref<WKFlow>;
using WKEventDefList = std::list<Ref<WKEventDef>>;
// The dependency events of one item; none when it depends on nothing.
using WKEventsDefListPtr = std::unique_ptr<WKEventsDefListType>;

// The item records of a definition: each item with the conditions that must
// hold before it may start.
struct JobEvents {
    Ref<WKJob> job;
    WKEventsDefListPtr events;
};

struct JobArrayEvents {
    Ref<WKJob> job;
    WKEventsDefListPtr events;
    std::string indexList;
};

struct SubFlowEvents {
    Ref<WKFlow> flow;
    WKEventsDefListPtr events;
};

struct FlowArrayEvents {
    Ref<WKFlow> flow;
    std::string firstElement;
    std::string lastElement;
    WKEventsDefListPtr events;
};

struct DynamicSubFlowEvents {
    Ref<WKDynamicFlow> dynamicFlow;
    WKEventsDefListPtr events;
};

struct DynamicFlowArrayEvents {
    Ref<WKDynamicFlow> dynamicFlow;
    std::string firstElement;
    std::string lastElement;
    WKEventsDefListPtr events;
};

// One dependant of an item: its name and the kind label of its item map.
struct DependedItemValueType {
    std::string first;
    std::string second;
};

// A condition of one item on single elements of a job array, in the pieces
// the instance controller puts around an element index: the array's name,
// the condition word with "(" ("done(", "exit(", "ended(", "started("), and
// the closing text (")" or, for exit conditions with a comparison,
// ", op value)").
struct ElementDependencyText {
    std::string arrayName;
    std::string condition;
    std::string closing;
};

// Where a definition uses another user's item: the proxy item name and the
// name of the definition that holds the dependency.
using ProxyLocation = std::pair<std::string, std::string>;

// An item waiting on a proxy source: the flow instance it belongs to (0 for a
// definition that is not running), its name, and the definition it waits on.
struct ProxyDependant {
    int64_t instanceId = 0;
    std::string itemName;
    Ref<WKEventDef> eventDef;
};

// One flow definition: a named graph of work items, each with the dependency
// conditions that must hold before it starts, plus the flow's trigger
// conditions, attributes, exception handlers, owner record, version and
// publication state. A definition is built and prepared by one thread before
// it is shared through Ref<WKFlow>; shared definitions are changed only by the
// scheduler and the flow cache, under their own locks. Its cache tag is the
// name of its counted base; getName is the flow's own name.
class WKFlow final : public ObservableReferable {
  public:
    template <class Record>
    using ItemMap = std::map<std::string, std::unique_ptr<Record>>;
    using DependedItemMap = std::map<std::string, std::list<DependedItemValueType>>;

    // The kind labels of dependants, as stored with a definition and read by
    // the instance controller; a flow array is labelled "DynamicSubflow" and a
    // dynamic sub-flow "FlowArray", and the last label keeps its spelling.
    static const char* const kJobLabel;
    static const char* const kJobArrayLabel;
    static const char* const kSubFlowLabel;
    static const char* const kFlowArrayLabel;
    static const char* const kDynamicSubFlowLabel;
    static const char* const kDynamicFlowArrayLabel;

    explicit WKFlow(const std::string& name);
    // A deep copy for private use: no item, flow, job or definition is shared
    // with the source, at any depth. No tag, no observer, no triggered events.
    WKFlow(const WKFlow& source);
    WKFlow& operator=(const WKFlow&) = delete;
    ~WKFlow();

    static Ref<WKFlow> clone(const WKFlow& source);

    // A number no other definition object of the process has had or will
    // have: what is kept for this very object is known by it.
    uint64_t getSerial() const { return m_serial; }

    // The record.
    const std::string& getName() const { return m_name; }
    const WKFlowVersion& getFlowVersion() const { return m_version; }
    void setFlowVersion(const WKFlowVersion& version) {
        WKDefinitionRevision::Change change;
        m_version = version;
    }
    WKSecurityDescriptor& getSecurityDescriptor() { return m_securityDescriptor; }
    const WKSecurityDescriptor& getSecurityDescriptor() const { return m_securityDescriptor; }
    bool isEffective() const { return m_effective; }
    void setEffective(bool effective) {
        WKDefinitionRevision::Change change;
        m_effective = effective;
    }
    bool isPublished() const { return m_published; }
    void setPublished(bool published);
    bool isReleased() const { return m_state == 1; }
    void setState(char state) {
        WKDefinitionRevision::Change change;
        m_state = state;
    }
    char getState() const { return m_state; }
    bool isDeleted() const { return m_deleted; }
    bool isDraft() const { return m_draft; }
    void setDraft(bool draft) {
        WKDefinitionRevision::Change change;
        m_draft = draft;
    }
    int64_t getReleaseTime() const { return m_releaseTime; }
    void setReleaseTime(int64_t seconds) {
        WKDefinitionRevision::Change change;
        m_releaseTime = seconds;
    }
    const WKEventDefList& getTriggeringEvents(std::string& combination) const;
    const WKExceptionHandlerList& getExceptions() const { return m_exceptionHandlers; }
    const std::list<Ref<WKEvent>>& getTriggeredEventList() const { return m_triggeredEvents; }
    void setTriggeredEvents(const std::list<Ref<WKEvent>>& events) {
        WKDefinitionRevision::Change change;
        m_triggeredEvents = events;
    }
    void getFlowIds(std::list<int>& ids) const;
    // Whether the id is listed, without a walk over the list: a flow that
    // keeps hundreds of thousands of ended instances is asked at each end.
    bool hasFlowId(int id) const;
    void addFlowId(int id);
    void removeFlowId(int id);

    // Attributes; absent and empty read the same.
    const std::string& getAttribute(const std::string& key) const;
    void setAttribute(const std::string& key, const std::string& value);
    void removeAttribute(const std::string& key);
    void getAttributeNames(std::list<std::string>& names) const;

    // Trigger conditions and flow-level handlers. An empty list keeps the
    // combination text it had.
    void setTriggeringEvents(const WKEventDefList& events, const std::string& combination);
    void setExceptionHandlers(const WKExceptionHandlerList& handlers);
    // Has the registered flow storage remove the stored copy under this
    // definition's cache tag.
    void removeStoredFlow();
    // Enters the definition in the flow cache under a new tag (unless a draft,
    // as its name's effective version with its version history), stores it
    // under that tag and hands the tag to the whole tree. The caller holds a
    // Ref on it. Throws WKStorageException when the history or the storage
    // does not take it; the cache then holds no trace of it.
    void save(bool draft);
    // Marks the definition removed, stores it so and drops its tag from the
    // cache: its file goes when the last holder lets go. Throws
    // WKStorageException 6138 when there was no stored file to mark.
    void remove();
    // Stamps the flow and its trigger conditions with "SubmissionTime".
    void setSubmissionTime(int64_t seconds);
    static void setEventsSubmissionTime(WKEventDefList& events, int64_t seconds);

    // Adding items. A null item is refused with WKEngineException 2005 (jobs,
    // job arrays) or 2007 (the others); a record under the same name is replaced.
    void addJob(const Ref<WKJob>& job, const WKEventDefList& events,
                const std::string& combination);
    void addJob(const Ref<WKJob>& job);
    void addJobArray(const Ref<WKJob>& job, const std::string& indexList,
                     const WKEventDefList& events, const std::string& combination);
    void addJobArray(const Ref<WKJob>& job, const std::string& indexList);
    void addFlow(const Ref<WKFlow>& flow, const WKEventDefList& events,
                 const std::string& combination);
    void addFlow(const Ref<WKFlow>& flow);
    void addFlowArray(const Ref<WKFlow>& flow, const std::string& firstElement,
                      const std::string& lastElement, const WKEventDefList& events,
                      const std::string& combination);
    void addFlowArray(const Ref<WKFlow>& flow, const std::string& firstElement,
                      const std::string& lastElement);
    void addDynamicFlow(const Ref<WKDynamicFlow>& flow, const WKEventDefList& events,
                        const std::string& combination);
    void addDynamicFlow(const Ref<WKDynamicFlow>& flow);
    void addDynamicFlowArray(const Ref<WKDynamicFlow>& flow, const std::string& firstElement,
                             const std::string& lastElement, const WKEventDefList& events,
                             const std::string& combination);
    void addDynamicFlowArray(const Ref<WKDynamicFlow>& flow, const std::string& firstElement,
                             const std::string& lastElement);

    // Finding items of one kind. An absent name leaves the item null and the
    // event list empty; the event list keeps its combination text then.
    void getJob(const std::string& name, Ref<WKJob>& job, WKEventsDefListType& events) const;
    void getJobArray(const std::string& name, Ref<WKJob>& job, std::string& indexList,
                     WKEventsDefListType& events) const;
    void getSubFlow(const std::string& name, Ref<WKFlow>& flow, WKEventsDefListType& events) const;
    void getFlowArray(const std::string& name, Ref<WKFlow>& flow, std::string& firstElement,
                      std::string& lastElement, WKEventsDefListType& events) const;
    void getDynamicSubFlow(const std::string& name, Ref<WKDynamicFlow>& flow,
                           WKEventsDefListType& events) const;
    void getDynamicFlowArray(const std::string& name, Ref<WKDynamicFlow>& flow,
                             std::string& firstElement, std::string& lastElement,
                             WKEventsDefListType& events) const;
    // A job or job array here or in any sub-flow or flow array below.
    bool getJob(const std::string& name, Ref<WKJob>& job) const;
    // A sub-flow or flow array definition of that name at any depth, or null.
    Ref<WKFlow> getSubFlowOrFlowArray(const std::string& name) const;

    // Item names in key order, appended to the caller's list.
    void getJobNames(std::list<std::string>& names) const;
    void getJobArrayNames(std::list<std::string>& names) const;
    void getSubFlowNames(std::list<std::string>& names) const;
    void getFlowArrayNames(std::list<std::string>& names) const;
    void getDynamicSubFlowNames(std::list<std::string>& names) const;
    void getDynamicFlowArrayNames(std::list<std::string>& names) const;

    // The reverse index of dependencies.
    void addDependedItem(const std::string& depended, const std::string& dependent,
                         const std::string& kind);
    // Replaces the caller's list by the dependants of the name; false when none.
    bool getDependedItems(const std::string& name, std::list<DependedItemValueType>& items) const;
    // Rebuilds the index from the items when it is empty.
    void restructFlowData();

    // The file-local rules of the record.
    bool mailOnStart() const;
    bool mailOnDone() const;
    bool mailOnExit() const;
    bool hasStartPointForTest() const;
    // True when every dependency on an item of this flow names a known item;
    // otherwise false with the first unknown name.
    static bool findMissingDependency(const WKEventsDefListType& events,
                                      const std::map<std::string, bool>& known, std::string& name);
    static void mergeEnvVars(const std::string& first, const std::string& second,
                             std::string& result, bool reference);
    // Throws WKEngineException 2044 for a trigger condition that can no longer occur.
    void checkTriggeringEventsExpiry();
    void applyServerTimeZone();

    // Hands the cache tag to this definition, every child definition and
    // every job of the tree.
    void setAllNameTags(const std::string& tag);

    // Owner and user. The owner owns the definition; the user is the one on
    // whose behalf it is submitted or run.
    const WKUser& getOwner() const { return m_securityDescriptor.getOwner(); }
    const WKUser& getUser() const { return m_securityDescriptor.getUser(); }
    void setOwner(const WKUser& owner);
    void setUser(const WKUser& user) {
        WKDefinitionRevision::Change change;
        m_securityDescriptor.setUser(user);
    }
    // "MailDestination", else the owner's name.
    std::string getMailDestination() const;
    // Throws WKEngineException 2065 when the user may not have a job run under
    // the account it names.
    void checkJobAccess() const;
    // Checks, once per account, that a script, batch or local job names an
    // existing account; throws WKEngineException 2024.
    static void updateUserNameMap(const Ref<WKJob>& job,
                                  std::map<std::string, std::string>& userNames);

    // Both job arrays and flow arrays make one element per index, and a
    // typing slip in a bound must not make the daemon build for ever: an
    // index list names, and a flow array runs, at most this many.
    static constexpr int kMaxArrayElements = 1000000;

    // A flow array bound as written: a whole number from 1 to 2147483647,
    // spaces around it allowed. False for a sign, a fraction, letters, an
    // empty text or a number beyond.
    [[nodiscard]] static bool readArrayBound(const std::string& text, int& value);
    // Refuses the bounds of a flow array that could never run: throws
    // WKEngineException 26500 to 26503 naming the attribute and its value. A
    // bound that still holds a variable reference is left to the instance,
    // which checks it once its value is known.
    static void checkFlowArrayBounds(const std::string& arrayName, const std::string& firstElement,
                                     const std::string& lastElement);

    // Job array index lists: "[" token {"," token} "]", a token being n, a-b
    // or a-b:s, any number a variable reference. Throws WKEngineException 24
    // to 28.
    static void parseIndexList(const std::string& indexList);
    // One token; with enumerate its indexes join the set (a repeat is 27).
    static void isTokenValid(const std::string& token, std::set<int64_t>& indexes, bool enumerate);
    // (depended job array, dependent item) for every element condition of a
    // job or job array; WKEngineException 2066 for one on any other item.
    void getAllJobArrayElementDependencyPair(
        std::list<std::pair<std::string, std::string>>& pairs) const;
    // The element conditions of one job array's dependency list.
    void getJobArrayElementDependency(const WKEventsDefListType& events,
                                      std::list<ElementDependencyText>& texts) const;

    // Verification: unique plain names, at least one item, conditions that
    // name existing items, job access and existing accounts, over the whole
    // tree. Throws WKEngineException at the first rule broken.
    void verify();
    void checkJobEvents(const std::map<std::string, bool>& known,
                        const std::list<std::string>& names);
    void checkJobArrayEvents(const std::map<std::string, bool>& known,
                             const std::list<std::string>& names);
    void checkDynamicSubFlowEvents(const std::map<std::string, bool>& known,
                                   const std::list<std::string>& names);
    void checkDynamicFlowArrayEvents(const std::map<std::string, bool>& known,
                                     const std::list<std::string>& names);
    void checkSubFlowEvents(const std::map<std::string, bool>& known,
                            const std::list<std::string>& names);
    void checkFlowArrayEvents(const std::map<std::string, bool>& known,
                              const std::list<std::string>& names);
    // A "local" job here or in any sub-flow or flow array below.
    bool hasLocalJob() const;

    // Proxy events: dependencies on the items of other users' flows, exempt
    // from the checks against this flow's own items and registered with the
    // generators of their types instead.
    // A triggering definition (proxy or not) or a proxy of the items here or
    // below naming the source or an item under it; matched holds the last
    // item name examined.
    bool hasProxyFor(const std::string& source, std::string& matched) const;
    void collectProxyLocations(std::list<ProxyLocation>& locations) const;
    // The items that wait on the source through a proxy, followed through
    // link jobs; link is null on the first call.
    void collectProxyDependants(std::list<ProxyDependant>& dependants, const std::string& source,
                                int64_t instanceId, const Ref<WKEventDef>& link) const;
    // The proxies of the dependency lists held by this definition (not those
    // of its child definitions). The registry's failure for a type without a
    // generator leaves the caller.
    void registerProxies() const;
    void unregisterProxies() const;
    // The user part of a proxy name in its canonical form.
    static void normalizeProxyEventUserName(const std::string& name, std::string& normalized);
    void normalizeProxyEvents();
    // Item names of a dependency list (absent: nothing) beginning with the old
    // prefix take the new one; proxies get the canonical user part instead.
    static void renameEventReferences(WKEventsDefListType* events, const std::string& oldPrefix,
                                      const std::string& newPrefix);
    // The same by position instead of by the old prefix: as many leading
    // ":"-separated parts of each item name as the new prefix has are
    // replaced by it ("bob:g" makes "alice:f:job" "bob:g:job"); a name with
    // no more parts than that stays. Nothing in the daemon renames this way.
    static void renameEventReferences(WKEventsDefListType* events, const std::string& newPrefix);

    // Gives the definition a new full name and rewrites every name inside the
    // tree that begins with the old one. Records without their item are
    // logged and dropped.
    void resetName(const std::string& newName);

    // Flow-level settings handed down to the jobs and child flows of the tree.
    void propagateEnvVars();
    void propagateWorkingDir();
    void propagateOutputFileAttributes();

    // Dynamic items: their targets resolved through the flow cache.
    // Dynamic references nest at most this deep.
    static constexpr int kMaxDynamicDepth = 10;
    // Optionally pins the targets, then verifies the references; true when
    // the tree holds a dynamic item. Throws WKEngineException 2049 to 2051.
    bool checkDynamicFlows(bool setTargets);
    void setTargetFlowsInfo();
    void verifyDynamicFlows(int depth, bool& hasDynamic);
    Ref<WKFlow> locateTargetFlow(const Ref<WKDynamicFlow>& item) const;
    // Throws WKEngineException 2052 for a sub-flow or flow array of the name.
    Ref<WKDynamicFlow> getDynamicFlowByName(const std::string& name) const;
    void setFlowUpdateType(const std::string& dynamicName, const std::string& targetName,
                           const std::string& updateType, bool pin);
    // Dependency conditions on dynamic items become ordinary ones.
    void replaceDynamicFlowEvents();
    // The user owns the tree and runs its jobs (alarm jobs aside).
    void resetJobUserNames(const WKUser& user);
    // Replaces every dynamic item of this private copy, at any depth, by a copy
    // of its target on behalf of the definition's user. Throws
    // WKEngineException 2049, 2050, or 2051 past the nesting limit.
    void expandDynamicFlows();
    void expandDynamicFlows(const WKUser& user);

    // Makes a definition read from a client's document ready to be stored
    // and run: owner, user, the caller's right, canonical name, time zone,
    // element dependencies, trigger expiry, local jobs, hold state, settings
    // handed down, verification, proxies, submission time and, unless a
    // draft, effective version, release time and pinned dynamic targets.
    // Throws WKEngineException or WKI18NMsg 26358.
    void prepare(WKUser* caller, bool draft);
    // Element dependencies join job arrays of matching index lists.
    void validateJobArrayElementDependency();
    // A name has its parts: the flow's full name an owner and a name of its
    // own, neither empty (WKEngineException 26640, 26641), and every item of
    // the tree its own name below its flow's (26642).
    void checkNameParts() const;
    void checkItemNames() const;

    // Read-only views of the item maps, for the writers and the archive.
    const ItemMap<JobEvents>& getJobEventsMap() const { return m_mJobEvents; }
    const ItemMap<JobArrayEvents>& getJobArrayEventsMap() const { return m_mJobArrayEvents; }
    const ItemMap<SubFlowEvents>& getSubFlowEventsMap() const { return m_mSubFlowEvents; }
    const ItemMap<FlowArrayEvents>& getFlowArrayEventsMap() const { return m_mFlowArrayEvents; }
    const ItemMap<DynamicSubFlowEvents>& getDynamicSubFlowEventsMap() const {
        return m_mDynamicSubFlowEvents;
    }
    const ItemMap<DynamicFlowArrayEvents>& getDynamicFlowArrayEventsMap() const {
        return m_mDynamicFlowArrayEvents;
    }
    const DependedItemMap& getDependedItemMap() const { return m_mDependedItems; }

    friend WKArchive& operator<<(WKArchive& ar, const Ref<WKFlow>& flow);
    friend WKArchive& operator>>(WKArchive& ar, Ref<WKFlow>& flow);

  private:
    // A dependency whose generator type never hears the events of the item
    // it names would wait for ever: a "link" one on an item that is no link,
    // "vyr" on a link, "jobarray" on a job, a job's on a sub-flow. Throws
    // WKEngineException 26440 (a link dependency) or 26511 naming the item,
    // its kind and the generator type its events come from.
    void checkDependencyGenerators(const WKEventsDefListType& events) const;
    // A job array whose execution type's agent cannot run one (a manual, a
    // variable, an alarm, a web form or another batch system's job) would
    // run once without its elements or never end: WKEngineException 26620
    // naming the array, its type and the types that run job arrays.
    void checkJobArrayTypes() const;
    // A "jobarray" condition on a job array of a form that generator never
    // sends: WKEngineException 26590 (a comparison on Done, End, New or
    // Start), 26591 (a count without ">", ">=" or "=="), 26592 (an element
    // exit condition of more than one code), naming the condition as written.
    static void checkJobArrayForm(const WKEventDef& definition, const std::string& item);
    // Every item's dependency checks follow one pattern.
    template <class Fetch, class Extra>
    void _checkEvents(const char* operation, const std::map<std::string, bool>& known,
                      const std::list<std::string>& names, Fetch fetch, Extra extra);
    template <class Record>
    void _storeRecord(ItemMap<Record>& map, const std::string& key, std::unique_ptr<Record> record,
                      const WKEventDefList& events, const std::string& combination,
                      const char* label);
    void _applyServerTimeZone(const std::string& offset, const std::string& zone);
    // followedLinks: the link jobs the walk is following at the moment.
    void _collectProxyDependants(std::list<ProxyDependant>& dependants, const std::string& source,
                                 int64_t instanceId, const Ref<WKEventDef>& link,
                                 std::set<std::string>& followedLinks) const;
    // depth counts the dynamic items inserted above this definition.
    void _expandDynamicFlows(const WKUser& user, int depth);
    template <class DynamicRecord, class Record, class Fill>
    void _expandDynamicMap(ItemMap<DynamicRecord>& dynamicMap, ItemMap<Record>& map,
                           const WKUser& user, bool keepOwners, bool subFlows,
                           std::set<std::string>& inserted, Fill fill);

    const uint64_t m_serial;
    std::string m_name;
    std::list<int> m_flowIds;
    // How often each id of m_flowIds is listed; built at the first question
    // (a copy or a definition read from its file starts without it) and
    // kept with the list from then on.
    mutable std::unordered_map<int, int> m_flowIdCounts;
    mutable bool m_flowIdsCounted = false;
    bool m_deleted = false;
    bool m_draft = false;
    WKFlowVersion m_version;
    bool m_effective = false;
    WKSecurityDescriptor m_securityDescriptor;
    char m_state = 0;
    bool m_published = false;
    int64_t m_releaseTime = 0;
    WKEventDefList m_triggeringEvents;
    std::string m_combinationType;
    ItemMap<JobEvents> m_mJobEvents;
    ItemMap<JobArrayEvents> m_mJobArrayEvents;
    ItemMap<SubFlowEvents> m_mSubFlowEvents;
    ItemMap<FlowArrayEvents> m_mFlowArrayEvents;
    ItemMap<DynamicSubFlowEvents> m_mDynamicSubFlowEvents;
    ItemMap<DynamicFlowArrayEvents> m_mDynamicFlowArrayEvents;
    DependedItemMap m_mDependedItems;
    std::map<std::string, std::string> m_attributes;
    WKExceptionHandlerList m_exceptionHandlers;
    // Received trigger events: in memory only, never archived or copied.
    std::list<Ref<WKEvent>> m_triggeredEvents;
};

// The archive of a definition, nested the same way for its sub-flows and flow
// arrays. Reading binds a new definition to the handle and throws
// WKStorageException for a broken record (6022/6023 for the definition itself).
WKArchive& operator<<(WKArchive& ar, const Ref<WKFlow>& flow);
WKArchive& operator>>(WKArchive& ar, Ref<WKFlow>& flow);

// The record archives, each the pair of the other.
WKArchive& operator<<(WKArchive& ar, const std::unique_ptr<JobEvents>& record);
WKArchive& operator>>(WKArchive& ar, std::unique_ptr<JobEvents>& record);
WKArchive& operator<<(WKArchive& ar, const std::unique_ptr<JobArrayEvents>& record);
WKArchive& operator>>(WKArchive& ar, std::unique_ptr<JobArrayEvents>& record);
WKArchive& operator<<(WKArchive& ar, const std::unique_ptr<SubFlowEvents>& record);
WKArchive& operator>>(WKArchive& ar, std::unique_ptr<SubFlowEvents>& record);
WKArchive& operator<<(WKArchive& ar, const std::unique_ptr<FlowArrayEvents>& record);
WKArchive& operator>>(WKArchive& ar, std::unique_ptr<FlowArrayEvents>& record);
WKArchive& operator<<(WKArchive& ar, const std::unique_ptr<DynamicSubFlowEvents>& record);
WKArchive& operator>>(WKArchive& ar, std::unique_ptr<DynamicSubFlowEvents>& record);
WKArchive& operator<<(WKArchive& ar, const std::unique_ptr<DynamicFlowArrayEvents>& record);
WKArchive& operator>>(WKArchive& ar, std::unique_ptr<DynamicFlowArrayEvents>& record);
WKArchive& operator<<(WKArchive& ar, const DependedItemValueType& record);
WKArchive& operator>>(WKArchive& ar, DependedItemValueType& record);
