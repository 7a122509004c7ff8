#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "daemon/WKSnapshotable.h"
#include "manager/WKCacheEntry.h"
#include "manager/WKInstanceCacheReader.h"
#include "manager/WKInstanceManagerCacheStorage.h"

class WKFlowInstance;

// One small record per finished flow instance, indexed by id and by flow
// definition name, so that listings and the removal policies never open an
// instance file. Every change is appended to the cache file at once; every
// snapshot rewrites the file from memory; at start-up the file is read back.
//
// Invariant: an id is in the records exactly when it is in its definition
// name's list in the index, and a name is in the index only while its list
// is not empty. Every change and its file entry happen under the cache's
// lock, which is taken before the storage's.
class WKInstanceCache final : public WKInstanceCacheReader, public WKSnapshotable {
  public:
    WKInstanceCache();
    ~WKInstanceCache() override;

    // False (and nothing written) when the id is cached already. A failed
    // write leaves the cache as it was and reaches the caller.
    bool add(const Ref<WKFlowInstance>& instance);
    // The record, built by the caller; as add.
    bool add(const WKCachedInstance& record);
    // False when the id is not cached.
    bool remove(long id);
    void markDefinitionRemoved(long id);

    bool getInstanceIds(const std::string& flowName, std::list<long>& ids) override;
    void getFlowNames(std::vector<std::string>& names) override;
    bool getCachedInstance(long id, WKCachedInstance& record) override;
    size_t size();

    // Reads the cache file (or the numbered files of an earlier release) back
    // and saves the cache in the current form; false when that gave nothing
    // and the cache must be rebuilt from the instance storage, in which case
    // the cache is empty and so are its files.
    bool recover();

    std::string getName() const override { return "WKInstanceCache"; }
    void doPrepare() override;
    void doCommit() override;
    void doAbort() override;

    WKInstanceManagerCacheStorage& getStorage() { return *m_storage; }

  private:
    bool _recoverFromNewCache();
    bool _recoverFromOldCache();
    void _recoverFromCache(const std::list<WKCacheEntry>& entries, long& count);
    // Drops every record and index entry, and the cache files.
    void _clear();
    void _indexAdd(const WKCachedInstance& record);
    bool _indexRemove(const WKCachedInstance& record);

    std::map<long, WKCachedInstance> m_records;
    std::map<std::string, std::list<long>> m_index;
    Mutex m_lock{LockRank::kInstanceData};
    std::unique_ptr<WKInstanceManagerCacheStorage> m_storage;
};
