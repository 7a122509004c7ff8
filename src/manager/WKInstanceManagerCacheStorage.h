#pragma once

#include <atomic>
#include <list>
#include <map>
#include <string>

#include "common/Mutex.h"
#include "manager/WKCacheEntry.h"

// The finished-instance cache on disk, under QN_WORK_DIR "/storage/" and a
// folder of its own: one archive file to which every change of the cache is
// appended as an entry, a ".update" file beside it into which a snapshot
// writes the whole cache before it replaces the cache file, and the numbered
// files (Cache1, Cache2, ...) of earlier releases, read once and then deleted.
//
// The cache calls the write operations only while it holds its own lock, so
// the target of a write cannot change between choosing it and writing (lock
// order: the cache, then this storage). Reading happens only at start-up.
class WKArchive;

class WKInstanceManagerCacheStorage {
  public:
    // The answers of the read operations.
    static constexpr int kReadToEnd = -1;
    static constexpr int kNoFile = -2;
    static constexpr int kMalformed = -3;

    // Makes the folder (and the work directory and "storage" above it) and
    // notes whether the cache file exists and carries the current version.
    // Throws WKStorageException 6114 without QN_WORK_DIR or when a folder
    // cannot be made.
    WKInstanceManagerCacheStorage(const std::string& fileName, const std::string& folderName);
    virtual ~WKInstanceManagerCacheStorage() = default;
    WKInstanceManagerCacheStorage(const WKInstanceManagerCacheStorage&) = delete;
    WKInstanceManagerCacheStorage& operator=(const WKInstanceManagerCacheStorage&) = delete;

    // Appends an entry (kind 0 add, 1 removal) to the cache file; while a
    // snapshot's file is being prepared, to that file as well, so that the
    // file the snapshot puts in place has it too. Throws the archive's
    // exceptions, and WKStorageException 6009 for another kind.
    void writeCachedInstance(const WKCachedInstance& record, int kind);
    // Appends an add entry to the snapshot's file.
    void writeTempCachedInstance(const WKCachedInstance& record);
    // Appends an add entry per record to the snapshot's file, through one
    // opening of the file.
    void writeTempCachedInstances(const std::map<long, WKCachedInstance>& records);
    // Creates the snapshot's file with only the archive's first line.
    void writeEmptyTempCache();

    // Appends the entries of the file to the list: kReadToEnd when the file
    // was read to its end (an entry cut short by the end is dropped),
    // kNoFile when there is no such file, kMalformed when it could not be
    // read (every cache file is then deleted).
    int readCachedInstances(const std::string& path, std::list<WKCacheEntry>& entries);
    int readCache(std::list<WKCacheEntry>& entries);
    // The numbered file of an earlier release; kNoFile for a number below 1.
    int readOldCache(int number, std::list<WKCacheEntry>& entries);

    // The lowest and highest number of the numbered files (1 and 1 when
    // there are none).
    void _getFileIndex(int& lowest, int& highest);
    void _removeOldCacheFiles();
    // Deletes the snapshot's file. Throws WKStorageException 6001 when it
    // stays.
    void clearTempCacheFile();
    // Deletes the cache file, the snapshot's file and the numbered files.
    void clearCacheFiles();
    // Snapshot commit: the snapshot's file replaces the cache file and the
    // numbered files go. Throws WKStorageException 6001 when the rename fails.
    void updateCacheStorage();
    // Snapshot abort: the snapshot's file goes, or becomes the cache file
    // when there is no cache file.
    void abortUpdateCacheStorage();

    bool cacheFileExists() const { return m_fileExisted; }
    bool isCacheVersionCurrent() const { return m_versionCurrent; }
    const std::string& getCacheFile() const { return m_cacheFile; }
    std::string getTempFile() const { return m_cacheFile + ".update"; }
    const std::string& getFolder() const { return m_folder; }

  private:
    void _getCacheFileDir(const std::string& folderName);
    void _createDir(const std::string& path);
    void _writeEntry(const std::string& target, const WKCachedInstance* record, int kind);
    void _appendEntry(const std::string& target, const WKCachedInstance* record, int kind);
    static void _putEntry(WKArchive& ar, const WKCachedInstance& record, int kind);
    void _removeFile(const std::string& path, const char* label);
    void _renameTempToCache(const char* label);
    std::string _oldFile(int number) const;

    Mutex m_lock{LockRank::kStorage};
    std::string m_folder;
    std::string m_fileName;
    std::string m_cacheFile;
    // Set between writing the snapshot's file and settling it: changes made
    // meanwhile go to both files.
    std::atomic<bool> m_tempOpen{false};
    bool m_fileExisted = false;
    bool m_versionCurrent = true;
};
