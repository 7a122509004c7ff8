#include "storage/WKFlowInstanceStorage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKFile.h"
#include "common/WKHistoryLogBase.h"
#include "common/WKHistoryRecord.h"
#include "common/WKSettings.h"
#include "common/WKStorageFiles.h"
#include "common/logMessage.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceTreeLock.h"

namespace {

const char* const kSource = "WKFlowInstanceStorage";
const char* const kInstanceDir = "/flow_instance_storage/";
const char* const kActiveDir = "/flow_instance_storage/active/";
const char* const kFinishedDir = "/flow_instance_storage/finished/";
// The file each write replaced, kept until the next write of its id, which
// is written over it: what a start falls back on when the file in place
// cannot be read.
const char* const kPreviousDir = "/flow_instance_storage/previous/";
const char* const kErrorDir = "/error/";
const char* const kTargetSuffix = ".dat";
const char* const kAddSuffix = ".add";
const char* const kUpdateSuffix = ".update";
// What the error directory keeps of an instance that could not be recovered,
// and of the previous copy that could not be read either.
const char* const kLostSuffix = ".lost";
const char* const kPreviousSuffix = ".prev";

// A write's rename is tried this often, with this pause, while the system
// reports a passing condition.
constexpr int kRenameAttempts = 10;
constexpr std::chrono::milliseconds kRenamePause(1000);

// Each add has a temporary file of its own, so two writers of one id never
// write into the same file; its name still ends like the target's followed
// by ".add" (".update" for a spare set aside where names cannot be traded),
// which the start-up clean-up moves aside.
std::atomic<unsigned long> g_writeNumber{0};

std::string idText(int id) {
    return std::to_string(id);
}

// The bytes of an instance's write, kept by its thread for its next one: a
// snapshot writes thousands one after another on each of its threads, and a
// string grown anew for each (a dozen kilobytes a waiting instance, in ever
// larger blocks) was a good part of its time. A write within a write (none
// is known) takes a string of its own; a buffer grown past what an ordinary
// instance needs is let go after its write.
class WriteBuffer {
  public:
    WriteBuffer() {
        Held& held = heldByThread();
        if (!held.inUse) {
            held.inUse = true;
            m_held = &held;
        }
    }
    ~WriteBuffer() { release(); }
    WriteBuffer(const WriteBuffer&) = delete;
    WriteBuffer& operator=(const WriteBuffer&) = delete;
    std::string& bytes() { return m_held != nullptr ? m_held->bytes : m_own; }
    // Gives the bytes back once written. An empty string assigned to one
    // with a block of its own keeps that block (the empty one's characters
    // are copied into it): each writing thread held the block of the largest
    // instance it had written, hundreds of megabytes once a flow array of a
    // hundred thousand elements had left. Swapped, the block goes.
    void release() {
        std::string().swap(m_own);
        if (m_held == nullptr) {
            return;
        }
        if (m_held->bytes.capacity() > kKept) {
            std::string().swap(m_held->bytes);
        } else {
            m_held->bytes.clear();
        }
        m_held->inUse = false;
        m_held = nullptr;
    }
    // The room the calling thread keeps for its next write.
    static size_t keptByThread() { return heldByThread().bytes.capacity(); }

  private:
    static constexpr size_t kKept = 256 * 1024;
    struct Held {
        std::string bytes;
        bool inUse = false;
    };
    static Held& heldByThread() {
        thread_local Held held;
        return held;
    }
    Held* m_held = nullptr;
    std::string m_own;
};

// Writes the bytes on the descriptor from its start; false with errno set.
bool writeWhole(int fd, const std::string& bytes) {
    const char* next = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = write(fd, next, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = EIO;
            }
            return false;
        }
        next += written;
        left -= static_cast<size_t>(written);
    }
    return true;
}

// Spreads every bit of a word over the whole word (a 64-bit finalizer).
uint64_t finalMix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

// A 64-bit hash of the bytes taken eight at a time (the rest, and the
// length, in a last word), each word spread by a multiply and a rotation and
// the whole mixed once more at the end. It only tells contents apart in
// memory; nothing stores it.
uint64_t wordHash(std::string_view bytes) {
    constexpr uint64_t kSpread = 0x9E3779B97F4A7C15ULL;
    constexpr uint64_t kStep = 0x87C37B91114253D5ULL;
    auto rotate = [](uint64_t word, int by) { return (word << by) | (word >> (64 - by)); };
    uint64_t h = bytes.size() * kStep;
    size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        uint64_t word = 0;
        memcpy(&word, bytes.data() + at, 8);
        h ^= rotate(word * kSpread, 31) * kStep;
        h = rotate(h, 27) * 5 + 0x52DCE729;
    }
    uint64_t last = bytes.size();
    memcpy(&last, bytes.data() + at, bytes.size() - at);
    h ^= rotate(last * kSpread, 31) * kStep;
    return finalMix(h);
}

}  // namespace

size_t WKFlowInstanceStorage::writeRoomKept() {
    return WriteBuffer::keptByThread();
}

void WKFlowInstanceStorage::create() {
    WKFlowInstanceStorageBase::registerFlowInstanceStorage(
        std::make_unique<WKFlowInstanceStorage>().release());
}

WKFlowInstanceStorage::WKFlowInstanceStorage() {
    umask(022);
    _getStorageDir();
    if (!_cleanTempFiles()) {
        logMessage(kSource, 7,
                   "%s: Temperory Files Not Found / Or Insufficient Permissions To Delete "
                   "Temperory Files.",
                   "WKFlowInstanceStorage::WKFlowInstanceStorage()");
    }
}

void WKFlowInstanceStorage::_getStorageDir() {
    m_storageDir = makeStorageTree(
        kSource, "the ", 1, {kInstanceDir, kErrorDir, kActiveDir, kFinishedDir, kPreviousDir});
}

std::string WKFlowInstanceStorage::_activeDir() const {
    return m_storageDir + kActiveDir;
}

