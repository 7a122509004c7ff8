/*
 * Keeps the flow definitions in memory in step with their storage files. The cache gives each
 * definition its tag; the name table leads from name and version to tag, the effective table from
 * name to version, so a lookup by name passes through both before it reaches the cache. A
 * definition the cache drops comes back through update(), which deletes its file. At start
 * recover() has to fill the tables before releaseUnclaimed() lets go of what no instance claimed.
 * Some methods call others with m_lock already held, so that lock has to be re-entrant.
 */
#include "flow/WKFlowPtrCacheManager.h"

#include <algorithm>
#include <exception>
#include <list>
#include <memory>
#include <vector>

#include "common/WKException.h"
#include "common/WKFlowStorageBase.h"
#include "common/logMessage.h"
#include "flow/WKFlow.h"
#include "flow/WKFlowVersionHistory.h"

namespace {

const char* const kSource = "WKFlowPtrCacheManager";
// Recovery tells how far it is after this many definitions.
constexpr long kProgressStep = 100;

// Guards the pointer below, not the manager's tables. Without it two threads on first use could
// each make a manager and fill tables the other does not see.
Mutex g_instanceLock;
WKFlowPtrCacheManager* g_instance = nullptr;

// Keeps the first storage failure of a walk that goes on past it.
class FirstFailure {
  public:
    // Copies the exception, because the caught object ends with its handler while the walk goes
    // on. Later failures change nothing, so the first one is what raise() reports.
    void keep(const WKStorageException& e) {
        if (m_failure == nullptr) {
            m_failure = std::make_unique<WKStorageException>(e);
        }
    }
    // Does nothing when no failure was kept, so a walk can end with it unconditionally. It leaves
    // the calling method, so any work that must happen despite a failure belongs before it.
    void raise() const {
        if (m_failure != nullptr) {
            throw WKStorageException(*m_failure);
        }
    }

  private:
    std::unique_ptr<WKStorageException> m_failure;
};

}  // namespace

// The instance lock covers only the lookup. The pointer handed out is used without it and stays
// valid until reset() deletes the manager.
WKFlowPtrCacheManager* WKFlowPtrCacheManager::getFlowPtrCacheManager() {
    MutexGuard guard(g_instanceLock);
    if (g_instance == nullptr) {
        g_instance = new WKFlowPtrCacheManager();
    }
    return g_instance;
}

// Goes through the getter, so a call before first use makes a manager just to mark its cache as
// closing.
void WKFlowPtrCacheManager::cleanup() {
    getFlowPtrCacheManager()->m_cache.setClosing();
}

// Pointers taken earlier are dead afterwards. No StoreBatch may be open across this call, since
// its destructor uses the manager it was opened on. Before first use the pointer is null and the
// delete does nothing.
void WKFlowPtrCacheManager::reset() {
    MutexGuard guard(g_instanceLock);
    delete g_instance;
    g_instance = nullptr;
}

WKFlowPtrCacheManager::WKFlowPtrCacheManager() {
    // This registration is what brings dropped tags to update(); without it the files of released
    // definitions would stay in storage.
    m_cache.addObserver(this);
}

WKFlowPtrCacheManager::~WKFlowPtrCacheManager() {
    // Definitions released while the tables go must not take their files along.
    m_cache.setClosing();
}

void WKFlowPtrCacheManager::update(int flag, const std::string& tag) {
    static const char* const kFn = "WKFlowPtrCacheManager::update";
    logMessage(kSource, 8, "%s: deleting flow tag %s", kFn, tag.c_str());
    // Only flag 0 leads to the removal of the file; with any other value the call ends after the
    // log line.
    if (flag != 0) {
        return;
    }
    // Called on whatever thread released the definition, out of its release:
    // a failure is logged here, it has nowhere else to go.
    try {
        if (!WKFlowStorageBase::getFlowStorage()->removeFlow(tag)) {
            logMessage(kSource, 7, "%s: no stored file for %s", kFn, tag.c_str());
        }
    } catch (const WKException& e) {
        e.log();
    } catch (const std::exception& e) {
        logMessage(kSource, 3, "%s: removing %s failed: %s", kFn, tag.c_str(), e.what());
    }
}

