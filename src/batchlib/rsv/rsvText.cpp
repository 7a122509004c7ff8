/*
 * Turns a reservation entry into one blank-separated text line and rebuilds an entry from such a
 * line. Writer and reader share a fixed field order: version, request time, options, id, owner,
 * window, allocation count, uid, host and count pairs, then later fields that the reader expects
 * according to the version number at the front. The writer collects the line in a growing buffer,
 * while the reader moves one scanning position from left to right, so a field added, dropped or
 * moved on one side must change on the other. A failed read destroys the half-built entry, unless
 * the line merely stops before its later quoted fields.
 */
#include "batchlib/rsv/rsvText.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/rsv/rsvTable.h"
#include "batchlib/rsv/rsvWindow.h"

namespace {

const char* const kWriter = "RsvEnt_ToString";
const char* const kReader = "RsvEnt_newByString";

// The growing line; a failed growth drops everything and reports once.
class LineBuffer {
  public:
    // A failed allocation leaves data_ null. The caller sees that through ok(), and appends on
    // such a buffer do nothing.
    explicit LineBuffer(size_t size) {
        capacity_ = size;
        data_ = static_cast<char*>(rsvAlloc_(size, 1, kWriter));
        if (data_ == nullptr) {
            vy_syslog(LOG_ERR, "%s: failed to allocate memory (<%d> bytes) for sbuf", kWriter,
                      static_cast<int>(size));
        }
    }
    ~LineBuffer() { free(data_); }
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;

    bool ok() const { return data_ != nullptr; }
    void append(const char* text, size_t length) {
        // After a failed growth the later appends fall through here, so the writer can run to its
        // end without checking each step and release() then returns null.
        if (data_ == nullptr) {
            return;
        }
        // The extra byte is for the terminator. With capacity 512 and 500 bytes used, adding 20
        // needs 521, so the buffer grows to 1042; doubling the need keeps reallocations rare.
        if (length_ + length + 1 > capacity_) {
            size_t wanted = (length_ + length + 1) * 2;
            auto* grown = static_cast<char*>(realloc(data_, wanted));
            if (grown == nullptr) {
                vy_syslog(LOG_ERR, "%s: failed to re-allocate memory (<%d> bytes) for sbuf",
                          kWriter, static_cast<int>(wanted));
                // A failed realloc leaves the old block allocated, so it has to be freed here
                // before the pointer is dropped.
                free(data_);
                data_ = nullptr;
                return;
            }
            data_ = grown;
            capacity_ = wanted;
        }
        memcpy(data_ + length_, text, length);
        length_ += length;
        data_[length_] = '\0';
    }
    void append(const char* text) { append(text, strlen(text)); }
    void appendf(const char* format, long long a) {
        // A blank, the longest 64-bit decimal of 20 characters and the terminator take 22 bytes,
        // so 32 hold the formats used here and n is the full length.
        char piece[32];
        int n = snprintf(piece, sizeof(piece), format, a);
        append(piece, static_cast<size_t>(n));
    }
    // A blank and the text between double quotes, its quotes doubled and its
    // line ends turned into blanks.
    void appendQuoted(const char* text) {
        append(" \"", 2);
        // A null text is written like an empty one, as a pair of quotes, so the field keeps its
        // place. The text say "hi" becomes "say ""hi""" on the line.
        for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
            if (*p == '"') {
                append("\"\"", 2);
            } else if (*p == '\n' || *p == '\r') {
                append(" ", 1);
            } else {
                append(p, 1);
            }
        }
        append("\"", 1);
    }
    // Hands the buffer to the caller, who must free it; data_ becomes null so that the destructor
    // doesn't free it as well.
    char* release() {
        char* out = data_;
        data_ = nullptr;
        return out;
    }

  private:
    char* data_ = nullptr;
    size_t length_ = 0;
    size_t capacity_ = 0;
};

// An empty field would vanish between its blanks and shift the fields behind it by one, so a dash
// holds its place.
const char* orDash(const char* text) {
    return text != nullptr && *text != '\0' ? text : "-";
}