std::string WKFlowInstanceStorage::_finishedDir() const {
    return m_storageDir + kFinishedDir;
}

std::string WKFlowInstanceStorage::_errorPath(const std::string& name) const {
    return m_storageDir + kErrorDir + name;
}

std::string WKFlowInstanceStorage::_previousPath(int id) const {
    return m_storageDir + kPreviousDir + idText(id) + kTargetSuffix;
}

std::string WKFlowInstanceStorage::_moveToError(const char* operation, const std::string& path,
                                                const std::string& name) {
    int error = errno;
    // What an earlier failure left there is evidence too: a further one gets
    // the next free name.
    std::string kept = _errorPath(name);
    for (int n = 1; access(kept.c_str(), F_OK) == 0; ++n) {
        kept = _errorPath(name + "." + std::to_string(n));
    }
    if (renameRetrying(path, kept) != 0) {
        logMessage(kSource, 3, "%s: cannot move %s to the error directory: %m", operation,
                   path.c_str());
        kept = path;
    }
    errno = error;
    return kept;
}

bool WKFlowInstanceStorage::_listDir(const char* operation, int memoryLevel,
                                     const std::string& directory,
                                     std::vector<std::string>& names) {
    return listStorageFolder(kSource, operation, memoryLevel, directory, names);
}

bool WKFlowInstanceStorage::_cleanFiles(std::set<std::string>& names,
                                        const std::string& directory) {
    return sweepUnfinishedWrites(kSource, "WKFlowInstanceStorage::_cleanFiles()", directory,
                                 m_storageDir + kErrorDir, &names);
}

bool WKFlowInstanceStorage::_cleanTempFiles() {
    std::set<std::string> active;
    std::set<std::string> finished;
    if (!_cleanFiles(active, _activeDir()) || !_cleanFiles(finished, _finishedDir())) {
        return false;
    }
    // An instance that completed while the daemon stopped between putting
    // its finished file in place and moving its active one: the finished
    // copy is the later one, and the active one becomes its spare, as the
    // write would have made it.
    for (const std::string& name : active) {
        if (finished.count(name) == 0) {
            continue;
        }
        const std::string path = _activeDir() + name;
        if (renameRetrying(path, m_storageDir + kPreviousDir + name) != 0 &&
            unlink(path.c_str()) != 0) {
            logMessage(kSource, 7, "WKFlowInstanceStorage::_cleanTempFiles(): cannot remove %s: %m",
                       path.c_str());
        }
    }
    // A previous copy whose instance was removed is of no more use.
    std::vector<std::string> previous;
    if (listDirectory(m_storageDir + kPreviousDir, previous)) {
        for (const std::string& name : previous) {
            const std::string path = m_storageDir + kPreviousDir + name;
            if (active.count(name) == 0 && finished.count(name) == 0 && unlink(path.c_str()) != 0) {
                logMessage(kSource, 7,
                           "WKFlowInstanceStorage::_cleanTempFiles(): cannot remove %s: %m",
                           path.c_str());
            }
        }
    }
    return true;
}

void WKFlowInstanceStorage::_getInstanceFile(int id, std::string& path, bool& finished) const {
    const std::string name = idText(id) + kTargetSuffix;
    finished = false;
    path.clear();
    if (WKFile::isRegularFile(_finishedDir() + name)) {
        path = _finishedDir() + name;
        finished = true;
    } else if (WKFile::isRegularFile(_activeDir() + name)) {
        path = _activeDir() + name;
    }
}

bool WKFlowInstanceStorage::addFlowInstance(const Ref<WKFlowInstance>& instance) {
    return _addOrUpdateFlowInstance(instance, false);
}

bool WKFlowInstanceStorage::updateFlowInstance(const Ref<WKFlowInstance>& instance) {
    return _addOrUpdateFlowInstance(instance, true);
}