// Works from the cache to the tables to the history. The history can refuse the version, so it
// comes last and withdrawFlow can undo the two steps before it. A draft stops after the cache: it
// gets a tag but no entry in the version tables.
std::string WKFlowPtrCacheManager::addFlow(const Ref<WKFlow>& flow, bool draft) {
    static const char* const kFn = "WKFlowPtrCacheManager::addFlow";
    const std::string name = flow->getName();
    logMessage(kSource, 8, "%s: add flow %s", kFn, name.c_str());
    MutexGuard guard(m_lock);
    std::string tag = m_cache.addItem(name, flow, false);
    if (!draft) {
        const std::string version = flow->getFlowVersion().getVersion();
        // Has to be read before m_effectiveMap is overwritten below, or a refused history could
        // not be undone. For the first version of a name it is kUnavailable, which withdrawFlow
        // takes as "no effective version before". The call locks m_lock a second time on this
        // thread.
        const std::string previous = getEffectiveFlowVer(name);
        auto nameIt = m_nameMap.find(name);
        if (nameIt == m_nameMap.end()) {
            m_nameMap[name][version] = tag;
            logMessage(kSource, 8, "%s: verMap[%s] = %s", kFn, version.c_str(), tag.c_str());
            logMessage(kSource, 8, "%s: add verMap for flow %s", kFn, name.c_str());
        } else {
            nameIt->second.emplace(version, tag);
            logMessage(kSource, 8, "%s: flow name is %s, verMap[%s] = %s", kFn, name.c_str(),
                       version.c_str(), tag.c_str());
        }
        m_effectiveMap[name] = version;
        logMessage(kSource, 8, "%s: m_effectiveMap[%s] = %s", kFn, name.c_str(), version.c_str());
        bool appended = false;
        try {
            // An exception from the history counts the same as a plain refusal: it is logged,
            // appended stays false, and the caller sees 6137 either way.
            appended = WKFlowVersionHistory::getHistory()->addVersion(name, flow->getFlowVersion());
        } catch (const WKException& e) {
            e.log();
        }
        if (!appended) {
            // Only the version just added goes; the name keeps its others.
            withdrawFlow(flow, draft, previous);
            WKStorageException e(6137, 3);
            e << name << version;
            e.log();
            throw e;
        }
    }
    logMessage(kSource, 8, "%s: returning tag %s", kFn, tag.c_str());
    return tag;
}

// Undoes addFlow in the tables first and in the cache last, so no entry leads to the tag once it
// is dropped. Example: a name has 1.0 in effect and 2.0 was just added. The entry for 2.0 is
// erased, the name keeps 1.0, and with previousEffective "1.0" the effective version goes back to
// it. Had 2.0 been the only version, the name would leave both tables.
void WKFlowPtrCacheManager::withdrawFlow(const Ref<WKFlow>& flow, bool draft,
                                         const std::string& previousEffective) {
    const std::string tag = flow->ObservableReferable::getName();
    logMessage(kSource, 8, "%s: withdrawing %s", "WKFlowPtrCacheManager::withdrawFlow",
               tag.c_str());
    MutexGuard guard(m_lock);
    if (!draft) {
        const std::string name = FlowCache::getNameFromTag(tag);
        auto nameIt = m_nameMap.find(name);
        if (nameIt != m_nameMap.end()) {
            auto verIt = nameIt->second.find(flow->getFlowVersion().getVersion());
            // The tag is compared as well as the version, so an entry of the same version that
            // belongs to another definition is left alone.
            if (verIt != nameIt->second.end() && verIt->second == tag) {
                nameIt->second.erase(verIt);
            }
            // The lookups and getFlowNameList take the presence of a name to mean that it has
            // versions, so an emptied map must not stay behind.
            if (nameIt->second.empty()) {
                m_nameMap.erase(nameIt);
            }
        }
        if (previousEffective == kUnavailable || m_nameMap.count(name) == 0) {
            m_effectiveMap.erase(name);
        } else {
            m_effectiveMap[name] = previousEffective;
        }
    }
    m_cache.deleteItem(tag);
}

