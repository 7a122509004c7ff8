/*
 * Holds the finished-instance records in one map by id and, beside it, the ids by definition name,
 * with a storage object behind both. An add, a removal or a mark is written to the storage before
 * the maps change, all under m_lock, so a write that throws leaves memory as it was. At start-up
 * recover replays the stored entries into the maps and, unless the file read is already of the
 * current version, writes it anew through doPrepare and doCommit. Lookups copy their answer out
 * under the lock.
 */
#include "manager/WKInstanceCache.h"

#include <algorithm>

#include "common/WKException.h"
#include "common/logMessage.h"
#include "instance/WKFlowInstance.h"

namespace {
const char* const kSource = "WKInstanceCache";
}  // namespace

WKInstanceCache::WKInstanceCache() {
    const char* label = "WKInstanceCache::WKInstanceCache";
    logMessage(kSource, LOG_DEBUG1, "%s: entered", label);
    // The other methods use m_storage without a null check, so it has to exist from construction
    // on.
    m_storage = std::make_unique<WKInstanceManagerCacheStorage>("Cache", "cache");
    logMessage(kSource, LOG_DEBUG1, "%s: ended", label);
}

WKInstanceCache::~WKInstanceCache() = default;

bool WKInstanceCache::add(const Ref<WKFlowInstance>& instance) {
    if (instance == nullptr) {
        return false;
    }
    // The record is taken before the lock: reading the instance takes its
    // own locks, which come before the cache's.
    return add(WKCachedInstance(instance));
}

bool WKInstanceCache::add(const WKCachedInstance& record) {
    MutexGuard guard(m_lock);
    // Tested before the write: a second add entry for an id would replace the first record when
    // the file is replayed.
    if (m_records.count(record.id) > 0) {
        return false;
    }
    // The entry first: a write that fails leaves records and index as they were.
    m_storage->writeCachedInstance(record, WKCacheEntry::kAdd);
    m_records.emplace(record.id, record);
    _indexAdd(record);
    return true;
}

bool WKInstanceCache::remove(long id) {
    MutexGuard guard(m_lock);
    auto found = m_records.find(id);
    if (found == m_records.end()) {
        return false;
    }
    // Both maps must know the id before anything is written; otherwise the call ends with neither
    // file nor memory changed.
    auto name = m_index.find(found->second.flowName);
    if (name == m_index.end() ||
        std::find(name->second.begin(), name->second.end(), id) == name->second.end()) {
        return false;
    }
    // The entry and the index removal both read the record through found, so the erase has to come
    // last.
    m_storage->writeCachedInstance(found->second, WKCacheEntry::kRemove);
    (void)_indexRemove(found->second);
    m_records.erase(found);
    return true;
}

// Works on a copy that replaces the record only after the write. The change goes out as another
// add entry, which on replay overwrites the earlier one. The index needs no update because
// flowName stays the same, and an id that is not cached is ignored.
void WKInstanceCache::markDefinitionRemoved(long id) {
    MutexGuard guard(m_lock);
    auto found = m_records.find(id);
    if (found == m_records.end()) {
        return;
    }
    WKCachedInstance changed = found->second;
    changed.definitionRemoved = true;
    m_storage->writeCachedInstance(changed, WKCacheEntry::kAdd);
    found->second = changed;
}

// With A holding 7 then 3 and B holding 5, an empty name appends 7, 3, 5. An unknown name returns
// false and leaves the caller's list untouched.
bool WKInstanceCache::getInstanceIds(const std::string& flowName, std::list<long>& ids) {
    MutexGuard guard(m_lock);
    if (!flowName.empty()) {
        auto found = m_index.find(flowName);
        if (found == m_index.end()) {
            return false;
        }
        ids = found->second;
        return true;
    }
    for (const auto& [name, list] : m_index) {
        ids.insert(ids.end(), list.begin(), list.end());
    }
    return true;
}

void WKInstanceCache::getFlowNames(std::vector<std::string>& names) {
    MutexGuard guard(m_lock);
    // Names are appended to what the caller passed. A name leaves the index with its last id, so
    // none comes back without instances.
    for (const auto& entry : m_index) {
        names.push_back(entry.first);
    }
}

bool WKInstanceCache::getCachedInstance(long id, WKCachedInstance& record) {
    MutexGuard guard(m_lock);
    auto found = m_records.find(id);
    if (found == m_records.end()) {
        return false;
    }
    record = found->second;
    return true;
}

size_t WKInstanceCache::size() {
    MutexGuard guard(m_lock);
    return m_records.size();
}

// Runs under the caller's m_lock and does not look for duplicates: the caller must know that the
// id is not listed yet.
void WKInstanceCache::_indexAdd(const WKCachedInstance& record) {
    m_index[record.flowName].push_back(record.id);
}

// Needs m_lock held and the record as it was indexed, since its flowName selects the list. Taking
// 7 from a list that holds only 7 drops the name as well.
bool WKInstanceCache::_indexRemove(const WKCachedInstance& record) {
    auto name = m_index.find(record.flowName);
    if (name == m_index.end()) {
        return false;
    }
    name->second.remove(record.id);
    if (name->second.empty()) {
        m_index.erase(name);
    }
    return true;
}

void WKInstanceCache::_clear() {
    MutexGuard guard(m_lock);
    // Memory is emptied before the files, so the maps are empty even when clearing the files
    // throws.
    m_records.clear();
    m_index.clear();
    m_storage->clearCacheFiles();
}

