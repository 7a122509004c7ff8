#include "batch/WKSubmissionSlotFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/WKSettings.h"
#include "common/WKStorageFiles.h"
#include "common/logMessage.h"

namespace {

const char* const kSource = "WKVYRSubmissionMarks";

constexpr size_t kSlot = WKSubmissionSlotFile::kSlotSize;
constexpr uint32_t kMagic = 0x4D534B57;
constexpr char kFree = 0;
constexpr char kMarkState = 'M';
constexpr char kSubmittedState = 'S';

// The header of every slot. The state byte is the one field the checksum
// leaves out: it changes in place.
struct Header {
    uint32_t magic;
    char state;
    uint8_t reserved;
    // The slot's place among its entry's slots, and their number.
    uint16_t index;
    uint16_t count;
    uint16_t reserved2;
    // The bytes of the entry this slot holds, after the slot's areas.
    uint32_t length;
    uint64_t seq;
    uint32_t crc;
    uint32_t reserved3;
};
static_assert(sizeof(Header) == 32, "a slot's header is 32 bytes");

// The note of the submitter, in the first slot of a mark.
struct Submitter {
    uint64_t seq;
    uint16_t length;
    uint16_t reserved;
    uint32_t crc;
    char text[48];
};
static_assert(sizeof(Submitter) == 64, "the submitter's area is 64 bytes");

constexpr size_t kSubmitterAt = sizeof(Header);
constexpr size_t kPayloadAt = kSubmitterAt + sizeof(Submitter);
constexpr size_t kPayload = kSlot - kPayloadAt;
// The first slots of a file, and the most it grows by at once (the zeros
// are written and forced while no mark can be placed).
constexpr uint32_t kFirstSlots = 64;
constexpr uint32_t kMostGrowth = 4096;

// CRC-32C.
uint32_t crc32c(uint32_t crc, const void* data, size_t size) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1U) != 0 ? (c >> 1) ^ 0x82F63B78U : c >> 1;
            }
            t[i] = c;
        }
        return t;
    }();
    const auto* bytes = static_cast<const unsigned char*>(data);
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc = table[(crc ^ bytes[i]) & 0xFFU] ^ (crc >> 8);
    }
    return ~crc;
}

uint32_t headerCrc(Header header, const char* payload) {
    header.state = kFree;
    header.crc = 0;
    return crc32c(crc32c(0, &header, sizeof header), payload, header.length);
}

uint32_t submitterCrc(Submitter note) {
    note.crc = 0;
    return crc32c(0, &note, offsetof(Submitter, text) + note.length);
}

char stateOf(WKSubmissionSlotFile::Kind kind) {
    return kind == WKSubmissionSlotFile::Kind::kMark ? kMarkState : kSubmittedState;
}

// What an entry's slots hold, one after the other: the length of the name,
// the name, the text.
std::string payloadOf(const std::string& name, const std::string& text) {
    const auto length = static_cast<uint32_t>(name.size());
    std::string payload(sizeof length, '\0');
    memcpy(&payload[0], &length, sizeof length);
    return payload + name + text;
}

// The slots of an entry, their headers and parts filled in, the submitter's
// area empty.
std::string imageOf(char state, const std::string& payload, uint16_t count, uint64_t seq) {
    std::string image(static_cast<size_t>(count) * kSlot, '\0');
    for (uint16_t i = 0; i < count; ++i) {
        char* slot = &image[static_cast<size_t>(i) * kSlot];
        const size_t from = static_cast<size_t>(i) * kPayload;
        Header header{};
        header.magic = kMagic;
        header.state = state;
        header.index = i;
        header.count = count;
        header.length = static_cast<uint32_t>(std::min(kPayload, payload.size() - from));
        header.seq = seq;
        memcpy(slot + kPayloadAt, payload.data() + from, header.length);
        header.crc = headerCrc(header, slot + kPayloadAt);
        memcpy(slot, &header, sizeof header);
    }
    return image;
}

Header headerAt(const char* slot) {
    Header header;
    memcpy(&header, slot, sizeof header);
    return header;
}

bool partReads(const char* slot, const Header& header) {
    return header.magic == kMagic && header.length <= kPayload && header.count > 0 &&
           header.index < header.count && header.crc == headerCrc(header, slot + kPayloadAt);
}

