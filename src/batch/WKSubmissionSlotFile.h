#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// The file of the submission marks of a work directory: fixed slots of one
// file, made and forced to the disk (with its folder's entry) before any mark
// is written into them, so that a mark costs one write of its slots and a
// flush of the disk's cache: no size, block or name of the file is left to
// write then, nor the file's times (see forceSlots).
// A file per mark cost the daemon a rename, a second open, a truncation and
// the forced writes of the mark's inode and of its folder for every job.
//
// Each slot begins with its own header: a magic number, the slot's place in
// its entry (an entry larger than one slot takes several side by side, each
// with its header), the entry's sequence number, the length of what the slot
// holds and a checksum of the header and that part. A slot written over for
// another entry and cut short by a crash mixes two entries' bytes: its
// checksum, or the sequence number one of its slots lacks, makes it read as
// no entry, and a slot that was never written over reads as the entry it held
// before. Only an entry whose every slot reads whole is taken, so a torn slot
// is never read as another job's mark.
//
// What changes an entry later is not forced, as the renames of a mark's file
// never were: the one byte of its state (a mark, a record of the submission,
// or free), which no checksum covers, so that it changes in place and a crash
// leaves it as before or as after; and the note of the submitter, in an area
// of the first slot of its own with the entry's sequence number and a checksum
// of its own. A free that a crash undid leaves the entry as it was before the
// free, which is what a crash before it would have left: no job is taken for
// submitted that was not, and none is submitted that may have been. Of two
// entries of one name and kind the later sequence number is the one; a mark
// older than the name's record of its submission was settled already.
class WKSubmissionSlotFile final {
  public:
    enum class Kind : uint8_t { kMark, kSubmitted };
    struct Entry {
        std::string name;
        Kind kind = Kind::kMark;
        std::string text;
        // The submitter noted for the mark; empty when none was.
        std::string submitter;
    };
    // A slot is a page of the system's cache and a block of the disk.
    static constexpr size_t kSlotSize = 4096;

    // Opens the file, made with its first slots when missing, and reads it.
    // Entries that lost to a later one of their name are freed.
    explicit WKSubmissionSlotFile(const std::string& path);
    ~WKSubmissionSlotFile();
    WKSubmissionSlotFile(const WKSubmissionSlotFile&) = delete;
    WKSubmissionSlotFile& operator=(const WKSubmissionSlotFile&) = delete;

    // Whether it opened and read; the errno of the failure otherwise.
    bool usable() const { return m_fd >= 0; }
    int openError() const { return m_openError; }
    // Whether the file was removed under the daemon, with its entries.
    [[nodiscard]] bool gone() const;

    // Writes the name's entry of the kind into free slots and, with force,
    // forces it to the disk; it takes the place of the name's earlier entry
    // of the kind, which is freed once this one is written. False, errno set,
    // when it cannot be written (nothing of it counts then).
    [[nodiscard]] bool put(const std::string& name, Kind kind, const std::string& text,
                           bool force = true);
    // Forces what put wrote without force.
    [[nodiscard]] bool sync();
    // The name's mark becomes its record of the submission, in place of an
    // earlier record. False when the name has no mark.
    bool settle(const std::string& name);
    // Frees the name's entry of the kind. False when there is none.
    bool drop(const std::string& name, Kind kind);
    // The name's entry of the kind, read from its slots: false when there is
    // none or it no longer reads whole.
    [[nodiscard]] bool get(const std::string& name, Kind kind, Entry& entry) const;
    [[nodiscard]] bool has(const std::string& name, Kind kind) const;
    // Notes the submitter of the name's mark (a short text). False when the
    // name has no mark or the text does not fit.
    bool noteSubmitter(const std::string& name, const std::string& stamp);
    // The names of the entries of the kind.
    std::vector<std::string> names(Kind kind) const;

    // The entries of the file as a start reads them, without opening it for
    // writing: for a look at the file of a daemon that runs.
    static std::vector<Entry> readAll(const std::string& path);

  private:
    struct Place {
        uint32_t first = 0;
        uint16_t count = 0;
        uint64_t seq = 0;
    };
    using Index = std::unordered_map<std::string, Place>;

    Index& indexOf(Kind kind) { return m_index[kind == Kind::kMark ? 0 : 1]; }
    const Index& indexOf(Kind kind) const { return m_index[kind == Kind::kMark ? 0 : 1]; }
    // Under m_mutex.
    bool allocate(uint16_t count, uint32_t& first);
    bool grow(uint32_t atLeast);
    void release(const Place& place);
    bool writeState(const Place& place, char state);
    bool writeImage(const std::string& name, const std::string& image, const Place& place,
                    bool force);
    bool forceSlots(off_t at, size_t size);

    std::string m_path;
    int m_fd = -1;
    // The file's folder, forced once it holds the file's name.
    int m_folderFd = -1;
    // A forced entry writes its slots alone (see forceSlots).
    bool m_slotsAlone = false;
    int m_openError = 0;
    mutable std::mutex m_mutex;
    uint32_t m_total = 0;
    std::set<uint32_t> m_free;
    uint64_t m_nextSeq = 1;
    Index m_index[2];
};