bool WKFlowInstanceStorage::_addOrUpdateFlowInstance(const Ref<WKFlowInstance>& instance,
                                                     bool update) {
    static const char* const kFn = "WKFlowInstanceStorage::_addOrUpdateFlowInstance()";
    if (instance == nullptr) {
        logMessage(kSource, 7, "%s: NULL flow instance, exited", kFn);
        throw WKStorageException(6106, 3);
    }
    const int id = instance->getId();
    logMessage(kSource, 8, "%s: %d", kFn, id);
    // Whether the id has a file decides whether the write may go ahead; it is
    // asked again under the id's lock before the new file takes its place.
    auto refused = [&](const std::string& previous) {
        if (!update && !previous.empty()) {
            logMessage(kSource, 7, "%s: flow instance %d already exists, exited", kFn, id);
            return true;
        }
        if (update && previous.empty()) {
            logMessage(kSource, 7, "%s: flow instance %d does not exist, exited", kFn, id);
            return true;
        }
        return false;
    };
    std::string previous;
    bool finished = false;
    {
        WKFlowInstanceStorageLockGuard guard(id, 0, *this);
        _getInstanceFile(id, previous, finished);
    }
    if (refused(previous)) {
        return false;
    }

    // The live instance is read into its bytes while its whole tree holds
    // still: an event state's event replaced (and freed) while it is written
    // would leave a torn record that no start can read. The file is written,
    // forced to the disk and put in place once the tree is let go. A write
    // drawn later holds a later state, so an earlier one that reaches its
    // rename last gives way.
    if (update && _markUnchanged(instance, id)) {
        return true;
    }
    bool complete = false;
    uint64_t mark = 0;
    bool marked = false;
    unsigned long number = 0;
    std::string temporaryName;
    std::string temporary;
    std::string target;
    WriteBuffer buffer;
    std::string& bytes = buffer.bytes();
    {
        // Reading it leaves its change mark as it is.
        Mutex::QuietReader quiet;
        WKFlowInstanceTreeLock tree(*instance);
        complete = instance->getCompleteFlag();
        // Taken before it is read: a change made meanwhile moves it again.
        marked = !complete && instance->changeMark(mark);
        const std::string directory = complete ? _finishedDir() : _activeDir();
        target = directory + idText(id) + kTargetSuffix;
        number = ++g_writeNumber;
        temporaryName = idText(id) + "." + std::to_string(number) + kTargetSuffix +
                        (update ? kUpdateSuffix : kAddSuffix);
        temporary = directory + temporaryName;
        try {
            _storeFlowInstance(instance, bytes);
        } catch (const WKStorageException&) {
            logMessage(kSource, 7, "%s: failed to store flow instance %d, exited", kFn, id);
            WKStorageException e(6104, 3);
            e << id << strerror(errno);
            e.log();
            throw e;
        }
    }
    const Digest digest = _digestOf(bytes, complete);
    // Let go of once the id's lock is given back.
    std::vector<Ref<WKFlowInstance>> dropped;
    if (!update) {
        // A new instance has no file yet, nor a spare: its file is made.
        if (!_writeTemporary(bytes, temporary, _errorPath(temporaryName))) {
            WKStorageException e(6104, 3);
            e << id << strerror(errno);
            e.log();
            throw e;
        }
        buffer.release();
    }
    WKFlowInstanceStorageLockGuard guard(id, WKFlowInstanceStorageLockGuard::kWriteMode, *this);
    _getInstanceFile(id, previous, finished);
    const bool isRefused = refused(previous);
    if (isRefused || _placedAfter(id, number)) {
        if (!update) {
            if (MutexGuard folders(m_directoryLock); unlink(temporary.c_str()) != 0) {
                logMessage(kSource, 7, "%s: cannot remove %s: %m", kFn, temporary.c_str());
            }
        }
        if (!isRefused) {
            logMessage(kSource, 8, "%s: a later state of flow instance %d is in place", kFn, id);
        }
        return !isRefused;
    }
    if (update && !complete && previous == target && _holds(id, digest, target)) {
        // The file in place already holds this very state (a snapshot writes
        // every active instance, most of them unchanged since their last
        // write). It is left as it is, and counts as this write: an earlier
        // write still on its way gives way to it.
        _setPlaced(id, number);
        instance->setStoredMark(marked ? mark : 0);
        logMessage(kSource, 8, "%s: flow instance %d unchanged since its file was written", kFn,
                   id);
        return true;
    }
    int placed = 0;
    if (update) {
        // The id's spare (the copy the last write replaced) is written over
        // and trades places with the file in place: a write makes no file and
        // frees none, which in a folder of hundreds of thousands of files
        // the file system's allocator made the dearest part of every write.
        // The id's lock is held meanwhile, for the spare is the id's one.
        if (!_writeSpare(id, bytes, _errorPath(temporaryName))) {
            WKStorageException e(6104, 3);
            e << id << strerror(errno);
            e.log();
            throw e;
        }
        buffer.release();
        placed = _putSpareInPlace(id, previous, target, temporaryName);
        temporary = _previousPath(id);
    } else {
        MutexGuard folders(m_directoryLock);
        placed = renameRetrying(temporary, target, kRenameAttempts, kRenamePause);
    }
    if (placed != 0) {
        logMessage(kSource, 9, "%s: fail to rename %s: %m", kFn, temporary.c_str());
        int error = errno;
        WKI18NMsg msg(26017, 3);
        msg << temporary << target;
        errno = error;
        logMessage(kSource, 3, "%s: %s: %m", kFn, msg.getText().c_str());
        // The stored file stays as it was; the new state is kept aside.
        (void)_moveToError(kFn, temporary, temporaryName);
        WKStorageException e(6109, 3);
        e << temporary << target;
        e.log();
        throw e;
    }
    _setPlaced(id, number);
    instance->setStoredMark(marked ? mark : 0);
    // Only active files are ever left as they are; a finished one is written
    // once, so its digest would only take memory.
    _setHeld(id, complete ? nullptr : &digest, target);
    _clearUnavailable(id);
    logMessage(kSource, 9, "%s: successfully renamed temp file", kFn);
    {
        // A copy of the id is of no more use; a finished file written now may
        // have the same times as the one before, so its stamp cannot tell.
        FinishedWrite written{id, {}, instance.get()};
        const bool stamped = complete && written.stamp.read(target);
        MutexGuard copies(m_readCopiesLock);
        _forgetLocked(id, dropped);
        if (stamped) {
            if (m_finishedWrites.size() >= kFinishedWrites) {
                m_finishedWrites.erase(m_finishedWrites.begin());
            }
            m_finishedWrites.push_back(written);
        }
    }
    logMessage(kSource, 8, "%s: Finished", kFn);
    return true;
}

namespace {

// A temporary file that was not written whole is moved aside at once,
// whatever stopped the writing.
void moveAside(const char* operation, const std::string& temporaryPath,
               const std::string& errorPath) {
    int error = errno;
    if (renameRetrying(temporaryPath, errorPath) != 0) {
        logMessage(kSource, 7, "%s: cannot move %s aside: %m", operation, temporaryPath.c_str());
    }
    errno = error;
}

}  // namespace

void WKFlowInstanceStorage::_storeFlowInstance(const Ref<WKFlowInstance>& instance,
                                               std::string& bytes) {
    static const char* const kFn = "WKFlowInstanceStorage::_storeFlowInstance()";
    logMessage(kSource, 8, "%s: saving flow instance %d", kFn, instance->getId());
    WKArchive ar(WKArchive::InMemory{}, bytes, "flow instance " + idText(instance->getId()));
    ar << instance;
    ar.close();
    logMessage(kSource, 8, "%s: Finished", kFn);
}