// An entry whose first slot is at `slots` (`available` slots there at most),
// read when every one of its slots reads whole with the first's sequence
// number; with seq given, only the entry of that number.
bool entryAt(const char* slots, size_t available, uint64_t seq, WKSubmissionSlotFile::Entry& entry,
             uint16_t& count, uint64_t& readSeq) {
    const Header first = headerAt(slots);
    if (!partReads(slots, first) || first.index != 0 ||
        (first.state != kMarkState && first.state != kSubmittedState) || first.count > available ||
        (seq != 0 && first.seq != seq)) {
        return false;
    }
    std::string payload;
    for (uint16_t i = 0; i < first.count; ++i) {
        const char* slot = slots + static_cast<size_t>(i) * kSlot;
        const Header header = headerAt(slot);
        if (!partReads(slot, header) || header.index != i || header.count != first.count ||
            header.seq != first.seq) {
            return false;
        }
        payload.append(slot + kPayloadAt, header.length);
    }
    uint32_t nameLength = 0;
    if (payload.size() < sizeof nameLength) {
        return false;
    }
    memcpy(&nameLength, payload.data(), sizeof nameLength);
    if (payload.size() - sizeof nameLength < nameLength) {
        return false;
    }
    entry.name = payload.substr(sizeof nameLength, nameLength);
    entry.text = payload.substr(sizeof nameLength + nameLength);
    entry.kind = first.state == kMarkState ? WKSubmissionSlotFile::Kind::kMark
                                           : WKSubmissionSlotFile::Kind::kSubmitted;
    Submitter note;
    memcpy(&note, slots + kSubmitterAt, sizeof note);
    entry.submitter.clear();
    if (entry.kind == WKSubmissionSlotFile::Kind::kMark && note.seq == first.seq &&
        note.length <= sizeof note.text && note.crc == submitterCrc(note)) {
        entry.submitter.assign(note.text, note.length);
    }
    count = first.count;
    readSeq = first.seq;
    return true;
}

struct Found {
    WKSubmissionSlotFile::Entry entry;
    uint32_t first = 0;
    uint16_t count = 0;
    uint64_t seq = 0;
    bool kept = false;
};

// Every entry of the slots that reads whole, and which of them count: the
// latest of each name and kind, and no mark older than its name's record.
// highest is the highest sequence number of any slot that reads.
std::vector<Found> scan(const char* data, uint32_t total, uint64_t& highest) {
    std::vector<Found> found;
    highest = 0;
    for (uint32_t i = 0; i < total; ++i) {
        const char* slot = data + static_cast<size_t>(i) * kSlot;
        const Header header = headerAt(slot);
        if (partReads(slot, header)) {
            highest = std::max(highest, header.seq);
        }
        Found f;
        if (entryAt(slot, total - i, 0, f.entry, f.count, f.seq)) {
            f.first = i;
            found.push_back(std::move(f));
            i += found.back().count - 1;
        }
    }
    // The latest of each name and kind, then the marks that a later record
    // settled already.
    std::unordered_map<std::string, size_t> latest[2];
    for (size_t n = 0; n < found.size(); ++n) {
        auto& of = latest[found[n].entry.kind == WKSubmissionSlotFile::Kind::kMark ? 0 : 1];
        auto at = of.find(found[n].entry.name);
        if (at == of.end() || found[at->second].seq < found[n].seq) {
            of[found[n].entry.name] = n;
        }
    }
    for (const auto& [name, n] : latest[0]) {
        auto record = latest[1].find(name);
        found[n].kept = record == latest[1].end() || found[record->second].seq < found[n].seq;
    }
    for (const auto& [name, n] : latest[1]) {
        found[n].kept = true;
    }
    return found;
}