// When the name has a version map, the definition passed in serves only to supply the name, and
// what gets removed is every version listed there. A name without a map, such as that of a lone
// draft, has just the given definition removed.
void WKFlowPtrCacheManager::removeFlow(const Ref<WKFlow>& flow, bool deleteHistory) {
    static const char* const kFn = "WKFlowPtrCacheManager::removeFlow";
    const std::string tag = flow->ObservableReferable::getName();
    const std::string name = FlowCache::getNameFromTag(tag);
    logMessage(kSource, 8, "%s: deleting flow %s", kFn, tag.c_str());
    MutexGuard guard(m_lock);
    // Every version is removed even when one of them cannot be stored again;
    // the first such failure is reported afterwards.
    FirstFailure failure;
    auto removeOne = [&failure](const Ref<WKFlow>& definition) {
        try {
            definition->remove();
        } catch (const WKStorageException& e) {
            failure.keep(e);
        }
    };
    auto nameIt = m_nameMap.find(name);
    if (nameIt != m_nameMap.end()) {
        // The walk uses a copy, so it does not depend on m_nameMap staying unchanged while the
        // definitions are being removed.
        const VersionMap versions = nameIt->second;
        for (const auto& [version, versionTag] : versions) {
            logMessage(kSource, 8, "%s: delete flow, tag is %s", kFn, versionTag.c_str());
            // This reference keeps the definition alive through its own remove() and lets it go at
            // the end of the turn.
            Ref<WKFlow> definition = m_cache.getItem(versionTag);
            if (definition != nullptr) {
                removeOne(definition);
            }
        }
    } else {
        removeOne(flow);
    }
    // The tables and, if asked for, the history are cleared even after a failure. That is why the
    // kept exception is raised only at the very end.
    m_nameMap.erase(name);
    m_effectiveMap.erase(name);
    if (deleteHistory) {
        WKFlowVersionHistory::getHistory()->deleteVersionHistory(name);
    }
    failure.raise();
}

// Touches the cache alone. A version entry that names the tag would stay, so taking out a listed
// version is the work of withdrawFlow or removeFlow.
void WKFlowPtrCacheManager::deleteTag(const std::string& tag) {
    logMessage(kSource, 8, "%s: deleting tag %s", "WKFlowPtrCacheManager::deleteTag", tag.c_str());
    MutexGuard guard(m_lock);
    m_cache.deleteItem(tag);
}

// Changes an existing entry and never makes one. The version is entered as given; when the name's
// version map does not hold it, _effectiveTag falls back to the plain name.
bool WKFlowPtrCacheManager::updateEffectiveMap(const std::string& nameOrTag,
                                               const std::string& version) {
    const std::string name = FlowCache::getNameFromTag(nameOrTag);
    MutexGuard guard(m_lock);
    auto it = m_effectiveMap.find(name);
    if (it == m_effectiveMap.end()) {
        logMessage(kSource, 8, "%s: can not fine flow %s in m_effectiveMap",
                   "WKFlowPtrCacheManager::updateEffectiveMap", name.c_str());
        return false;
    }
    it->second = version;
    return true;
}

Ref<WKFlow> WKFlowPtrCacheManager::getFlow(const std::string& tag) {
    logMessage(kSource, 8, "%s: getting flow %s", "WKFlowPtrCacheManager::getFlow", tag.c_str());
    MutexGuard guard(m_lock);
    return m_cache.getItem(tag);
}

// Needs m_lock held by the caller. Goes from name to effective version to tag: with version 2.0 in
// effect and the version map {1.0: t1, 2.0: t2} the answer is t2. If either table lacks the name,
// or the map lacks the version, the name itself comes back. fallbackLine is a format string that
// receives the operation and the name, in that order.
std::string WKFlowPtrCacheManager::_effectiveTag(const std::string& name, const char* operation,
                                                 const char* fallbackLine) {
    auto effectiveIt = m_effectiveMap.find(name);
    if (effectiveIt == m_effectiveMap.end()) {
        return name;
    }
    auto nameIt = m_nameMap.find(name);
    if (nameIt == m_nameMap.end()) {
        logMessage(kSource, 8,
                   "%s: return flow %s by name because can not find flow name in m_nameMap",
                   operation, name.c_str());
        return name;
    }
    auto verIt = nameIt->second.find(effectiveIt->second);
    if (verIt != nameIt->second.end()) {
        logMessage(kSource, 8, "%s: getting tag %s", operation, verIt->second.c_str());
        return verIt->second;
    }
    logMessage(kSource, 8, fallbackLine, operation, name.c_str());
    return name;
}

Ref<WKFlow> WKFlowPtrCacheManager::getEffectiveFlow(const std::string& name) {
    static const char* const kFn = "WKFlowPtrCacheManager::getEffectiveFlow";
    logMessage(kSource, 8, "%s: getEffectiveFlow %s", kFn, name.c_str());
    // Held across both steps, so no other method can change the tables between finding the tag and
    // asking the cache for it.
    MutexGuard guard(m_lock);
    return m_cache.getItem(_effectiveTag(name, kFn, "%s: return flow %s by name"));
}

std::string WKFlowPtrCacheManager::getEffectiveFlowTag(const std::string& name) {
    static const char* const kFn = "WKFlowPtrCacheManager::getEffectiveFlowTag";
    logMessage(kSource, 8, "%s: getEffectiveFlowTag %s", kFn, name.c_str());
    MutexGuard guard(m_lock);
    return _effectiveTag(name, kFn, "%s: return flow name %s");
}