bool WKFlowInstanceStorage::_writeTemporary(const std::string& bytes,
                                            const std::string& temporaryPath,
                                            const std::string& errorPath) {
    static const char* const kFn = "WKFlowInstanceStorage::_storeFlowInstance()";
    int fd = -1;
    {
        // Only the file's making waits for the folder; its writing does not.
        MutexGuard folders(m_directoryLock);
        fd = open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    if (fd < 0) {
        logMessage(kSource, 7, "%s: cannot make %s: %m", kFn, temporaryPath.c_str());
        return false;
    }
    return _writeAndSync(fd, bytes, temporaryPath, errorPath, false);
}

bool WKFlowInstanceStorage::_writeAndSync(int fd, const std::string& bytes, const std::string& path,
                                          const std::string& errorPath, bool observed,
                                          off_t length) {
    static const char* const kFn = "WKFlowInstanceStorage::_storeFlowInstance()";
    if (observed) {
        _observe("spare opened");
    }
    bool whole = writeWhole(fd, bytes);
    // Written over from its start and cut to the new text afterwards, not
    // emptied first: the blocks it has are used again, where emptying gave
    // them back and the write took new ones from the file system's
    // allocator, a dear step in a file system holding hundreds of thousands
    // of instance files. A crash in between leaves a torn spare either way,
    // which is read only when the file in place cannot be.
    if (whole && length > static_cast<off_t>(bytes.size())) {
        whole = ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
    }
    if (observed) {
        _observe("spare written");
    }
    // Forced to the disk before it is put in place, so that a crash never
    // leaves an empty or torn file there. Its text and its length are what a start
    // reads; its times are not, and a write over a spare of the same length
    // then leaves the file's inode unwritten.
    whole = whole && fdatasync(fd) == 0;
    int error = errno;
    whole = close(fd) == 0 && whole;
    if (!whole) {
        errno = error;
        logMessage(kSource, 7, "%s: failed to store flow instance to %s, exited: %m", kFn,
                   path.c_str());
        moveAside(kFn, path, errorPath);
        errno = error;
        return false;
    }
    if (observed) {
        _observe("spare synced");
    }
    return true;
}

int WKFlowInstanceStorage::_openSpare(const std::string& spare, off_t& length) {
    static const char* const kFn = "WKFlowInstanceStorage::_storeFlowInstance()";
    int fd = open(spare.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        // Only a file of its own is written over: a spare that shares its
        // file with another name (a link a crash of an earlier version left
        // to the file in place) would take that name's content with it.
        struct stat status {};
        if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1) {
            length = status.st_size;
            return fd;
        }
        (void)close(fd);
        MutexGuard folders(m_directoryLock);
        if (unlink(spare.c_str()) != 0) {
            logMessage(kSource, 7, "%s: cannot remove %s: %m", kFn, spare.c_str());
            return -1;
        }
    } else if (errno != ENOENT) {
        return -1;
    }
    // The id's first write over its first file: the spare is made, once.
    length = 0;
    MutexGuard folders(m_directoryLock);
    return open(spare.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
}

bool WKFlowInstanceStorage::_writeSpare(int id, const std::string& bytes,
                                        const std::string& errorPath) {
    static const char* const kFn = "WKFlowInstanceStorage::_storeFlowInstance()";
    const std::string spare = _previousPath(id);
    off_t length = 0;
    const int fd = _openSpare(spare, length);
    if (fd < 0) {
        logMessage(kSource, 7, "%s: cannot make %s: %m", kFn, spare.c_str());
        return false;
    }
    return _writeAndSync(fd, bytes, spare, errorPath, true, length);
}

int WKFlowInstanceStorage::_putSpareInPlace(int id, const std::string& current,
                                            const std::string& target,
                                            const std::string& asideName) {
    static const char* const kFn = "WKFlowInstanceStorage::_addOrUpdateFlowInstance()";
    const std::string spare = _previousPath(id);
    MutexGuard folders(m_directoryLock);
    if (current != target) {
        // Into the other folder: the spare takes the target's name, which
        // nothing holds, and the file it leaves becomes the spare. Killed in
        // between, the id has a file in both folders, and the next start
        // keeps the finished one and makes the other the spare.
        if (renameRetrying(spare, target, kRenameAttempts, kRenamePause) != 0) {
            return -1;
        }
        _observe("placed");
        if (renameRetrying(current, spare) != 0) {
            logMessage(kSource, 7, "%s: cannot keep %s as %s: %m", kFn, current.c_str(),
                       spare.c_str());
            if (unlink(current.c_str()) != 0) {
                // Left in the active directory, it goes at the next start.
                logMessage(kSource, 7, "%s: cannot remove %s: %m", kFn, current.c_str());
            }
        }
        _observe("moved");
        return 0;
    }
    if (exchangeRetrying(spare, target, kRenameAttempts, kRenamePause) == 0) {
        _observe("placed");
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return -1;
    }
    // A file system that cannot trade two names: the spare steps aside
    // beside the target (a name a start moves to the error folder), the file
    // in place is linked as the spare, and the new file takes its place.
    const std::string aside = target.substr(0, target.rfind('/') + 1) + asideName;
    if (renameRetrying(spare, aside) != 0) {
        return -1;
    }
    if (link(target.c_str(), spare.c_str()) != 0) {
        // Without the copy the write still goes ahead: it only loses the
        // fallback of one unreadable file.
        logMessage(kSource, 7, "%s: cannot keep %s as %s: %m", kFn, target.c_str(), spare.c_str());
    }
    if (renameRetrying(aside, target, kRenameAttempts, kRenamePause) != 0) {
        const int error = errno;
        // The spare's new state is kept aside as a failed write's is.
        if (renameRetrying(aside, spare) != 0) {
            logMessage(kSource, 7, "%s: cannot move %s back: %m", kFn, aside.c_str());
        }
        errno = error;
        return -1;
    }
    _observe("placed");
    return 0;
}

void WKFlowInstanceStorage::setWriteObserver(WriteObserver observer) {
    m_writeObserver = std::move(observer);
}

void WKFlowInstanceStorage::_observe(const char* step) const {
    if (m_writeObserver) {
        m_writeObserver(step);
    }
}

WKFlowInstanceStorage::Digest WKFlowInstanceStorage::_digestOf(const std::string& bytes,
                                                               bool finished) {
    const size_t line = bytes.find('\n');
    const size_t start = line == std::string::npos ? bytes.size() : line + 1;
    const std::string_view body(bytes.data() + start, bytes.size() - start);
    Digest digest;
    digest.length = body.size();
    digest.finished = finished;
    digest.first = std::hash<std::string_view>{}(body);
    // A second hash of another kind, so that two states would have to meet
    // in both at once to be taken for one. Eight bytes a step: byte by byte
    // it was most of what a snapshot spent on an unchanged instance.
    digest.second = wordHash(body);
    return digest;
}

bool WKFlowInstanceStorage::_markUnchanged(const Ref<WKFlowInstance>& instance, int id) {
    static const char* const kFn = "WKFlowInstanceStorage::_addOrUpdateFlowInstance()";
    unsigned long number = 0;
    {
        Mutex::QuietReader quiet;
        WKFlowInstanceTreeLock tree(*instance);
        uint64_t mark = 0;
        const uint64_t stored = instance->storedMark();
        if (stored == 0 || instance->getCompleteFlag() || !instance->changeMark(mark) ||
            mark != stored) {
            return false;
        }
        number = ++g_writeNumber;
    }
    // Nothing was changed under its locks since its file in place was
    // written: the file still holds it, unless other hands changed the file.
    const std::string target = _activeDir() + idText(id) + kTargetSuffix;
    WKFlowInstanceStorageLockGuard guard(id, WKFlowInstanceStorageLockGuard::kWriteMode, *this);
    std::string previous;
    bool finished = false;
    _getInstanceFile(id, previous, finished);
    if (previous != target) {
        return false;
    }
    uint64_t stamp = 0;
    {
        MutexGuard placed(m_placedLock);
        const auto it = m_held.find(id);
        if (it == m_held.end()) {
            return false;
        }
        stamp = it->second.stamp;
    }
    FileStamp now;
    if (!now.read(target) || now.folded() != stamp) {
        return false;
    }
    if (!_placedAfter(id, number)) {
        _setPlaced(id, number);
    }
    logMessage(kSource, 8, "%s: flow instance %d unchanged since its file was written", kFn, id);
    return true;
}

bool WKFlowInstanceStorage::Held::holds(const Digest& digest) const {
    return !digest.finished && length == digest.length && first == digest.first &&
           second == digest.second;
}

bool WKFlowInstanceStorage::_holds(int id, const Digest& digest, const std::string& path) {
    uint64_t stamp = 0;
    {
        MutexGuard guard(m_placedLock);
        const auto it = m_held.find(id);
        if (it == m_held.end() || !it->second.holds(digest)) {
            return false;
        }
        stamp = it->second.stamp;
    }
    FileStamp now;
    return now.read(path) && now.folded() == stamp;
}

void WKFlowInstanceStorage::_setHeld(int id, const Digest* digest, const std::string& path) {
    FileStamp stamp;
    const bool known = digest != nullptr && !digest->finished && stamp.read(path);
    MutexGuard guard(m_placedLock);
    if (!known) {
        m_held.erase(id);
        return;
    }
    Held& held = m_held[id];
    held.first = digest->first;
    held.second = digest->second;
    held.length = digest->length;
    held.stamp = stamp.folded();
}

bool WKFlowInstanceStorage::_placedAfter(int id, unsigned long number) {
    MutexGuard guard(m_placedLock);
    auto it = m_placed.find(id);
    return it != m_placed.end() && it->second > number;
}

void WKFlowInstanceStorage::_setPlaced(int id, unsigned long number) {
    MutexGuard guard(m_placedLock);
    if (number == 0) {
        m_placed.erase(id);
    } else {
        m_placed[id] = number;
    }
}

void WKFlowInstanceStorage::getFlowInstance(int id, Ref<WKFlowInstance>& instance) {
    static const char* const kFn = "WKFlowInstanceStorage::getFlowInstance()";
    instance = nullptr;
    {
        WKFlowInstanceStorageLockGuard guard(id, 0, *this);
        std::string path;
        bool finished = false;
        _getInstanceFile(id, path, finished);
        if (path.empty()) {
            logMessage(kSource, 7, "%s: flow instance %d does not exist, exited", kFn, id);
            return;
        }
        if (_loadFlowInstance(id, path, instance) != ReadOutcome::kUnreadable) {
            return;
        }
    }
    _recoverFlowInstance(id, instance);
}

void WKFlowInstanceStorage::readFlowInstance(int id, Ref<WKFlowInstance>& instance) {
    static const char* const kFn = "WKFlowInstanceStorage::readFlowInstance()";
    instance = nullptr;
    // Copies let go of are released once no storage lock is held: an
    // instance's end takes the locks of its parts.
    std::vector<Ref<WKFlowInstance>> dropped;
    {
        WKFlowInstanceStorageLockGuard guard(id, 0, *this);
        std::string path;
        bool finished = false;
        _getInstanceFile(id, path, finished);
        FileStamp stamp;
        const bool stamped = finished && stamp.read(path);
        {
            MutexGuard copies(m_readCopiesLock);
            for (auto it = m_readCopies.begin(); it != m_readCopies.end(); ++it) {
                if (it->id != id) {
                    continue;
                }
                if (stamped && it->stamp == stamp) {
                    instance = it->instance;
                    std::rotate(m_readCopies.begin(), it, it + 1);
                    logMessage(kSource, 8, "%s: flow instance %d unchanged since it was loaded",
                               kFn, id);
                    return;
                }
                // Gone, active again or written anew: the copy is of no more use.
                dropped.push_back(std::move(it->instance));
                m_readCopies.erase(it);
                break;
            }
        }
        if (path.empty()) {
            logMessage(kSource, 7, "%s: flow instance %d does not exist, exited", kFn, id);
            return;
        }
        const ReadOutcome outcome = _loadFlowInstance(id, path, instance);
        if (outcome == ReadOutcome::kNotNow) {
            return;
        }
        if (outcome == ReadOutcome::kRead) {
            if (!stamped || !stamp.settled()) {
                return;
            }
            MutexGuard copies(m_readCopiesLock);
            (void)_keepLocked(ReadCopy{id, stamp, instance}, dropped);
            return;
        }
    }
    _recoverFlowInstance(id, instance);
}

void WKFlowInstanceStorage::keepForReaders(const Ref<WKFlowInstance>& instance) {
    static const char* const kFn = "WKFlowInstanceStorage::keepForReaders()";
    if (instance == nullptr) {
        return;
    }
    const int id = instance->getId();
    std::vector<Ref<WKFlowInstance>> dropped;
    // Writes of the id wait meanwhile.
    WKFlowInstanceStorageLockGuard guard(id, 0, *this);
    std::string path;
    bool finished = false;
    _getInstanceFile(id, path, finished);
    FileStamp stamp;
    const bool stamped = finished && stamp.read(path);
    MutexGuard copies(m_readCopiesLock);
    auto written = std::find_if(m_finishedWrites.begin(), m_finishedWrites.end(),
                                [id](const FinishedWrite& w) { return w.id == id; });
    if (written == m_finishedWrites.end()) {
        return;
    }
    const bool same = stamped && written->instance == instance.get() && written->stamp == stamp;
    m_finishedWrites.erase(written);
    if (!same) {
        logMessage(kSource, 8, "%s: flow instance %d was written again, not kept", kFn, id);
        return;
    }
    if (_keepLocked(ReadCopy{id, stamp, instance}, dropped)) {
        logMessage(kSource, 7, "%s: flow instance %d kept for readers", kFn, id);
    } else {
        logMessage(kSource, 7, "%s: flow instance %d is too large to keep for readers", kFn, id);
    }
}

void WKFlowInstanceStorage::_dropCopyLocked(int id, std::vector<Ref<WKFlowInstance>>& dropped) {
    for (auto it = m_readCopies.begin(); it != m_readCopies.end(); ++it) {
        if (it->id == id) {
            dropped.push_back(std::move(it->instance));
            m_readCopies.erase(it);
            return;
        }
    }
}

void WKFlowInstanceStorage::_forgetLocked(int id, std::vector<Ref<WKFlowInstance>>& dropped) {
    _dropCopyLocked(id, dropped);
    m_finishedWrites.erase(std::remove_if(m_finishedWrites.begin(), m_finishedWrites.end(),
                                          [id](const FinishedWrite& w) { return w.id == id; }),
                           m_finishedWrites.end());
}

bool WKFlowInstanceStorage::_keepLocked(ReadCopy copy, std::vector<Ref<WKFlowInstance>>& dropped) {
    _dropCopyLocked(copy.id, dropped);
    if (copy.stamp.size > kReadCopyBytes) {
        return false;
    }
    off_t bytes = copy.stamp.size;
    m_readCopies.insert(m_readCopies.begin(), std::move(copy));
    size_t kept = 1;
    while (kept < m_readCopies.size() && kept < kReadCopies &&
           bytes + m_readCopies[kept].stamp.size <= kReadCopyBytes) {
        bytes += m_readCopies[kept].stamp.size;
        ++kept;
    }
    while (m_readCopies.size() > kept) {
        dropped.push_back(std::move(m_readCopies.back().instance));
        m_readCopies.pop_back();
    }
    return true;
}

namespace {

// Whether the whole file can be opened and read, content aside; else why not.
// What fails here fails for a cause outside the file (no descriptor free, no
// right, a device error), and another try may well read it. The content read
// is handed back in `bytes` when given.
bool readsThrough(const std::string& path, std::string& cause, std::string* bytes) {
    if (bytes != nullptr) {
        bytes->clear();
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        cause = "it cannot be opened: " + std::string(strerror(errno));
        return false;
    }
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            cause = "it cannot be read: " + std::string(strerror(errno));
            (void)close(fd);
            return false;
        }
        if (bytes != nullptr) {
            bytes->append(chunk, static_cast<size_t>(got));
        }
    }
    (void)close(fd);
    return true;
}

}  // namespace