// Every byte of a pread or pwrite (call, given the bytes done), made again
// where it was interrupted or cut short.
template <class Call>
bool wholeAt(size_t size, Call call) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = call(done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool writeAllAt(int fd, const char* data, size_t size, off_t at) {
    return wholeAt(size, [&](size_t done) {
        return pwrite(fd, data + done, size - done, at + static_cast<off_t>(done));
    });
}

bool readAllAt(int fd, char* data, size_t size, off_t at) {
    return wholeAt(size, [&](size_t done) {
        return pread(fd, data + done, size - done, at + static_cast<off_t>(done));
    });
}

off_t offsetOf(uint32_t slot) {
    return static_cast<off_t>(slot) * static_cast<off_t>(kSlot);
}

// The slots of a file, mapped for a scan; empty when it has none.
struct Mapped final {
    const char* data = nullptr;
    size_t size = 0;
    explicit Mapped(int fd) {
        struct stat info {};
        if (fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(kSlot)) {
            return;
        }
        size = static_cast<size_t>(info.st_size) / kSlot * kSlot;
        void* at = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (at == MAP_FAILED) {
            size = 0;
            return;
        }
        data = static_cast<const char*>(at);
    }
    ~Mapped() {
        if (data != nullptr) {
            (void)munmap(const_cast<char*>(data), size);
        }
    }
    Mapped(const Mapped&) = delete;
    Mapped& operator=(const Mapped&) = delete;
    uint32_t slots() const { return static_cast<uint32_t>(size / kSlot); }
};

// WK_FAULT_KILL_IN_MARK ("n step"): crash tests end the process at a step
// of the n-th forced entry: "before" it is written, "torn" with the first
// sector (512 bytes) of its slots written, "tail" with all but the first
// sector, "written" before it is forced, "forced" right after.
enum class Fault { kNone, kBefore, kTorn, kTail, kWritten, kForced };

Fault faultDue() {
    static const std::string fault = [] {
        std::string text;
        return WKEnvironment::WK_FAULT_KILL_IN_MARK.read(text) ? text : std::string();
    }();
    if (fault.empty()) {
        return Fault::kNone;
    }
    static std::atomic<int> forced{0};
    if (++forced != atoi(fault.c_str())) {
        return Fault::kNone;
    }
    const std::string step = fault.substr(fault.find(' ') + 1);
    return step == "before"    ? Fault::kBefore
           : step == "torn"    ? Fault::kTorn
           : step == "tail"    ? Fault::kTail
           : step == "written" ? Fault::kWritten
           : step == "forced"  ? Fault::kForced
                               : Fault::kNone;
}

void killAt(const char* step, const std::string& name) {
    logMessage(kSource, 3, "WKSubmissionSlotFile::put: killed %s the mark of <%s>", step,
               name.c_str());
    raise(SIGKILL);
}

}  // namespace

WKSubmissionSlotFile::WKSubmissionSlotFile(const std::string& path) : m_path(path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_openError = errno;
        return;
    }
    // The file's name lasts only once its folder is forced where the file's
    // own sync does not keep it; a start does that once, whoever made it.
    const size_t slash = path.rfind('/');
    m_folderFd = open(slash == std::string::npos ? "." : path.substr(0, slash).c_str(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folderFd < 0 || (!fileSyncKeepsItsName(fd) && fsync(m_folderFd) != 0)) {
        m_openError = errno;
        (void)close(fd);
        return;
    }
    m_slotsAlone = isExt4WithoutJournal(fd);
    std::vector<Found> found;
    {
        const Mapped mapped(fd);
        m_total = mapped.slots();
        // A growth a crash cut short may have left slots without their
        // blocks, whose allocation a mark's write would leave unforced: the
        // slots from the first hole on are free (no mark was written before
        // the growth was forced) and are written again as the file grows.
        const off_t hole = lseek(fd, 0, SEEK_HOLE);
        if (hole >= 0) {
            m_total = std::min<uint32_t>(m_total, static_cast<uint32_t>(hole / kSlot));
        }
        uint64_t highest = 0;
        found = scan(mapped.data, m_total, highest);
        m_nextSeq = highest + 1;
    }
    m_fd = fd;
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<bool> used(m_total, false);
    for (const Found& f : found) {
        const Place place{f.first, f.count, f.seq};
        if (!f.kept) {
            // Not forced: a crash brings back what loses again at the start.
            (void)writeState(place, kFree);
            continue;
        }
        indexOf(f.entry.kind)[f.entry.name] = place;
        std::fill(used.begin() + f.first, used.begin() + f.first + f.count, true);
    }
    for (uint32_t i = 0; i < m_total; ++i) {
        if (!used[i]) {
            m_free.insert(m_free.end(), i);
        }
    }
    if (m_total == 0 && !grow(0)) {
        m_openError = errno;
        (void)close(m_fd);
        m_fd = -1;
    }
}

