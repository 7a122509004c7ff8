#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "storage/WKStorageLockGuard.h"
#include "storage/WKStorageLockTable.h"

class WKFlowInstance;

// The stored flow instances: one file per instance id under QN_WORK_DIR
// "/storage/flow_instance_storage/", in "active/" while the instance is not
// complete and in "finished/" once it is, the id followed by ".dat". The
// file moves between the two with the instance's complete flag. A new
// instance is written to a temporary file of its own beside its target (a
// name ending in ".dat.add"), forced to the disk and then put in the
// target's place by one rename, so a reader never sees half a file. The file
// a write replaces stays in "previous/" as the id's spare: the next write of
// the id is written over it, forced to the disk, and trades places with the
// file in place in one step (into the other folder, it takes the target's
// name and the file it leaves becomes the spare), so that writing an
// instance makes no file and frees none after its first two. A kill at any
// point leaves the file in place as it was or as the write made it.
// Leftovers of interrupted writes go to "/storage/error/". A file that
// cannot be read at a load gives way to the spare, and where neither can be
// read the instance is lost, its file kept in the error folder as
// "<id>.dat.lost" (a later loss of the id as ".lost.1" and so on). Every
// answer comes from the directories.
//
// Any thread may call it. Per id, the writes over the spare, the checks and
// the renames exclude each other and the loads; loads of one id run side by side; different ids
// do not wait for each other. An instance is read into its file under the
// controller locks of its whole tree, before its id's lock is taken: those
// locks, and the job instances' that writing takes, come before every storage
// lock. A caller holding a nested controller's lock alone must not write its
// tree (it would take the root's lock after it). The one instance is
// registered as the flow instance storage at start-up.
class WKFlowInstanceStorage final : public WKFlowInstanceStorageBase {
  public:
    // Builds the storage (the directories, the leftovers moved aside, the
    // active copy of an instance found in both directories removed) and
    // registers it. Throws WKStorageException 6101 when QN_WORK_DIR is not
    // configured or a directory cannot be made.
    static void create();

    WKFlowInstanceStorage();
    ~WKFlowInstanceStorage() override = default;

    // False, with nothing written, when a file of the id exists (either
    // directory). WKStorageException 6106 for no instance, 6104 when it
    // cannot be written, 6109 when its file cannot be put in place.
    [[nodiscard]] bool addFlowInstance(const Ref<WKFlowInstance>& instance) override;
    // False, with nothing written, when the id has no file. The same
    // exceptions as addFlowInstance.
    [[nodiscard]] bool updateFlowInstance(const Ref<WKFlowInstance>& instance) override;
    // False when the id has no file; WKStorageException 6103 when it cannot
    // be removed.
    [[nodiscard]] bool removeFlowInstance(int id) override;
    // The stored instance, or none; a file that does not load, or holds
    // another id, is moved to the error directory.
    void getFlowInstance(int id, Ref<WKFlowInstance>& instance) override;
    // A finished instance read again while its file is unchanged (the same
    // file, size and change times, which were a few seconds old when it was
    // loaded) is the copy loaded before; an active one is loaded each time,
    // as getFlowInstance does.
    void readFlowInstance(int id, Ref<WKFlowInstance>& instance) override;
    // Becomes the copy readers get when its finished file is still the one
    // the last write of its id made of this very instance (the same file,
    // size and times); a write or removal of the id since forgets it. Its
    // file need not be a few seconds old: every write of the id through the
    // storage forgets the copy, whatever the file's times say.
    void keepForReaders(const Ref<WKFlowInstance>& instance) override;
    bool hasFlowInstance(int id) override;
    void getAllInstanceIds(std::vector<int>& ids) override;
    void getAllActiveInstanceIds(std::vector<int>& ids) override;
    void getAllFinishedInstanceIds(std::vector<int>& ids) override;
    // Whether the id's instance could not be recovered at its last load (and
    // no instance of the id is stored since); kept is what is left of it.
    bool isLost(int id, std::string& kept) override;
    // Whether the id's file could not be opened or read at its last load for
    // a cause that passes (descriptors, rights, the device): which file, and
    // what the system said.
    bool isUnavailable(int id, std::string& path, std::string& cause) override;

    const std::string& getStorageDir() const { return m_storageDir; }

    // The bytes of room the calling thread keeps from its last write for its
    // next one: an ordinary instance's, never a large one's.
    static size_t writeRoomKept();

    // For tests: told each step of a write over an id's spare as it is done
    // ("spare opened", "spare written", "spare synced", "placed", and
    // "moved" when the file changed folders), with the id's lock held. Set
    // before the storage is used.
    using WriteObserver = std::function<void(const char* step)>;
    void setWriteObserver(WriteObserver observer);

  private:
    friend class WKStorageLockGuard<WKFlowInstanceStorage, int>;