// An existing cache file is replayed; without one the numbered files are tried. A current file is
// kept as it is, while an older version or the numbered files go on to the rewrite below.
bool WKInstanceCache::recover() {
    bool saved = false;
    if (m_storage->cacheFileExists()) {
        if (!_recoverFromNewCache()) {
            _clear();
            return false;
        }
        if (m_storage->isCacheVersionCurrent()) {
            return true;
        }
    } else if (!_recoverFromOldCache()) {
        // What the earlier files gave is dropped with them: the rebuild adds
        // every finished instance afresh and would otherwise meet its own ids.
        _clear();
        return false;
    }
    try {
        doPrepare();
        doCommit();
        saved = true;
    } catch (...) {
        logMessage(kSource, 3, "%s: Unable To Persisit.", "WKInstanceCache::recover");
    }
    // A failed save must still leave an empty cache, because the rebuild treats an id it meets
    // twice as an error. A throw while clearing is swallowed so that the caller gets false.
    if (!saved) {
        try {
            _clear();
        } catch (...) {
        }
    }
    return saved;
}

bool WKInstanceCache::_recoverFromNewCache() {
    const char* label = "WKInstanceCache::_recoverFromNewCache";
    logMessage(kSource, LOG_DEBUG1, "%s: entered", label);
    std::list<WKCacheEntry> entries;
    // The whole file is read before any entry is applied, so a broken read adds nothing to the
    // maps.
    if (m_storage->readCache(entries) != WKInstanceManagerCacheStorage::kReadToEnd) {
        logMessage(kSource, 6, "%s: Error Reading Cached Flow Instances.", label);
        return false;
    }
    long count = 0;
    _recoverFromCache(entries, count);
    logMessage(kSource, LOG_DEBUG1, "%s: Total Instances Recovered : %ld", label, count);
    // The count is net: add 4, add 9, remove 4 gives 1, but add 4, remove 4 gives 0 and is treated
    // like no cache at all.
    if (count < 1) {
        logMessage(kSource, LOG_DEBUG1, "%s: No Cache Found. Rebuilding Recovery Information.",
                   label);
        logMessage(kSource, LOG_DEBUG1, "%s: ended", label);
        return false;
    }
    logMessage(kSource, LOG_DEBUG1, "%s: entered", label);
    return true;
}

bool WKInstanceCache::_recoverFromOldCache() {
    const char* label = "WKInstanceCache::_recoverFromOldCache";
    logMessage(kSource, LOG_DEBUG1, "%s: entered", label);
    int lowest = 1;
    int highest = 1;
    m_storage->_getFileIndex(lowest, highest);
    long count = 0;
    // Files are replayed in ascending order, with one count across them, so that a removal in file
    // 2 finds the instance added by file 1.
    for (int number = lowest; number <= highest; ++number) {
        std::list<WKCacheEntry> entries;
        if (m_storage->readOldCache(number, entries) != WKInstanceManagerCacheStorage::kReadToEnd) {
            logMessage(kSource, 7, "%s: Error Reading Cached Flow Instances.", label);
            return false;
        }
        _recoverFromCache(entries, count);
    }
    logMessage(kSource, LOG_DEBUG1, "%s: Total Instances Recovered : %ld", label, count);
    if (count < 1) {
        logMessage(kSource, LOG_DEBUG1, "%s: No Cache Found. Rebuilding Recovery Information.",
                   label);
    }
    logMessage(kSource, LOG_DEBUG1, "%s: ended", label);
    return count >= 1;
}

void WKInstanceCache::_recoverFromCache(const std::list<WKCacheEntry>& entries, long& count) {
    const char* label = "WKInstanceCache::_recoverFromCache()";
    MutexGuard guard(m_lock);
    long done = 0;
    long total = static_cast<long>(entries.size());
    // Entries must be applied in file order, since a later one overrides an earlier one for the
    // same id. Replacing a record leaves the count alone.
    for (const WKCacheEntry& entry : entries) {
        auto found = m_records.find(entry.instance.id);
        if (entry.kind == WKCacheEntry::kRemove) {
            if (found != m_records.end()) {
                (void)_indexRemove(found->second);
                m_records.erase(found);
                --count;
            } else {
                logMessage(kSource, 7, "%s: Failed To Remove Instance %s To Cache", label,
                           entry.instance.instanceName.c_str());
            }
        } else if (found == m_records.end()) {
            m_records.emplace(entry.instance.id, entry.instance);
            _indexAdd(entry.instance);
            ++count;
        } else {
            // A later add entry of a cached id is a change of its record (a
            // definition marked removed after the last snapshot): it wins.
            if (found->second.flowName != entry.instance.flowName) {
                (void)_indexRemove(found->second);
                _indexAdd(entry.instance);
            }
            found->second = entry.instance;
        }
        if (++done % 100 == 0) {
            logMessage(kSource, 6, "%s: Recovered %ld of %ld flow instance cache entries.", label,
                       done, total);
        }
    }
}

// Holds m_lock for the whole write, so the snapshot shows one state of the records. The temporary
// cache is cleared first, and doCommit has to follow.
void WKInstanceCache::doPrepare() {
    const char* label = "WKInstanceCache::doPrepare";
    logMessage(kSource, LOG_DEBUG1, "%s: Entered", label);
    MutexGuard guard(m_lock);
    m_storage->clearTempCacheFile();
    logMessage(kSource, LOG_DEBUG1, "%s: %zu instances to write", label, m_records.size());
    if (m_records.empty()) {
        m_storage->writeEmptyTempCache();
    } else {
        m_storage->writeTempCachedInstances(m_records);
    }
    logMessage(kSource, LOG_DEBUG1, "%s: Finished", label);
}

void WKInstanceCache::doCommit() {
    m_storage->updateCacheStorage();
}

// Gives up only the storage's side of the snapshot; the records and the index stay as they are.
void WKInstanceCache::doAbort() {
    m_storage->abortUpdateCacheStorage();
}