// The reading position in a line.
class Scanner {
  public:
    explicit Scanner(const char* line) : p_(line) {}

    const char* rest() const { return p_; }
    // The next blank-separated token of at most max characters; false when
    // there is none or it is longer.
    bool token(std::string* out, size_t max) {
        skipBlanks();
        const char* start = p_;
        while (*p_ != '\0' && !isBlank(*p_)) {
            ++p_;
        }
        size_t length = static_cast<size_t>(p_ - start);
        // On failure the position goes back to the start of the token, so a caller can try to read
        // it as something else or show it in a message.
        if (length == 0 || length > max) {
            p_ = start;
            return false;
        }
        out->assign(start, length);
        return true;
    }
    bool number(long long* out, long long low, long long high) {
        const char* start = p_;
        std::string text;
        // The longest 64-bit decimal has 20 characters with its sign, so a longer token can't be a
        // number in range.
        if (!token(&text, 20)) {
            return false;
        }
        // The whole token must be digits after an optional sign: 12x is refused because end stops
        // at the x. errno is cleared first, since strtoll sets it on overflow but doesn't reset it
        // on success.
        char* end = nullptr;
        errno = 0;
        long long value = strtoll(text.c_str(), &end, 10);
        if (errno != 0 || *end != '\0' || value < low || value > high) {
            // The refused token stays unread. The reader relies on this for lines without a uid,
            // where the next token belongs to the following field.
            p_ = start;
            return false;
        }
        *out = value;
        return true;
    }
    bool integer(int* out) {
        long long value = 0;
        if (!number(&value, -2147483647LL - 1, 2147483647LL)) {
            return false;
        }
        *out = static_cast<int>(value);
        return true;
    }
    bool time64(int64_t* out) {
        long long value = 0;
        if (!number(&value, -(1LL << 62), 1LL << 62)) {
            return false;
        }
        *out = value;
        return true;
    }
    // A quoted field from the next double quote; two double quotes stand for
    // one. False when there is no opening or no closing quote.
    bool quoted(std::string* out) {
        // Whatever stands between the position and the next quote is skipped without a check. The
        // position moves only once a closing quote is found.
        const char* open = strchr(p_, '"');
        if (open == nullptr) {
            return false;
        }
        out->clear();
        for (const char* q = open + 1; *q != '\0'; ++q) {
            if (*q == '"') {
                // A quote followed by another is data, a quote followed by anything else ends the
                // field. An empty field is therefore recognised because the writer puts a blank or
                // the line end behind its closing quote.
                if (q[1] == '"') {
                    out->push_back('"');
                    ++q;
                    continue;
                }
                p_ = q + 1;
                return true;
            }
            out->push_back(*q);
        }
        return false;
    }

  private:
    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    void skipBlanks() {
        while (isBlank(*p_)) {
            ++p_;
        }
    }
    const char* p_;
};

// Takes over the entry: it is destroyed and freed, and the caller returns the null result at once.
RsvEnt* wrongFormat(RsvEnt* entry, const char* rest) {
    vy_syslog(LOG_ERR, "%s: the reservation string <%s> has the wrong format", kReader, rest);
    RsvEnt_destroy(entry);
    free(entry);
    return nullptr;
}

RsvEnt* outOfMemory(RsvEnt* entry, const char* callee) {
    vy_syslog(LOG_ERR, "%s: %s() failed.", kReader, callee);
    if (entry != nullptr) {
        RsvEnt_destroy(entry);
        free(entry);
    }
    // Set after the clean-up, so that nothing done while destroying the entry can replace the
    // error number.
    vyqerrno = 55;
    return nullptr;
}