WKSubmissionSlotFile::~WKSubmissionSlotFile() {
    if (m_fd >= 0) {
        (void)close(m_fd);
    }
    if (m_folderFd >= 0) {
        (void)close(m_folderFd);
    }
}

bool WKSubmissionSlotFile::gone() const {
    struct stat info {};
    return m_fd < 0 || fstat(m_fd, &info) != 0 || info.st_nlink == 0;
}

bool WKSubmissionSlotFile::grow(uint32_t atLeast) {
    const uint32_t more = std::max({kFirstSlots, std::min(m_total, kMostGrowth), atLeast});
    // Zeros written, not a hole or an allocation the kernel marks unwritten:
    // a mark's write then changes no block map, and its fdatasync writes the
    // slots alone.
    static const std::string zeros(64 * kSlot, '\0');
    for (uint32_t done = 0; done < more;) {
        const uint32_t now = std::min<uint32_t>(more - done, 64);
        if (!writeAllAt(m_fd, zeros.data(), static_cast<size_t>(now) * kSlot,
                        offsetOf(m_total + done))) {
            return false;
        }
        done += now;
    }
    if (fsync(m_fd) != 0) {
        return false;
    }
    for (uint32_t i = m_total; i < m_total + more; ++i) {
        m_free.insert(m_free.end(), i);
    }
    m_total += more;
    return true;
}

bool WKSubmissionSlotFile::allocate(uint16_t count, uint32_t& first) {
    for (;;) {
        // The lowest free slots side by side: the file's first pages stay
        // in use, in the system's cache.
        uint32_t start = 0;
        uint32_t length = 0;
        for (uint32_t slot : m_free) {
            if (length > 0 && slot == start + length) {
                ++length;
            } else {
                start = slot;
                length = 1;
            }
            if (length == count) {
                first = start;
                m_free.erase(m_free.find(start), m_free.upper_bound(start + count - 1));
                return true;
            }
        }
        if (!grow(count)) {
            return false;
        }
    }
}

void WKSubmissionSlotFile::release(const Place& place) {
    (void)writeState(place, kFree);
    for (uint32_t i = place.first; i < place.first + place.count; ++i) {
        m_free.insert(i);
    }
}

bool WKSubmissionSlotFile::writeState(const Place& place, char state) {
    return writeAllAt(m_fd, &state, 1, offsetOf(place.first) + offsetof(Header, state));
}

bool WKSubmissionSlotFile::writeImage(const std::string& name, const std::string& image,
                                      const Place& place, bool force) {
    const Fault fault = force ? faultDue() : Fault::kNone;
    const off_t at = offsetOf(place.first);
    constexpr size_t kSector = 512;
    switch (fault) {
        case Fault::kBefore:
            killAt("before writing", name);
            break;
        case Fault::kTorn:
            (void)writeAllAt(m_fd, image.data(), kSector, at);
            killAt("with the first sector written of", name);
            break;
        case Fault::kTail:
            (void)writeAllAt(m_fd, image.data() + kSector, image.size() - kSector,
                             at + static_cast<off_t>(kSector));
            killAt("with all but the first sector written of", name);
            break;
        default:
            break;
    }
    if (!writeAllAt(m_fd, image.data(), image.size(), at)) {
        return false;
    }
    if (fault == Fault::kWritten) {
        killAt("before forcing", name);
    }
    if (force && !forceSlots(at, image.size())) {
        return false;
    }
    if (fault == Fault::kForced) {
        killAt("after forcing", name);
    }
    return true;
}

bool WKSubmissionSlotFile::forceSlots(off_t at, size_t size) {
    if (!m_slotsAlone) {
        return fdatasync(m_fd) == 0;
    }
    // The slots written and waited for, then the disk's cache flushed: an
    // ext4 without its journal flushes it at every fdatasync, one of the
    // folder's too, which seldom has anything to write. The slots' blocks
    // and the file's size were forced as the file grew, so their data is all
    // a start needs; the file's fdatasync would write its inode as well,
    // whose times every write changes.
    return sync_file_range(m_fd, at, static_cast<off_t>(size),
                           SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                               SYNC_FILE_RANGE_WAIT_AFTER) == 0 &&
           fdatasync(m_folderFd) == 0;
}