std::string WKFlowPtrCacheManager::getEffectiveFlowVer(const std::string& name) {
    logMessage(kSource, 8, "%s: getEffectiveFlowVer %s",
               "WKFlowPtrCacheManager::getEffectiveFlowVer", name.c_str());
    MutexGuard guard(m_lock);
    auto it = m_effectiveMap.find(name);
    // kUnavailable is an ordinary string in the result, so callers have to compare against it
    // before they use the answer as a version.
    return it != m_effectiveMap.end() ? it->second : std::string(kUnavailable);
}

// Newest goes by the number in the tag, not by the version string. With tag numbers 3, 7 and 7 in
// map order, the second entry wins, because the comparison is strict. The caller must hold m_lock
// and keep holding it while it uses the iterator, which points into m_nameMap and is set only when
// true is returned.
bool WKFlowPtrCacheManager::_newestEntry(const std::string& name, const char* operation,
                                         const char* missingLine, const char* unusableLine,
                                         VersionMap::const_iterator& newest) {
    auto nameIt = m_nameMap.find(name);
    if (nameIt == m_nameMap.end()) {
        logMessage(kSource, 8, missingLine, operation, name.c_str());
        return false;
    }
    // Starts below every usable number. getTagNumber is negative for a string that carries no
    // number, so such entries are never chosen, and a map made only of them ends in the false
    // branch below.
    int highest = -1;
    for (auto it = nameIt->second.begin(); it != nameIt->second.end(); ++it) {
        int number = FlowCache::getTagNumber(it->second);
        if (number > highest) {
            highest = number;
            newest = it;
        }
    }
    if (highest < 0) {
        logMessage(kSource, 8, unusableLine, operation, name.c_str());
        return false;
    }
    logMessage(kSource, 8, "%s: getting tag %s", operation, newest->second.c_str());
    return true;
}

std::string WKFlowPtrCacheManager::getNewestFlowTag(const std::string& name) {
    static const char* const kFn = "WKFlowPtrCacheManager::getNewestFlowTag";
    logMessage(kSource, 8, "%s: getNewestFlowTag %s", kFn, name.c_str());
    MutexGuard guard(m_lock);
    VersionMap::const_iterator newest;
    if (!_newestEntry(name, kFn,
                      "%s: return flow %s by name because can not find flow name in m_nameMap",
                      "%s: return flow %s by name", newest)) {
        return name;
    }
    return newest->second;
}

Ref<WKFlow> WKFlowPtrCacheManager::getNewestFlow(const std::string& name) {
    logMessage(kSource, 8, "%s: getNewestFlow %s", "WKFlowPtrCacheManager::getNewestFlow",
               name.c_str());
    MutexGuard guard(m_lock);
    // getNewestFlowTag locks m_lock again. The outer lock is still needed, so that the tag and the
    // definition come from the same state of the tables.
    return m_cache.getItem(getNewestFlowTag(name));
}

// Gives the version whose tag has the highest number, which need not be the highest version: if
// 1.5 was tagged after 2.0, the answer is 1.5. A name without a usable entry yields kUnavailable.
std::string WKFlowPtrCacheManager::getLatestVersion(const std::string& name) {
    static const char* const kFn = "WKFlowPtrCacheManager::getLatestVersion";
    logMessage(kSource, 8, "%s: getLatestVersion %s", kFn, name.c_str());
    MutexGuard guard(m_lock);
    VersionMap::const_iterator newest;
    if (!_newestEntry(name, kFn,
                      "%s: return \"\" by name because can not find flow name in m_nameMap",
                      "%s: return \"\"", newest)) {
        return kUnavailable;
    }
    return newest->first;
}

// An unknown name and an unknown version end alike: the cache is asked for the plain name. A
// caller that needs exactly this version has to check the definition it gets.
Ref<WKFlow> WKFlowPtrCacheManager::getFlowByVersion(const std::string& name,
                                                    const std::string& version) {
    static const char* const kFn = "WKFlowPtrCacheManager::getFlowByVersion";
    logMessage(kSource, 8, "%s: getFlowByVersion %s %s", kFn, name.c_str(), version.c_str());
    MutexGuard guard(m_lock);
    auto nameIt = m_nameMap.find(name);
    if (nameIt == m_nameMap.end()) {
        logMessage(kSource, 8,
                   "%s: return flow %s by name because can not find flow name in m_nameMap", kFn,
                   name.c_str());
        return m_cache.getItem(name);
    }
    auto verIt = nameIt->second.find(version);
    if (verIt == nameIt->second.end()) {
        logMessage(kSource, 8, "%s: return flow %s by name", kFn, name.c_str());
        return m_cache.getItem(name);
    }
    logMessage(kSource, 8, "%s: getting tag %s", kFn, verIt->second.c_str());
    return m_cache.getItem(verIt->second);
}