WKFlowInstanceStorage::ReadOutcome WKFlowInstanceStorage::_readInstanceFile(
    int id, const std::string& path, Ref<WKFlowInstance>& instance, std::string& cause, int* heldId,
    std::string* content) {
    instance = nullptr;
    // A caller that needs what the file held (its content record) has it
    // read once and parsed from memory; any other reads it as it goes, which
    // keeps a large finished file out of memory.
    std::string bytes;
    if (content != nullptr && !readsThrough(path, cause, &bytes)) {
        return ReadOutcome::kNotNow;
    }
    try {
        if (content != nullptr) {
            WKArchive ar(WKArchive::FromMemory{}, bytes, path);
            ar >> instance;
            ar.close();
        } else {
            WKArchive ar(path, WKArchive::READ);
            ar >> instance;
            ar.close();
        }
    } catch (const WKException& e) {
        instance = nullptr;
        cause = "error " + std::to_string(e.getCode()) + ": " + e.getText();
    } catch (const std::exception& e) {
        instance = nullptr;
        cause = e.what();
    } catch (...) {
        instance = nullptr;
        cause = "an unknown error";
    }
    if (instance == nullptr && !cause.empty()) {
        // Only content that does not read back is unreadable; a file the
        // system would not hand over now is left as it is.
        std::string passing;
        if (content == nullptr && !readsThrough(path, passing, nullptr)) {
            cause = passing;
            return ReadOutcome::kNotNow;
        }
        return ReadOutcome::kUnreadable;
    }
    if (instance == nullptr || instance->getId() != id) {
        const int held = instance != nullptr ? instance->getId() : 0;
        cause = "it holds flow instance " + std::to_string(held);
        if (heldId != nullptr) {
            *heldId = held;
        }
        instance = nullptr;
        return ReadOutcome::kUnreadable;
    }
    if (content != nullptr) {
        *content = std::move(bytes);
    }
    return ReadOutcome::kRead;
}