bool WKSubmissionSlotFile::put(const std::string& name, Kind kind, const std::string& text,
                               bool force) {
    const std::string payload = payloadOf(name, text);
    const size_t count = std::max<size_t>(1, (payload.size() + kPayload - 1) / kPayload);
    if (count > UINT16_MAX) {
        errno = EFBIG;
        return false;
    }
    Place place;
    place.count = static_cast<uint16_t>(count);
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (gone()) {
            errno = ENOENT;
            return false;
        }
        if (!allocate(place.count, place.first)) {
            return false;
        }
        place.seq = m_nextSeq++;
    }
    // Written and forced without the mutex: the workers' marks go to the
    // disk side by side.
    const bool written =
        writeImage(name, imageOf(stateOf(kind), payload, place.count, place.seq), place, force);
    const int error = errno;
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!written) {
        release(place);
        errno = error;
        return false;
    }
    Index& index = indexOf(kind);
    auto earlier = index.find(name);
    if (earlier != index.end()) {
        release(earlier->second);
        earlier->second = place;
    } else {
        index.emplace(name, place);
    }
    return true;
}

bool WKSubmissionSlotFile::sync() {
    return m_fd >= 0 && fdatasync(m_fd) == 0;
}

bool WKSubmissionSlotFile::settle(const std::string& name) {
    std::lock_guard<std::mutex> guard(m_mutex);
    Index& marks = indexOf(Kind::kMark);
    auto mark = marks.find(name);
    if (mark == marks.end()) {
        return false;
    }
    const Place place = mark->second;
    marks.erase(mark);
    Index& records = indexOf(Kind::kSubmitted);
    auto record = records.find(name);
    if (record != records.end()) {
        release(record->second);
        record->second = place;
    } else {
        records.emplace(name, place);
    }
    (void)writeState(place, kSubmittedState);
    return true;
}

bool WKSubmissionSlotFile::drop(const std::string& name, Kind kind) {
    std::lock_guard<std::mutex> guard(m_mutex);
    Index& index = indexOf(kind);
    auto entry = index.find(name);
    if (entry == index.end()) {
        return false;
    }
    release(entry->second);
    index.erase(entry);
    return true;
}

bool WKSubmissionSlotFile::has(const std::string& name, Kind kind) const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return indexOf(kind).count(name) != 0;
}

bool WKSubmissionSlotFile::get(const std::string& name, Kind kind, Entry& entry) const {
    std::lock_guard<std::mutex> guard(m_mutex);
    const Index& index = indexOf(kind);
    auto at = index.find(name);
    if (at == index.end()) {
        return false;
    }
    const Place& place = at->second;
    std::string slots(static_cast<size_t>(place.count) * kSlot, '\0');
    uint16_t count = 0;
    uint64_t seq = 0;
    return readAllAt(m_fd, &slots[0], slots.size(), offsetOf(place.first)) &&
           entryAt(slots.data(), place.count, place.seq, entry, count, seq) && entry.name == name &&
           entry.kind == kind;
}

bool WKSubmissionSlotFile::noteSubmitter(const std::string& name, const std::string& stamp) {
    Submitter note{};
    if (stamp.size() > sizeof note.text) {
        return false;
    }
    std::lock_guard<std::mutex> guard(m_mutex);
    const Index& marks = indexOf(Kind::kMark);
    auto mark = marks.find(name);
    if (mark == marks.end()) {
        return false;
    }
    note.seq = mark->second.seq;
    note.length = static_cast<uint16_t>(stamp.size());
    memcpy(note.text, stamp.data(), stamp.size());
    note.crc = submitterCrc(note);
    return writeAllAt(m_fd, reinterpret_cast<const char*>(&note), sizeof note,
                      offsetOf(mark->second.first) + static_cast<off_t>(kSubmitterAt));
}

std::vector<std::string> WKSubmissionSlotFile::names(Kind kind) const {
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<std::string> names;
    for (const auto& [name, place] : indexOf(kind)) {
        names.push_back(name);
    }
    return names;
}

std::vector<WKSubmissionSlotFile::Entry> WKSubmissionSlotFile::readAll(const std::string& path) {
    std::vector<Entry> entries;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return entries;
    }
    {
        const Mapped mapped(fd);
        uint64_t highest = 0;
        for (Found& f : scan(mapped.data, mapped.slots(), highest)) {
            if (f.kept) {
                entries.push_back(std::move(f.entry));
            }
        }
    }
    (void)close(fd);
    return entries;
}