// Appends to the list without clearing it, in the sorted order of the map. Names that have only
// drafts or removed definitions have no entry here and do not appear.
void WKFlowPtrCacheManager::getFlowNameList(std::list<std::string>& names) {
    static const char* const kFn = "WKFlowPtrCacheManager::getFlowNameList";
    logMessage(kSource, 8, "%s: ...", kFn);
    MutexGuard guard(m_lock);
    for (const auto& entry : m_nameMap) {
        logMessage(kSource, 8, "%s: adding %s", kFn, entry.first.c_str());
        names.push_back(entry.first);
    }
}

// Reads the history alone and needs none of the tables, hence no m_lock.
void WKFlowPtrCacheManager::getFlowVersionHistory(const std::string& name,
                                                  std::list<WKFlowVersion>& versions) {
    WKFlowVersionHistory::getHistory()->getVersionHistory(name, versions);
}

// Runs with m_lock held by the callers, so the definition cannot be changed under that lock while
// it is being written.
void WKFlowPtrCacheManager::_storeAgain(const Ref<WKFlow>& flow) {
    const std::string tag = flow->ObservableReferable::getName();
    if (!WKFlowStorageBase::getFlowStorage()->updateFlow(tag, flow)) {
        WKStorageException e(6138, 3);
        e << tag;
        e.log();
        throw e;
    }
}

// Outside a batch a refused store throws to the caller. Inside one nothing is written yet, so the
// caller gets no storage failure. The list holds each definition once, which turns fifty id
// changes to one flow into a single write, and its reference keeps the definition alive until
// then.
void WKFlowPtrCacheManager::_storeOrDefer(const Ref<WKFlow>& flow) {
    if (m_openBatches == 0) {
        _storeAgain(flow);
        return;
    }
    if (std::find(m_deferred.begin(), m_deferred.end(), flow) == m_deferred.end()) {
        m_deferred.push_back(flow);
    }
}

// The count belongs to the manager, not to a thread. If two threads each open a batch it goes to
// 2; the first close brings it to 1 and writes nothing, the second brings it to 0 and writes for
// both. Changes made by threads without a batch are held back as well in the meantime.
void WKFlowPtrCacheManager::_openBatch() {
    MutexGuard guard(m_lock);
    ++m_openBatches;
}

void WKFlowPtrCacheManager::_closeBatch() {
    MutexGuard guard(m_lock);
    if (--m_openBatches > 0) {
        return;
    }
    // Taken out by swap, so m_deferred is empty for the next batch whatever happens to the writes.
    // The local list is declared after the guard and therefore releases its definitions while
    // m_lock is still held.
    std::vector<Ref<WKFlow>> deferred;
    deferred.swap(m_deferred);
    for (const Ref<WKFlow>& flow : deferred) {
        // Each definition has its own file: one that cannot be stored leaves
        // the others their turn (the failure is logged where it is raised).
        try {
            _storeAgain(flow);
        } catch (const WKStorageException&) {
        }
    }
}

WKFlowPtrCacheManager::StoreBatch::StoreBatch()
    : m_manager(WKFlowPtrCacheManager::getFlowPtrCacheManager()) {
    m_manager->_openBatch();
}

WKFlowPtrCacheManager::StoreBatch::~StoreBatch() {
    m_manager->_closeBatch();
}

// The id is kept in two places, the definition's own list and m_flowIdMap, and both must agree
// before the write is skipped. If the list has the id but the map lacks it or names another
// definition, the map is corrected and the definition stored.
void WKFlowPtrCacheManager::addFlowId(int id, const Ref<WKFlow>& flow) {
    logMessage(kSource, 8, "%s: adding flow id %d", "WKFlowPtrCacheManager::addFlowId", id);
    MutexGuard guard(m_lock);
    // Asked, not copied: the list may hold every ended instance the flow keeps.
    const bool listed = flow->hasFlowId(id);
    auto entry = m_flowIdMap.find(id);
    if (listed && entry != m_flowIdMap.end() && entry->second == flow) {
        // An instance that ran again and ended again: its definition holds
        // the id already, stored; writing the same file again would only
        // cost a sync.
        return;
    }
    // An id listed twice would outlive the instance's removal, which takes
    // one out, and keep the definition (even a removed one) for nothing.
    if (!listed) {
        flow->addFlowId(id);
    }
    // Both places are changed before the store, so a 6138 thrown from the next call leaves the new
    // id in memory.
    m_flowIdMap[id] = flow;
    _storeOrDefer(flow);
}