WKFlowInstanceStorage::ReadOutcome WKFlowInstanceStorage::_loadFlowInstance(
    int id, const std::string& path, Ref<WKFlowInstance>& instance) {
    static const char* const kFn = "WKFlowInstanceStorage::getFlowInstance()";
    logMessage(kSource, 8, "%s: loading flow instance %d from %s, entered", kFn, id, path.c_str());
    std::string cause;
    int heldId = -1;
    // An active file's content is recorded once read, so it is read once.
    const bool active = path.compare(0, _activeDir().size(), _activeDir()) == 0;
    std::string bytes;
    const ReadOutcome outcome =
        _readInstanceFile(id, path, instance, cause, &heldId, active ? &bytes : nullptr);
    if (outcome == ReadOutcome::kNotNow) {
        _noteUnavailable(id, path, cause);
        return outcome;
    }
    if (outcome == ReadOutcome::kUnreadable) {
        if (heldId >= 0) {
            logMessage(kSource, 8,
                       "%s: the flow instance data file <%s> and the recovered flow instance id "
                       "<%d> miss match, exited",
                       kFn, path.c_str(), heldId);
        } else {
            logMessage(kSource, 7, "%s: failed to load flow instance %d from %s, exited", kFn, id,
                       path.c_str());
        }
        return outcome;
    }
    _clearUnavailable(id);
    // What the file holds is known from now on, so a write of the same state
    // (a start's, a snapshot's) leaves it as it is.
    if (active) {
        const Digest digest = _digestOf(bytes, false);
        _setHeld(id, &digest, path);
    }
    logMessage(kSource, 8, "%s: Finished", kFn);
    return outcome;
}