    [[nodiscard]] bool _addOrUpdateFlowInstance(const Ref<WKFlowInstance>& instance, bool update);
    // Reads the instance into what its file would hold; the caller holds its
    // tree. Throws the archive's exception.
    static void _storeFlowInstance(const Ref<WKFlowInstance>& instance, std::string& bytes);
    // Writes the bytes into the temporary file and forces them to the disk;
    // a file that cannot be written whole is moved aside.
    [[nodiscard]] bool _writeTemporary(const std::string& bytes, const std::string& temporaryPath,
                                       const std::string& errorPath);
    // Writes the bytes on the descriptor from its start, cuts a file that
    // was longer (`length`, its length before) to them, forces them to the
    // disk and closes it; a file that cannot be written whole is moved aside.
    // `observed`: the steps are told to the write observer.
    [[nodiscard]] bool _writeAndSync(int fd, const std::string& bytes, const std::string& path,
                                     const std::string& errorPath, bool observed,
                                     off_t length = 0);
    // Under the id's write lock: the id's spare as it is, its length in
    // `length`, or made when it has none (or shares its file with another
    // name); -1 with errno set.
    int _openSpare(const std::string& spare, off_t& length);
    // Under the id's write lock: the bytes written over the id's spare and
    // forced to the disk; a spare that cannot be written whole is moved
    // aside.
    [[nodiscard]] bool _writeSpare(int id, const std::string& bytes, const std::string& errorPath);
    // Under the id's write lock: the written spare takes the place of the
    // file in place (`current`) at the target, and that file becomes the
    // spare. 0, or -1 with errno set and the file in place as it was.
    [[nodiscard]] int _putSpareInPlace(int id, const std::string& current,
                                       const std::string& target, const std::string& asideName);
    void _observe(const char* step) const;
    // Under the id's write lock: whether a write drawn after `number` has put
    // its file in place; and the write now in place (0: none).
    bool _placedAfter(int id, unsigned long number);
    void _setPlaced(int id, unsigned long number);
    // Appends the ids of the directory's instance files.
    void _getInstanceIds(std::vector<int>& ids, const std::string& directory);
    // The finished file of the id when there is one, else the active one,
    // else the empty path.
    void _getInstanceFile(int id, std::string& path, bool& finished) const;
    // What reading a file of an instance came to: the instance; content
    // that cannot be read back (torn, short, not an instance, another id);
    // or a file the system would not open or read just now, which says
    // nothing of its content.
    enum class ReadOutcome { kRead, kUnreadable, kNotNow };
    // Loads the file of the id, under the id's lock; with no instance unless
    // it was read.
    [[nodiscard]] ReadOutcome _loadFlowInstance(int id, const std::string& path,
                                                Ref<WKFlowInstance>& instance);
    // Reads one file of the id, with the cause when it was not read (and
    // the id it holds, in heldId, when that is another); the bytes it held,
    // in content, when it was read.
    [[nodiscard]] ReadOutcome _readInstanceFile(int id, const std::string& path,
                                                Ref<WKFlowInstance>& instance, std::string& cause,
                                                int* heldId = nullptr,
                                                std::string* content = nullptr);
    // Takes the id's write lock for a file whose content could not be read:
    // the previous copy takes its place, in the folder its own state says,
    // when it can be read, else the instance is lost; what is left of either
    // is kept in the error directory. Nothing moves while either file cannot
    // be opened or read at all.
    void _recoverFlowInstance(int id, Ref<WKFlowInstance>& instance);
    // A file that could not be opened or read for a passing cause: logged,
    // and kept for the answers until the id is read or written again.
    void _noteUnavailable(int id, const std::string& path, const std::string& cause);
    void _clearUnavailable(int id);
    [[nodiscard]] bool _cleanTempFiles();
    [[nodiscard]] bool _cleanFiles(std::set<std::string>& names, const std::string& directory);
    void _getStorageDir();
    // The entries of a directory; false when it cannot be read, after the
    // operation's log lines.
    [[nodiscard]] bool _listDir(const char* operation, int memoryLevel,
                                const std::string& directory, std::vector<std::string>& names);
    std::string _activeDir() const;
    std::string _finishedDir() const;
    std::string _errorPath(const std::string& name) const;
    std::string _previousPath(int id) const;
    // Moves a file to the error directory under the name, or the name with
    // ".1", ".2", ... when it is taken; logs a failure. Where it is now.
    std::string _moveToError(const char* operation, const std::string& path,
                             const std::string& name);

    void _writeLock(int id);
    void _readLock(int id);
    void _writeUnlock(int id);
    void _readUnlock(int id);
    void _unlock(int id, bool write, const char* operation);