void WKFlowPtrCacheManager::removeFlowId(int id) {
    logMessage(kSource, 8, "%s: removing flow id %d", "WKFlowPtrCacheManager::removeFlowId", id);
    MutexGuard guard(m_lock);
    auto it = m_flowIdMap.find(id);
    if (it == m_flowIdMap.end()) {
        return;
    }
    // Held here until it is stored: a removed definition may go with the entry.
    Ref<WKFlow> flow = it->second;
    m_flowIdMap.erase(it);
    if (flow != nullptr) {
        flow->removeFlowId(id);
        _storeOrDefer(flow);
    }
}

// The set names the ids to keep; every other id goes. With the map {1: A, 2: A, 3: B} and the set
// {2}, ids 1 and 3 are removed, and A and B are each stored once. An empty set removes all of
// them.
void WKFlowPtrCacheManager::cleanupFlowIds(const std::set<int>& ids) {
    static const char* const kFn = "WKFlowPtrCacheManager::cleanupFlowIds";
    MutexGuard guard(m_lock);
    // Each definition that lost ids is stored once, with all of them gone.
    std::vector<Ref<WKFlow>> changed;
    for (auto it = m_flowIdMap.begin(); it != m_flowIdMap.end();) {
        if (ids.count(it->first) != 0) {
            ++it;
            continue;
        }
        logMessage(kSource, 7, "%s: removing flow id %d", kFn, it->first);
        // The definition and the id are copied out first, because the erase below destroys the
        // entry they come from.
        Ref<WKFlow> flow = it->second;
        int id = it->first;
        it = m_flowIdMap.erase(it);
        if (flow != nullptr) {
            flow->removeFlowId(id);
            if (std::find(changed.begin(), changed.end(), flow) == changed.end()) {
                changed.push_back(flow);
            }
        }
    }
    FirstFailure failure;
    for (const Ref<WKFlow>& flow : changed) {
        try {
            // One refused store does not stop the others. With a batch open this only queues the
            // definitions, and no failure comes out of this method.
            _storeOrDefer(flow);
        } catch (const WKStorageException& e) {
            failure.keep(e);
        }
    }
    failure.raise();
}

// Each name is handled in its own try block, so a file that cannot be read or converted is logged
// and skipped while the rest still load. The effective versions are worked out only after the
// loop, since that choice needs all versions of a name.
void WKFlowPtrCacheManager::recover() {
    static const char* const kFn = "WKFlowPtrCacheManager::recover()";
    logMessage(kSource, 6, "%s: Entered...", kFn);
    WKFlowStorageBase* storage = WKFlowStorageBase::getFlowStorage();
    std::vector<std::string> names;
    storage->getAllFlowNames(names);
    const long total = static_cast<long>(names.size());
    // Names that are tags first: a name without a number takes a new tag, and
    // the numbers handed out must lie above every tag stored.
    std::stable_partition(names.begin(), names.end(), [](const std::string& name) {
        return FlowCache::getTagNumber(name) >= 0;
    });
    long added = 0;
    for (const std::string& name : names) {
        if (name.empty()) {
            continue;
        }
        try {
            logMessage(kSource, 8, "%s: flow: reading ... %s", kFn, name.c_str());
            Ref<WKFlow> flow;
            storage->getFlow(name, flow);
            if (flow == nullptr) {
                logMessage(kSource, 8, "%s: flow: %s is invalid, continuing", kFn, name.c_str());
                continue;
            }
            // Formats without a tag leave the definition unnamed; the storage
            // finds the file by it.
            flow->ObservableReferable::setName(name);
            storage->restructFlowData(flow);
            // Checked a second time because the restructuring step gets the reference itself and
            // can leave it empty.
            if (flow == nullptr) {
                logMessage(kSource, 8, "%s: restruct flow data failed, continuing", kFn);
                continue;
            }
            logMessage(kSource, 8, "%s: adding flow %s", kFn, name.c_str());
            const std::string tag = m_cache.addItem(name, flow, true);
            flow->setAllNameTags(tag);
            recoverFlowIdMap(flow, tag);
            // Deleted definitions and drafts stay out of the version tables, as they do in normal
            // running, so they can never be picked as an effective version.
            if (!flow->isDeleted() && !flow->isDraft()) {
                recoverNameMap(flow, tag);
            }
            if (FlowCache::getTagNumber(name) < 0) {
                // The old file goes only once the new one is in place.
                if (!storage->addFlow(tag, flow)) {
                    throw WKStorageException(6138, 3) << tag;
                }
                if (!storage->removeFlow(name)) {
                    logMessage(kSource, 7, "%s: the old file of %s was gone", kFn, name.c_str());
                }
            }
            // Counts only definitions that got through every step, while total includes skipped
            // names, so the two need not meet. With 250 names that all load, lines appear at 100
            // and 200.
            if (++added % kProgressStep == 0) {
                logMessage(kSource, 6, "%s: Added %ld of %ld flows.", kFn, added, total);
            }
        } catch (const WKStorageException& e) {
            e.log();
        } catch (const WKCommonException& e) {
            e.log();
        }
    }
    recoverEffectiveVersionMap();
    logMessage(kSource, 6, "%s: Finished...", kFn);
}