// A reservation line that ends before its later fields: the entry keeps
// what was read, its user set from its name.
RsvEnt* cutShort(RsvEnt* entry) {
    vy_syslog(LOG_WARNING,
              "%s: missing data for reservation <%s>, initializing the reservation with the "
              "available data",
              kReader, entry->rsvId);
    // No table is passed, so the limit of reservations per user isn't applied while reading. Error
    // numbers other than 55 are ignored and the entry is kept.
    if (RsvEnt_setUser(nullptr, entry->name, nullptr, entry) == 55) {
        return outOfMemory(entry, "calloc");
    }
    return entry;
}

bool replace(char** slot, const std::string& text) {
    // The copy is made before the old text is freed, so on failure the slot still holds a valid
    // string.
    char* copy = strdup(text.c_str());
    if (copy == nullptr) {
        return false;
    }
    free(*slot);
    *slot = copy;
    return true;
}

}  // namespace

char* RsvEnt_ToString(RsvEnt* entry) {
    if (logclass & (LC_ADVRSV | LC_TRACE)) {
        vy_syslog(LOG_DEBUG, "%s: Entering...", kWriter);
    }
    if (entry == nullptr) {
        vyqerrno = 52;
        return nullptr;
    }
    // The sort comes before the owner is picked, because the first user is written as the owner.
    // It also means that writing an entry can reorder its users.
    RsvEnt_sortUsers_(entry);
    const char* owner = entry->numUsers > 0 ? entry->users[0] : orDash(entry->name);
    // The size is only a first estimate for a short line; hosts, users and parameters can exceed
    // it and make the buffer grow.
    LineBuffer line(512 + (entry->rsvId ? strlen(entry->rsvId) : 0) +
                    (entry->rsvUnit ? strlen(entry->rsvUnit) : 0) +
                    (entry->name ? strlen(entry->name) : 0));
    if (!line.ok()) {
        return nullptr;
    }
    line.append(orDash(entry->version));
    line.appendf(" %lld", static_cast<long long>(entry->rsvReqTime));
    line.appendf(" %lld", entry->options);
    line.append(" ");
    line.append(orDash(entry->rsvId));
    line.append(" ");
    line.append(owner);
    line.append(" ");
    line.append(orDash(entry->timeWindow));
    line.appendf(" %lld", entry->numReses);
    line.appendf(" %lld", entry->uid);
    // The pairs carry no marker of their own. The reader knows how many to expect from the count
    // written before the uid.
    for (int i = 0; i < entry->numReses; ++i) {
        line.append(" ");
        line.append(orDash(entry->alloc[i].host));
        line.appendf(" %lld", entry->alloc[i].count);
    }
    line.append(" ");
    line.append(orDash(entry->creator));
    line.appendQuoted(entry->description);
    if (entry->disabledDurations != nullptr && entry->disabledDurations->numEnts > 0) {
        vyList* list = entry->disabledDurations;
        line.appendf(" %lld", list->numEnts);
        // The list is a ring that ends at its own header, hence the comparison with the list
        // itself instead of null.
        for (vyListEntry* e = list->forw; e != reinterpret_cast<vyListEntry*>(list); e = e->forw) {
            auto* d = reinterpret_cast<RsvDisabledDuration*>(e);
            // The reader fills its dates by position from the same eight numbers, so this order
            // has to match the one used there. The month is written as stored, counted from 0.
            const int fields[8] = {d->start.mday, d->start.wday, d->start.mon, d->start.year,
                                   d->end.mday,   d->end.wday,   d->end.mon,   d->end.year};
            for (int f : fields) {
                line.appendf(" %lld", f);
            }
        }
    } else {
        // The count is written even without disabled durations, because the reader expects a
        // number here after the description.
        line.append(" 0");
    }
    // A time that isn't positive is written as 0.
    line.appendf(" %lld", entry->activeTime > 0 ? static_cast<long long>(entry->activeTime) : 0);
    line.appendQuoted(entry->rsvUnit);
    // The names share one quoted field and are separated by blanks, which is how RsvEnt_setUser
    // splits them again.
    std::string names;
    for (int i = 0; i < entry->numUsers; ++i) {
        if (i > 0) {
            names += " ";
        }
        names += entry->users[i];
    }
    line.appendQuoted(names.c_str());
    line.appendf(" %lld", entry->params.numParams);
    for (int i = 0; i < entry->params.numParams; ++i) {
        line.append(" ");
        line.append(orDash(entry->params.params[i].key));
        line.appendQuoted(entry->params.params[i].value);
    }
    // Null when the buffer couldn't grow on the way; otherwise the caller frees the line.
    return line.release();
}