void WKFlowInstanceStorage::_noteUnavailable(int id, const std::string& path,
                                             const std::string& cause) {
    WKI18NMsg message(26540, 3);
    message << id << path << cause;
    logMessage(kSource, 3, "%s: %s", "WKFlowInstanceStorage::getFlowInstance()",
               message.getText().c_str());
    MutexGuard guard(m_unavailableLock);
    m_unavailable[id] = {path, cause};
}

void WKFlowInstanceStorage::_clearUnavailable(int id) {
    MutexGuard guard(m_unavailableLock);
    m_unavailable.erase(id);
}

bool WKFlowInstanceStorage::isUnavailable(int id, std::string& path, std::string& cause) {
    MutexGuard guard(m_unavailableLock);
    const auto it = m_unavailable.find(id);
    if (it == m_unavailable.end()) {
        return false;
    }
    path = it->second.first;
    cause = it->second.second;
    return true;
}

void WKFlowInstanceStorage::_recoverFlowInstance(int id, Ref<WKFlowInstance>& instance) {
    static const char* const kFn = "WKFlowInstanceStorage::getFlowInstance()";
    instance = nullptr;
    std::vector<Ref<WKFlowInstance>> dropped;
    WKFlowInstanceStorageLockGuard guard(id, WKFlowInstanceStorageLockGuard::kWriteMode, *this);
    std::string path;
    bool finished = false;
    _getInstanceFile(id, path, finished);
    if (path.empty()) {
        return;
    }
    // Another reader may have recovered it, or a writer replaced it, while
    // the id's lock was let go; and a file that now cannot even be opened
    // tells nothing of its content.
    std::string cause;
    const ReadOutcome again = _readInstanceFile(id, path, instance, cause);
    if (again == ReadOutcome::kRead) {
        _clearUnavailable(id);
        return;
    }
    if (again == ReadOutcome::kNotNow) {
        _noteUnavailable(id, path, cause);
        return;
    }
    const std::string name = idText(id) + kTargetSuffix;
    const std::string copy = _previousPath(id);
    std::string copyCause = "there is no previous copy";
    const bool hasCopy = access(copy.c_str(), F_OK) == 0;
    const ReadOutcome copyRead =
        hasCopy ? _readInstanceFile(id, copy, instance, copyCause) : ReadOutcome::kUnreadable;
    if (copyRead == ReadOutcome::kNotNow) {
        // The copy may be whole: nothing is given up while it cannot be read.
        instance = nullptr;
        _noteUnavailable(id, copy, copyCause);
        return;
    }
    {
        MutexGuard copies(m_readCopiesLock);
        _forgetLocked(id, dropped);
    }
    _clearUnavailable(id);
    _setHeld(id, nullptr);
    if (copyRead == ReadOutcome::kRead) {
        const std::string kept = _moveToError(kFn, path, name);
        // The copy goes where its own state puts it: the copy of an instance
        // not yet complete, behind a file written at its completion, goes
        // among the active ones, which a start resumes.
        const std::string place =
            (instance->getCompleteFlag() ? _finishedDir() : _activeDir()) + name;
        if (renameRetrying(copy, place) != 0) {
            logMessage(kSource, 3, "%s: cannot put %s in the place of %s: %m", kFn, copy.c_str(),
                       path.c_str());
        }
        if (place == path) {
            WKI18NMsg message(26430, 3);
            message << id << path << cause << kept;
            logMessage(kSource, 3, "%s: %s", kFn, message.getText().c_str());
        } else {
            WKI18NMsg message(26541, 3);
            message << id << path << cause << place << kept;
            logMessage(kSource, 3, "%s: %s", kFn, message.getText().c_str());
        }
        return;
    }
    instance = nullptr;
    const std::string kept = _moveToError(kFn, path, name + kLostSuffix);
    if (hasCopy) {
        (void)_moveToError(kFn, copy, name + kPreviousSuffix);
    }
    WKI18NMsg message(26431, 3);
    message << id << path << cause + "; " + copyCause << kept;
    logMessage(kSource, 3, "%s: %s", kFn, message.getText().c_str());
    try {
        if (WKHistoryLogBase::exists()) {
            WKHistoryLogBase::getHistoryLog()->logHistory(
                WKHistoryRecord(WKHistoryRecord::FLOW, "", idText(id), "Flow instance lost", kept));
        }
    } catch (const WKException& e) {
        e.log();
    }
}

