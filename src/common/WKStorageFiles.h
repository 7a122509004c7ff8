#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

class WKArchive;

// The file-system steps the storages share.

// Makes the directory (mode 0755; an existing one is fine) and tells whether
// the path is a directory afterwards. Parents are not made.
[[nodiscard]] bool makeStorageDirectory(const std::string& path);

// Whether the name's last characters are the suffix.
bool endsWith(const std::string& name, const std::string& suffix);

// The entry names of a directory, without "." and "..", in the order the
// directory yields them. False with errno set when it cannot be read.
[[nodiscard]] bool listDirectory(const std::string& directory, std::vector<std::string>& names);

// rename(2), tried again while the system reports a passing condition (an
// interrupted call, a busy target); 0, or -1 with errno of the last attempt.
[[nodiscard]] int renameRetrying(const std::string& from, const std::string& to);
// The same with the number of attempts and the pause before each further one.
[[nodiscard]] int renameRetrying(const std::string& from, const std::string& to, int attempts,
                                 std::chrono::milliseconds pause);

// renameat2(2) with RENAME_EXCHANGE: the two names trade their files in one
// step, so neither is ever missing and no file is made or freed; tried again
// as renameRetrying does. 0, or -1 with errno of the last attempt (EINVAL
// where the file system cannot exchange).
[[nodiscard]] int exchangeRetrying(const std::string& from, const std::string& to, int attempts,
                                   std::chrono::milliseconds pause);

// Writes what the system holds of the file's content to the disk, so that a
// rename that puts it in place never leaves an empty file after a crash.
// False with errno set when it cannot.
[[nodiscard]] bool syncFile(const std::string& path);

// Whether a forced write of a file on this descriptor's file system also
// makes a rename of that file last: the journal of ext4 and XFS records a
// rename with the renamed file, so that the file's sync commits both. An
// ext4 without its journal does not.
[[nodiscard]] bool fileSyncKeepsItsName(int fd);
// Whether the descriptor's file system is an ext4 without its journal: there
// a file's fdatasync writes the file's inode too where only its times
// changed, as every write changes them.
[[nodiscard]] bool isExt4WithoutJournal(int fd);
// Whether the folder of the kernel's journals (/proc/fs/jbd2) lists one of
// the block device of that name.
[[nodiscard]] bool hasJournal(const std::string& deviceName, const std::string& journals);

// Appends one record to a text archive through an archive of its own (the
// file and its first line are made when missing). When the writing fails the
// file is cut back to its length before the call, so no part of the record
// stays in front of the next one, and the archive's WKStorageException leaves.
void appendWholeRecord(const std::string& path, const std::function<void(WKArchive&)>& write);

// Runs work(0) to work(count - 1) on up to `threads` threads side by side, the
// calling thread among them, and returns once every item has run. Writers of
// many files call it so that each file's wait for the disk overlaps the
// others' (the disk takes the writes and cache flushes of several files at
// once far faster than one after another). Every item runs even when another
// fails; the first exception is thrown again at the end.
void runSideBySide(size_t count, size_t threads, const std::function<void(size_t)>& work);

// Lets go of every element of the vector, a share of them on each of up to
// `threads` threads, and leaves it empty. What a shutdown frees of a daemon
// holding hundreds of thousands of instances is one small block after
// another, scattered over the memory: one thread alone spent seconds on it.
// The elements' destructors must be safe to run side by side, as they are
// wherever the running daemon lets such objects go on any thread.
template <class T>
void releaseSideBySide(std::vector<T>& items, size_t threads) {
    // A share is worth a thread's start; a daemon of a few dozen instances
    // frees them on this one.
    constexpr size_t kShare = 64;
    const size_t shares = (items.size() + kShare - 1) / kShare;
    runSideBySide(shares, threads, [&items](size_t share) {
        const size_t end = std::min(items.size(), (share + 1) * kShare);
        for (size_t n = share * kShare; n < end; ++n) {
            items[n] = T();
        }
    });
    items.clear();
}

// What the flow and flow instance storages share of their folders. Each
// names its own log lines: the class (also the log source), the operation.

// The storage directory "<QN_WORK_DIR>/storage" and the folders below it
// (each a path ending in "/"), made when missing; the work directory first.
// The log lines say "Unable to obtain <article>mandatory data storage
// directory"; WKStorageException 6101 of the severity when the setting is
// missing or empty or a folder cannot be made.
std::string makeStorageTree(const char* className, const char* article, int severity,
                            const std::vector<const char*>& folders);
// The entries of a storage folder; when it cannot be read, the operation
// logs why (a lack of memory at memoryLevel), the list is empty and false.
[[nodiscard]] bool listStorageFolder(const char* className, const char* operation, int memoryLevel,
                                     const std::string& directory, std::vector<std::string>& names);
// Moves the unfinished writes of a folder (".dat.add", ".dat.update") into
// the error folder; one that cannot be moved stays and is never listed. The
// finished files (".dat") go into kept when it is given. False when the
// folder cannot be read.
[[nodiscard]] bool sweepUnfinishedWrites(const char* className, const char* operation,
                                         const std::string& directory,
                                         const std::string& errorDirectory,
                                         std::set<std::string>* kept);