RsvEnt* RsvEnt_newByString(const char* line) {
    if (line == nullptr) {
        vyqerrno = 52;
        return nullptr;
    }
    RsvEnt* entry = RsvEnt_new(0, "", "");
    if (entry == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", kReader, "calloc");
        return nullptr;
    }
    Scanner scan(line);
    std::string version;
    std::string id;
    std::string owner;
    std::string window;
    int options = 0;
    // These fields are needed whatever the version. Reading stops at the first one that is
    // missing, too long or not a number in range.
    if (!scan.token(&version, RSV_VERSION_MAX) || !scan.time64(&entry->rsvReqTime) ||
        !scan.integer(&options) || !scan.token(&id, RSV_TOKEN_MAX) ||
        !scan.token(&owner, RSV_TOKEN_MAX) || !scan.token(&window, RSV_WINDOW_TOKEN_MAX) ||
        !scan.integer(&entry->numReses) || entry->numReses < 0) {
        // No allocation array exists yet, so the count must not claim records when the entry is
        // destroyed.
        entry->numReses = 0;
        return wrongFormat(entry, line);
    }
    entry->options = options;
    // Lines without a uid have a host or the creator here. The failed read leaves that token in
    // place for the next step, and the uid becomes 0.
    if (!scan.integer(&entry->uid)) {
        vy_syslog(LOG_WARNING, "%s: the reservation string <%s> has the old format", kReader, line);
        entry->uid = 0;
    }
    // The announced count moves to a local variable, and the entry's own count then grows with
    // each record filled, so an early exit never leaves it larger than the filled part of the
    // array.
    int numReses = entry->numReses;
    entry->numReses = 0;
    if (!replace(&entry->version, version) || !replace(&entry->name, owner) ||
        (entry->rsvId = strdup(id.c_str())) == nullptr ||
        !replace(&entry->timeWindow, window == "-" ? std::string() : window)) {
        return outOfMemory(entry, "calloc");
    }
    // The length isn't stored in the line but worked out from the window, where the writer's dash
    // has become an empty text again.
    entry->duration = RsvTimeWindow_duration_(entry->timeWindow);
    // The version decides which later fields are expected: above 5.0 the creator, above 7.02 the
    // description, disabled durations and active time, from 9.13 on the unit and the user names.
    double level = atof(entry->version);

    if (numReses > 0) {
        entry->alloc = static_cast<RsvAlloc*>(
            rsvAlloc_(static_cast<size_t>(numReses), sizeof(RsvAlloc), kReader));
        if (entry->alloc == nullptr) {
            return outOfMemory(entry, "calloc");
        }
    }
    for (int i = 0; i < numReses; ++i) {
        std::string host;
        int count = 0;
        const char* rest = scan.rest();
        if (!scan.token(&host, RSV_TOKEN_MAX) || !scan.integer(&count)) {
            return wrongFormat(entry, rest);
        }
        char* official = rsvOfficialName_(host.c_str());
        // The name as read is kept when no official name is found, so the allocation isn't lost.
        entry->alloc[i].host = official != nullptr ? official : strdup(host.c_str());
        entry->alloc[i].count = count;
        // Counted before the null check, so that the record is part of the entry whichever way the
        // function leaves.
        entry->numReses = i + 1;
        if (entry->alloc[i].host == nullptr) {
            return outOfMemory(entry, "calloc");
        }
    }
    if (level > 5.0) {
        std::string creator;
        const char* rest = scan.rest();
        if (!scan.token(&creator, RSV_CREATOR_MAX)) {
            return wrongFormat(entry, rest);
        }
        // The token has at most RSV_CREATOR_MAX characters, so with its terminator the copy takes
        // up to 40 bytes.
        memcpy(entry->creator, creator.c_str(), creator.size() + 1);
    }
    bool namesRead = false;
    if (level > 7.02) {
        std::string description;
        if (!scan.quoted(&description)) {
            // A line without a quoted description counts as cut off, not as malformed, and the
            // entry is returned with what it has so far.
            return cutShort(entry);
        }
        if (!description.empty() && (entry->description = strdup(description.c_str())) == nullptr) {
            return outOfMemory(entry, "calloc");
        }
        int count = 0;
        const char* rest = scan.rest();
        if (!scan.integer(&count) || count < 0) {
            return wrongFormat(entry, rest);
        }
        if (count > 0 && (entry->disabledDurations = listCreate("disabledDurations")) == nullptr) {
            return outOfMemory(entry, "listCreate");
        }
        for (int i = 0; i < count; ++i) {
            int f[8];
            rest = scan.rest();
            for (int& field : f) {
                if (!scan.integer(&field)) {
                    return wrongFormat(entry, rest);
                }
            }
            auto* d = static_cast<RsvDisabledDuration*>(
                rsvAlloc_(1, sizeof(RsvDisabledDuration), kReader));
            if (d == nullptr) {
                return outOfMemory(entry, "calloc");
            }
            d->start = RsvDate{f[0], f[1], f[2], f[3]};
            d->end = RsvDate{f[4], f[5], f[6], f[7]};
            if (listInsertEntryAtBack(entry->disabledDurations, reinterpret_cast<vyListEntry*>(d)) <
                0) {
                // The list didn't take the duration, so destroying the entry wouldn't reach it and
                // it is freed separately.
                free(d);
                return outOfMemory(entry, "listInsertEntryAtBack");
            }
        }
        rest = scan.rest();
        if (!scan.time64(&entry->activeTime)) {
            return wrongFormat(entry, rest);
        }
    }
    if (level >= 9.13) {
        std::string unit;
        std::string names;
        if (!scan.quoted(&unit) || !scan.quoted(&names)) {
            return cutShort(entry);
        }
        if ((entry->rsvUnit = strdup(unit.c_str())) == nullptr) {
            return outOfMemory(entry, "calloc");
        }
        int rc = RsvEnt_setUser(nullptr, names.c_str(), nullptr, entry);
        if (rc == 55) {
            return outOfMemory(entry, "calloc");
        }
        // An empty name list makes RsvEnt_setUser return 0 without setting a user, so the user
        // count is tested too; the owner name then serves as the user below.
        namesRead = rc == 0 && entry->numUsers > 0;
    }
    if (!namesRead && RsvEnt_setUser(nullptr, entry->name, nullptr, entry) == 55) {
        return outOfMemory(entry, "calloc");
    }
    int count = 0;
    // The parameters are optional: a line that ends here, or has a count of 0, still gives a
    // complete entry.
    if (scan.integer(&count) && count > 0) {
        entry->params.params = static_cast<paramEntry*>(
            rsvAlloc_(static_cast<size_t>(count), sizeof(paramEntry), kReader));
        if (entry->params.params == nullptr) {
            return outOfMemory(entry, "calloc");
        }
        for (int i = 0; i < count; ++i) {
            std::string key;
            std::string value;
            const char* rest = scan.rest();
            if (!scan.token(&key, RSV_TOKEN_MAX) || !scan.quoted(&value)) {
                return wrongFormat(entry, rest);
            }
            paramEntry& p = entry->params.params[i];
            p.key = strdup(key.c_str());
            p.value = strdup(value.c_str());
            p.flags = 1;
            // Counted before the null check, so that a pair with just one of its two copies made
            // belongs to the entry when it is destroyed.
            entry->params.numParams = i + 1;
            if (p.key == nullptr || p.value == nullptr) {
                return outOfMemory(entry, "calloc");
            }
        }
    }
    return entry;
}