bool WKFlowInstanceStorage::isLost(int id, std::string& kept) {
    const std::string name = idText(id) + kTargetSuffix + kLostSuffix;
    WKFlowInstanceStorageLockGuard guard(id, 0, *this);
    std::string path;
    bool finished = false;
    _getInstanceFile(id, path, finished);
    // An id drawn again after the loss names the new instance.
    if (!path.empty()) {
        return false;
    }
    std::string latest = _errorPath(name);
    if (access(latest.c_str(), F_OK) != 0) {
        return false;
    }
    for (int n = 1;; ++n) {
        const std::string next = _errorPath(name + "." + std::to_string(n));
        if (access(next.c_str(), F_OK) != 0) {
            break;
        }
        latest = next;
    }
    kept = latest;
    return true;
}

bool WKFlowInstanceStorage::FileStamp::read(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return false;
    }
    device = status.st_dev;
    inode = status.st_ino;
    size = status.st_size;
    modified = status.st_mtim;
    changed = status.st_ctim;
    return true;
}

bool WKFlowInstanceStorage::FileStamp::settled() const {
    // A write within the same tick of the file system's clock would leave
    // the modification time as it is; one made a second or more after it
    // cannot.
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec - modified.tv_sec >= 2;
}

uint64_t WKFlowInstanceStorage::FileStamp::folded() const {
    // Each word through a 64-bit finalizer of its own place in the chain.
    const uint64_t words[] = {static_cast<uint64_t>(device),
                              static_cast<uint64_t>(inode),
                              static_cast<uint64_t>(size),
                              static_cast<uint64_t>(modified.tv_sec),
                              static_cast<uint64_t>(modified.tv_nsec),
                              static_cast<uint64_t>(changed.tv_sec),
                              static_cast<uint64_t>(changed.tv_nsec)};
    uint64_t h = 0x9e3779b97f4a7c15ULL;
    for (uint64_t word : words) {
        h = finalMix(h ^ finalMix(word + 0x9e3779b97f4a7c15ULL));
    }
    return h;
}

bool WKFlowInstanceStorage::FileStamp::operator==(const FileStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

bool WKFlowInstanceStorage::hasFlowInstance(int id) {
    WKFlowInstanceStorageLockGuard guard(id, 0, *this);
    std::string path;
    bool finished = false;
    _getInstanceFile(id, path, finished);
    return !path.empty();
}

bool WKFlowInstanceStorage::removeFlowInstance(int id) {
    static const char* const kFn = "WKFlowInstanceStorage::removeFlowInstance()";
    logMessage(kSource, 8, "%s: %d: entered", kFn, id);
    std::vector<Ref<WKFlowInstance>> dropped;
    WKFlowInstanceStorageLockGuard guard(id, WKFlowInstanceStorageLockGuard::kWriteMode, *this);
    {
        MutexGuard copies(m_readCopiesLock);
        _forgetLocked(id, dropped);
    }
    std::string path;
    bool finished = false;
    _getInstanceFile(id, path, finished);
    if (path.empty()) {
        logMessage(kSource, 7, "%s: flow instance %d does not exist, exited", kFn, id);
        return false;
    }
    if (unlink(path.c_str()) != 0) {
        logMessage(kSource, 7, "%s: failed to remove %s, exited: %m", kFn, path.c_str());
        throw WKStorageException(6103, 3) << path;
    }
    // The previous copy goes with it, as does what tells writes of the id apart.
    if (unlink(_previousPath(id).c_str()) != 0 && errno != ENOENT) {
        logMessage(kSource, 7, "%s: cannot remove %s: %m", kFn, _previousPath(id).c_str());
    }
    _setPlaced(id, 0);
    _setHeld(id, nullptr);
    _clearUnavailable(id);
    logMessage(kSource, 7, "%s: file %s removed", kFn, path.c_str());
    logMessage(kSource, 8, "%s: %d: Finished", kFn, id);
    return true;
}

void WKFlowInstanceStorage::_getInstanceIds(std::vector<int>& ids, const std::string& directory) {
    static const char* const kFn = "WKFlowInstanceStorage::_getInstanceIds()";
    Mutex& table = m_locks.tableLock();
    MutexGuard guard(table);
    std::vector<std::string> entries;
    if (!_listDir(kFn, 3, directory, entries)) {
        return;
    }
    for (const std::string& name : entries) {
        if (!endsWith(name, kTargetSuffix)) {
            continue;
        }
        const std::string number = name.substr(0, name.size() - std::strlen(kTargetSuffix));
        long id = strtol(number.c_str(), nullptr, 10);
        // No instance has id 0, nor one beyond the ids the daemon hands out.
        if (id != 0 && id >= INT_MIN && id <= INT_MAX) {
            ids.push_back(static_cast<int>(id));
        }
    }
}

void WKFlowInstanceStorage::getAllInstanceIds(std::vector<int>& ids) {
    ids.clear();
    _getInstanceIds(ids, _finishedDir());
    _getInstanceIds(ids, _activeDir());
}

void WKFlowInstanceStorage::getAllActiveInstanceIds(std::vector<int>& ids) {
    ids.clear();
    _getInstanceIds(ids, _activeDir());
}

void WKFlowInstanceStorage::getAllFinishedInstanceIds(std::vector<int>& ids) {
    ids.clear();
    _getInstanceIds(ids, _finishedDir());
}

void WKFlowInstanceStorage::_writeLock(int id) {
    m_locks.lock(id, true);
}

void WKFlowInstanceStorage::_readLock(int id) {
    m_locks.lock(id, false);
}

void WKFlowInstanceStorage::_writeUnlock(int id) {
    _unlock(id, true, "WKFlowInstanceStorage::_writeUnlock()");
}

void WKFlowInstanceStorage::_readUnlock(int id) {
    _unlock(id, false, "WKFlowInstanceStorage::_readUnlock()");
}

void WKFlowInstanceStorage::_unlock(int id, bool write, const char* operation) {
    if (!m_locks.unlock(id, write)) {
        logMessage(kSource, 7, "%s: no lock entry for %d", operation, id);
        WKStorageException e(6102, 3);
        e.log();
        throw e;
    }
}
