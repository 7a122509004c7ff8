#pragma once

#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/LockRank.h"
#include "common/Mutex.h"
#include "common/Ref.h"
#include "flow/Cache.h"
#include "flow/CacheObserver.h"
#include "flow/WKFlowVersion.h"

class WKFlow;

// Every flow definition the daemon knows, in memory: the definitions by cache
// tag (the name of their storage files), and for each flow name its versions
// with their tags and the version in effect, which triggers use; for each
// flow instance the definition it runs. Drafts (saved for one run) and removed
// definitions live only in the cache, outside the name and version tables,
// as long as something still holds them. Rebuilt from storage at start-up.
//
// Request threads, flow instances and the instance manager call it side by
// side; its lock guards the three tables, and the cache's lock nests inside it.
class WKFlowPtrCacheManager final : public CacheObserver {
  public:
    using FlowCache = Cache<Ref<WKFlow>>;
    static constexpr const char* kUnavailable = "Unavailable";

    // Made on first use.
    static WKFlowPtrCacheManager* getFlowPtrCacheManager();
    // At shutdown: definitions released from now on neither leave the cache
    // nor lose their files. The manager stays.
    static void cleanup();
    // Forgets the manager and everything it holds, without touching storage,
    // as a restart would; the next use makes a fresh one. For tests that play
    // a restart inside one process.
    static void reset();

    ~WKFlowPtrCacheManager() override;
    WKFlowPtrCacheManager(const WKFlowPtrCacheManager&) = delete;
    WKFlowPtrCacheManager& operator=(const WKFlowPtrCacheManager&) = delete;

    // The cache dropped the definition of the tag: its stored file goes.
    void update(int flag, const std::string& tag) override;

    // Enters the definition under a new tag; unless it is a draft, also as the
    // effective version of its name, appended to the name's version history.
    // Throws WKStorageException 6137 when the history cannot take the
    // version; the new version is then taken out again, the others stay.
    std::string addFlow(const Ref<WKFlow>& flow, bool draft);
    // Removes the flow name of the definition's tag with every version (each
    // marked removed, stored again and dropped when nothing holds it), and
    // with deleteHistory its version history.
    void removeFlow(const Ref<WKFlow>& flow, bool deleteHistory);
    // Takes a definition that was just added out again, its version only:
    // the effective version of its name goes back to previousEffective
    // (kUnavailable: none), and its tag is dropped. For a save that failed.
    void withdrawFlow(const Ref<WKFlow>& flow, bool draft, const std::string& previousEffective);
    void deleteTag(const std::string& tag);
    // False for a name without an effective version.
    bool updateEffectiveMap(const std::string& nameOrTag, const std::string& version);

    Ref<WKFlow> getFlow(const std::string& tag);
    Ref<WKFlow> getEffectiveFlow(const std::string& name);
    std::string getEffectiveFlowTag(const std::string& name);
    std::string getEffectiveFlowVer(const std::string& name);
    Ref<WKFlow> getNewestFlow(const std::string& name);
    std::string getNewestFlowTag(const std::string& name);
    std::string getLatestVersion(const std::string& name);
    Ref<WKFlow> getFlowByVersion(const std::string& name, const std::string& version);
    void getFlowNameList(std::list<std::string>& names);
    void getFlowVersionHistory(const std::string& name, std::list<WKFlowVersion>& versions);

    // The definitions of the live flow instances; each change stores the
    // definition again (WKStorageException 6138 when the storage refuses),
    // unless a batch is open.
    void addFlowId(int id, const Ref<WKFlow>& flow);
    void removeFlowId(int id);
    void cleanupFlowIds(const std::set<int>& ids);

    // While one is open, the flow id changes above store nothing at once:
    // every definition they changed is stored once when the last open batch
    // closes (a failure is logged there). A pass that completes or removes
    // many instances of one flow so writes its definition, with the ids of
    // all of them, once instead of once per instance.
    class StoreBatch final {
      public:
        StoreBatch();
        ~StoreBatch();
        StoreBatch(const StoreBatch&) = delete;
        StoreBatch& operator=(const StoreBatch&) = delete;

      private:
        WKFlowPtrCacheManager* m_manager;
    };

    // Loads every stored definition and rebuilds the tables; the second
    // recovery step of the daemon's start. A definition marked deleted that
    // no finished instance names stays until the stored instances are read:
    // an active instance may run it.
    void recover();
    // Once every stored instance is read: a definition marked deleted goes
    // (and its file with it) as soon as the last instance that holds it lets
    // it go, at once when none does.
    void releaseUnclaimed();

    // The lock under which a shared definition is changed or stored again.
    // Definitions are read without it; the one change an instance makes to
    // its definition (the start point for tests) is made under it.
    Mutex& definitionLock() { return m_lock; }

  private:
    using VersionMap = std::map<std::string, std::string>;

    WKFlowPtrCacheManager();

    // The tag of the name's effective version, or the name itself (logging
    // fallbackLine where the effective version has no tag).
    std::string _effectiveTag(const std::string& name, const char* operation,
                              const char* fallbackLine);
    // The entry of the name's version map with the highest tag number, on
    // equal numbers the first; false, after the line that says why, when the
    // name has no version map or no entry.
    bool _newestEntry(const std::string& name, const char* operation, const char* missingLine,
                      const char* unusableLine, VersionMap::const_iterator& newest);
    // Stores the definition again under its tag; WKStorageException 6138
    // when the storage has no file for it.
    void _storeAgain(const Ref<WKFlow>& flow);
    // _storeAgain now, or when the open batch closes.
    void _storeOrDefer(const Ref<WKFlow>& flow);
    void _openBatch();
    void _closeBatch();
    void recoverFlowIdMap(const Ref<WKFlow>& flow, const std::string& tag);
    void recoverNameMap(const Ref<WKFlow>& flow, const std::string& tag);
    void recoverEffectiveVersionMap();
    // Takes a duplicate definition out of effect at recovery.
    void _retire(const std::string& tag);

    FlowCache m_cache;
    std::map<std::string, VersionMap> m_nameMap;
    std::map<std::string, std::string> m_effectiveMap;
    std::map<int, Ref<WKFlow>> m_flowIdMap;
    // Open batches, and the definitions they hold back, in the order of
    // their first change.
    int m_openBatches = 0;
    std::vector<Ref<WKFlow>> m_deferred;
    Mutex m_lock{LockRank::kDefinition};
};