void WKFlowPtrCacheManager::recoverFlowIdMap(const Ref<WKFlow>& flow, const std::string& tag) {
    static const char* const kFn = "WKFlowPtrCacheManager::recoverFlowIdMap";
    logMessage(kSource, 8, "%s: recovering flow %s (Tag=%s)", kFn, flow->getName().c_str(),
               tag.c_str());
    std::list<int> ids;
    flow->getFlowIds(ids);
    for (int id : ids) {
        logMessage(kSource, 8, "%s: recovering FlowId = %d", kFn, id);
        // If two definitions list the same id, the one read later takes the entry.
        m_flowIdMap[id] = flow;
    }
    // A removed definition that finished instances name leaves the cache, and
    // its file the storage, as soon as they have let it go. One that names
    // none may still be run by an active instance, which records no id until
    // it finishes (a run-once flow, a dynamic flow's expanded copy, a flow
    // removed while it ran): it waits for releaseUnclaimed.
    if (!ids.empty() && flow->isDeleted()) {
        m_cache.deleteItem(tag);
    }
}

// Must not run before the stored instances are read. Until then a definition that an active
// instance runs may have no holder, and dropping its tag would take its file too. Only tags are
// collected in the first pass, because a kept reference would itself count as a holder.
void WKFlowPtrCacheManager::releaseUnclaimed() {
    static const char* const kFn = "WKFlowPtrCacheManager::releaseUnclaimed";
    MutexGuard guard(m_lock);
    std::vector<std::string> deleted;
    for (const auto& entry : m_cache.cleanItems()) {
        if (entry.second != nullptr && entry.second->isDeleted()) {
            deleted.push_back(entry.first);
        }
    }
    // The copies above are let go before the cache looks at who holds them.
    for (const std::string& tag : deleted) {
        logMessage(kSource, 7, "%s: the deleted definition %s goes once no instance holds it", kFn,
                   tag.c_str());
        m_cache.deleteItem(tag);
    }
}

void WKFlowPtrCacheManager::_retire(const std::string& tag) {
    Ref<WKFlow> definition = m_cache.getItem(tag);
    if (definition != nullptr) {
        // Cleared before remove(), which stores the definition again, so the stored copy is no
        // longer marked effective.
        definition->setEffective(false);
        definition->remove();
    }
    logMessage(kSource, 4, "%s: Mark flow %s deleted.", "WKFlowPtrCacheManager::recoverNameMap",
               tag.c_str());
}