    WKStorageLockTable<int> m_locks;
    // The number of the write whose file is in place, per id.
    Mutex m_placedLock{LockRank::kStorage};
    // Taken around each change of the storage's folders. The kernel lets one
    // change of a folder through at a time anyway; waiting for it here costs
    // nothing, while the kernel's waiters spin on the folder's lock: with
    // hundreds of instances starting and ending at once, writing their files
    // took the daemon more processor time in that spinning than everything
    // else the instances did.
    Mutex m_directoryLock{LockRank::kStorageDirectory};
    std::map<int, unsigned long> m_placed;

    // What an instance file holds past its first line (which only says when
    // it was written): its length and two hashes of it, and the folder.
    struct Digest {
        size_t length = 0;
        unsigned long long first = 0;
        unsigned long long second = 0;
        bool finished = false;
    };
    static Digest _digestOf(const std::string& bytes, bool finished);
    // The digest of a file in place and the stamp the file had then: a file
    // changed since by other hands no longer counts as holding it.
    struct Held;
    // Under m_placedLock: the digest of the file in place of each id, as the
    // last write or load of it through the storage found it. A write whose
    // instance reads into the same bytes leaves the file as it is: the file
    // already holds that state, and a snapshot of many instances that did
    // not change since their last write costs no file operation.
    // Whether the id's file in place, at the path, holds the digest; under
    // the id's lock.
    bool _holds(int id, const Digest& digest, const std::string& path);
    // Whether nothing changed the instance since its file in place was
    // written by the storage (its change mark the same, the file untouched
    // since), which then counts as this write; the caller holds none of its
    // locks.
    bool _markUnchanged(const Ref<WKFlowInstance>& instance, int id);
    // Records the digest of the id's file in place at the path; none forgets it.
    void _setHeld(int id, const Digest* digest, const std::string& path = std::string());
    // Why the file of an id could not be read at its last load, for the
    // ids whose file the system would not open or read then.
    Mutex m_unavailableLock{LockRank::kStorage};
    std::map<int, std::pair<std::string, std::string>> m_unavailable;
    std::string m_storageDir;
    WriteObserver m_writeObserver;

    // What tells one state of a file from the next.
    struct FileStamp {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        struct timespec modified {};
        struct timespec changed {};
        [[nodiscard]] bool read(const std::string& path);
        // Old enough that any later change of the file shows in its times.
        bool settled() const;
        bool operator==(const FileStamp& other) const;
        // All of it in one word, for a record kept per id: two stamps that
        // differ fold into one only by a 64-bit chance.
        uint64_t folded() const;
    };
    // Kept for every active instance, so it is kept small: the digest
    // without its folder (only active files are held) and the stamp folded.
    struct Held {
        unsigned long long first = 0;
        unsigned long long second = 0;
        uint64_t length = 0;
        uint64_t stamp = 0;
        bool holds(const Digest& digest) const;
    };
    std::unordered_map<int, Held> m_held;
    struct ReadCopy {
        int id = 0;
        FileStamp stamp;
        Ref<WKFlowInstance> instance;
    };
    // The finished instances read last, the latest first; a few only, for
    // one may hold many thousands of jobs. Their files together stay within
    // a few megabytes: an instance takes about ten times its file's size in
    // memory, and one of a large flow array kept whole would hold hundreds of
    // megabytes for the daemon's life to save a reader a few seconds.
    static constexpr size_t kReadCopies = 4;
    static constexpr off_t kReadCopyBytes = 4 * 1024 * 1024;
    Mutex m_readCopiesLock{LockRank::kStorage};
    std::vector<ReadCopy> m_readCopies;
    // The finished files written last and the instance each was written
    // from, until that instance is kept for readers (or the id written again).
    struct FinishedWrite {
        int id = 0;
        FileStamp stamp;
        const WKFlowInstance* instance = nullptr;
    };
    static constexpr size_t kFinishedWrites = 16;
    std::vector<FinishedWrite> m_finishedWrites;

    // Under m_readCopiesLock: the read copy and the finished write of the id
    // are forgotten; what is let go goes into `dropped`, to be released once
    // no storage lock is held.
    void _forgetLocked(int id, std::vector<Ref<WKFlowInstance>>& dropped);
    // Under m_readCopiesLock: the read copy of the id only.
    void _dropCopyLocked(int id, std::vector<Ref<WKFlowInstance>>& dropped);
    // Under m_readCopiesLock: the copy becomes the latest, in place of any of
    // its id; the oldest beyond the few kept, or beyond their files' budget,
    // goes into `dropped`. A copy whose file alone passes the budget is not
    // kept. Says whether it was.
    [[nodiscard]] bool _keepLocked(ReadCopy copy, std::vector<Ref<WKFlowInstance>>& dropped);
};

using WKFlowInstanceStorageLockGuard = WKStorageLockGuard<WKFlowInstanceStorage, int>;