// Leaves one tag for each version of a name, the one with the higher number, whichever is read
// first. If number 4 is entered and 9 arrives, the entry moves to 9 and 4 is retired; if 9 is
// entered and 4 arrives, the entry stays and 4 is retired.
void WKFlowPtrCacheManager::recoverNameMap(const Ref<WKFlow>& flow, const std::string& tag) {
    static const char* const kFn = "WKFlowPtrCacheManager::recoverNameMap";
    const std::string name = FlowCache::getNameFromTag(tag);
    const std::string version = flow->getFlowVersion().getVersion();
    auto nameIt = m_nameMap.find(name);
    if (nameIt == m_nameMap.end()) {
        m_nameMap[name][version] = tag;
        logMessage(kSource, 8, "%s: New flow verMap[%s] = %s", kFn, version.c_str(), tag.c_str());
        return;
    }
    auto verIt = nameIt->second.find(version);
    if (verIt == nameIt->second.end()) {
        nameIt->second[version] = tag;
        logMessage(kSource, 8, "%s: New version: verMap[%s] = %s", kFn, version.c_str(),
                   tag.c_str());
        return;
    }
    if (verIt->second == tag) {
        return;
    }
    // A copy, since the entry may be overwritten below before the old tag is retired.
    const std::string entered = verIt->second;
    logMessage(kSource, 4,
               "%s: Flow %s version %s has more than one definition marked as undeleted: %s and "
               "%s",
               kFn, name.c_str(), version.c_str(), entered.c_str(), tag.c_str());
    const int enteredNumber = FlowCache::getTagNumber(entered);
    const int newNumber = FlowCache::getTagNumber(tag);
    if (enteredNumber < newNumber) {
        verIt->second = tag;
        _retire(entered);
    } else if (newNumber < enteredNumber) {
        _retire(tag);
    } else {
        logMessage(kSource, 3,
                   "%s: Flow %s version %s has multiple definitions with the same flow tag %s", kFn,
                   name.c_str(), version.c_str(), tag.c_str());
    }
}

// Settles on one effective version per name, in a single pass that also finds the highest version
// as a fallback. The result goes both into m_effectiveMap and, where the cache has the definition,
// into its effective flag.
void WKFlowPtrCacheManager::recoverEffectiveVersionMap() {
    static const char* const kFn = "WKFlowPtrCacheManager::recoverEffectiveVersionMap";
    for (const auto& [name, versions] : m_nameMap) {
        if (versions.empty()) {
            continue;
        }
        // A lone version is put into effect whatever its stored flag says, since there is nothing
        // to choose between.
        if (versions.size() == 1) {
            const auto& [version, tag] = *versions.begin();
            Ref<WKFlow> definition = m_cache.getItem(tag);
            if (definition != nullptr) {
                definition->setEffective(true);
            }
            m_effectiveMap[name] = version;
            logMessage(kSource, 7, "%s: Flow %s has only one version: %s", kFn, name.c_str(),
                       version.c_str());
            continue;
        }
        auto latest = versions.end();
        WKFlowVersion latestVersion;
        auto effective = versions.end();
        for (auto it = versions.begin(); it != versions.end(); ++it) {
            // Compared as versions, because the map's string order would put 10.0 before 9.0.
            WKFlowVersion current(it->first);
            if (latest == versions.end() || current > latestVersion) {
                latest = it;
                latestVersion = current;
            }
            Ref<WKFlow> definition = m_cache.getItem(it->second);
            if (definition == nullptr || !definition->isEffective()) {
                continue;
            }
            if (effective == versions.end()) {
                effective = it;
                continue;
            }
            const int currentNumber = FlowCache::getTagNumber(it->second);
            const int effectiveNumber = FlowCache::getTagNumber(effective->second);
            if (currentNumber == effectiveNumber) {
                continue;
            }
            // Of two versions marked effective, the one with the lower tag number loses. With tag
            // numbers 2, 5 and 3 all marked, 5 displaces 2 and then holds against 3.
            auto ineffective = currentNumber < effectiveNumber ? it : effective;
            logMessage(kSource, 4,
                       "%s: Flow %s has more than one effective version: %s and %s. Set version "
                       "%s ineffective.",
                       kFn, name.c_str(), it->first.c_str(), effective->first.c_str(),
                       ineffective->first.c_str());
            Ref<WKFlow> loser = m_cache.getItem(ineffective->second);
            if (loser != nullptr) {
                loser->setEffective(false);
            }
            // Moved only after the flag of the old choice is cleared, because both iterators still
            // point to the loser until here.
            if (ineffective == effective) {
                effective = it;
            }
        }
        logMessage(kSource, 8, "%s: Flow %s has max version: %s, pointing to %s", kFn, name.c_str(),
                   latest->first.c_str(), latest->second.c_str());
        // None of the versions was marked, so the highest one found in the pass is used. It is
        // valid here because an empty map was skipped at the top.
        if (effective == versions.end()) {
            logMessage(kSource, 5,
                       "%s: Flow %s has no effective version. Set the latest version %s as the "
                       "effective version.",
                       kFn, name.c_str(), latest->first.c_str());
            Ref<WKFlow> definition = m_cache.getItem(latest->second);
            if (definition != nullptr) {
                definition->setEffective(true);
            }
            effective = latest;
        }
        m_effectiveMap[name] = effective->first;
        logMessage(kSource, 7, "%s: Flow %s has effective version: %s", kFn, name.c_str(),
                   effective->first.c_str());
    }
}
