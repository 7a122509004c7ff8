/*
 * Shared steps for readers of sectioned configuration files: rewinding a handle, fetching or
 * rejecting a section's header line, skipping sections, checking numbers and formatting messages.
 * The section helpers advance the caller's handle and line number together and report through the
 * log; some also set the global vyqerrno to 98, others leave that to their caller. NameSet, at the
 * end, is an open-addressing hash set that keeps its own copies of the names and finds them
 * through nameHomeHash.
 */
#include "batchlib/conf/readerFrame.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/sectionFile.h"
#include "batchlib/base/vyLog.h"

void rewindConfHandle(confHandle* handle) {
    if (handle == nullptr || handle->cursor == nullptr) {
        return;
    }
    confCursor* cursor = handle->cursor;
    cursor->curNode = cursor->root;
    cursor->lineIdx = 0;
    // A top of -1 empties the stack but keeps it allocated for the next pass over the file.
    if (cursor->stack != nullptr) {
        cursor->stack->top = -1;
    }
}

// Both bounds are exclusive: low 0 and high 10 accept 1 to 9. The whole text must be a number, so
// "5x" fails, and value is left untouched on failure. Bounds must keep accepted numbers within
// int, as the result is narrowed.
bool intStrBetween(const char* text, long long low, long long high, int* value) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an old error would reject a good
    // number.
    errno = 0;
    long long number = strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || number <= low || number >= high) {
        return false;
    }
    *value = static_cast<int>(number);
    return true;
}

char* sectionHeaderLine(confHandle* handle, const char* fn, const char* file, int* lineNum,
                        const char* section) {
    char* line = getNextLine_conf(handle, lineNum, 1);
    if (line == nullptr) {
        vy_syslog(LOG_ERR, "%s: File %s at line %d, premature EOF", fn, file, *lineNum);
        vyqerrno = 98;
        return nullptr;
    }
    // The section's End has already been read here, so the caller must not skip the section again.
    if (isSectionEnd_(line, file, lineNum, section)) {
        vy_syslog(LOG_WARNING, "%s: File %s at line %d: Empty %s section", fn, file, *lineNum,
                  section);
        vyqerrno = 98;
        return nullptr;
    }
    return line;
}

bool skipHorizontalSection(confHandle* handle, const char* fn, const char* file, int* lineNum,
                           const char* section, const char* line) {
    // An equals sign in the header line marks the horizontal layout. True means the section has
    // been consumed; vyqerrno is left to the caller.
    if (strchr(line, '=') == nullptr) {
        return false;
    }
    vy_syslog(LOG_WARNING,
              "%s: File %s at line %d: Horizontal %s section not implemented yet; use "
              "vertical format; section ignored",
              fn, file, *lineNum, section);
    doSkipSection_conf(handle, lineNum, file, section);
    return true;
}

char* verticalSectionHeader(confHandle* handle, const char* fn, const char* file, int* lineNum,
                            const char* section) {
    char* line = sectionHeaderLine(handle, fn, file, lineNum, section);
    if (line != nullptr && skipHorizontalSection(handle, fn, file, lineNum, section, line)) {
        vyqerrno = 98;
        return nullptr;
    }
    return line;
}

void skipUnnamedSection(confHandle* handle, const char* reader, const char* file, int* lineNum) {
    vy_syslog(LOG_ERR,
              "%s: File %s at line %d: Section name expected after Begin; ignoring section", reader,
              file, *lineNum);
    doSkipSection_conf(handle, lineNum, file, "unknown");
}

void skipForeignSection(confHandle* handle, const char* reader, const char* file, int* lineNum,
                        const char* word) {
    vyqerrno = 98;
    if (word == nullptr) {
        skipUnnamedSection(handle, reader, file, lineNum);
        return;
    }
    skipUnknownSection(handle, reader, file, lineNum, word);
}

void skipUnknownSection(confHandle* handle, const char* reader, const char* file, int* lineNum,
                        const char* word) {
    // The word may lie in the line buffer, which skipping the section reads on.
    const std::string name = word;
    vy_syslog(LOG_ERR, "%s: File %s at line %d: Invalid section name <%s>; ignoring section",
              reader, file, *lineNum, name.c_str());
    doSkipSection_conf(handle, lineNum, file, name.c_str());
}

bool sectionEnded(int read, bool* warned) {
    // Only a zero read with vyqerrno 55 means not ended, and it leaves warned alone. Otherwise any
    // non-zero vyqerrno is added to warned, which is never cleared here.
    if (read == 0 && vyqerrno == 55) {
        return false;
    }
    *warned = *warned || vyqerrno != 0;
    return true;
}

std::string formattedMessage(const char* format, va_list args) {
    int savedErrno = errno;
    va_list sizing;
    // The measuring pass uses up its argument list, so it works on a copy and args stays fresh for
    // the real pass.
    va_copy(sizing, args);
    int length = vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    std::string message(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // The first pass may change errno; restoring it lets a %m in the format print the caller's
    // error.
    errno = savedErrno;
    vsnprintf(&message[0], message.size() + 1, format, args);
    errno = savedErrno;
    return message;
}

// The last character is added, not mixed in, so names differing only there get neighbouring
// values: "b" hashes to one more than "a". With hostKey, case and everything from the first dot
// are ignored.
uint32_t nameHomeHash(const char* name, bool hostKey) {
    uint32_t stem = 2166136261u;
    uint32_t whole = stem;
    unsigned char last = 0;
    for (const char* p = name; *p != '\0' && !(hostKey && *p == '.'); ++p) {
        last = static_cast<unsigned char>(*p);
        if (hostKey) {
            last = static_cast<unsigned char>(tolower(last));
        }
        stem = whole;
        whole = (whole ^ last) * 16777619u;
    }
    return stem + last;
}

namespace {

uint32_t nameHash(const char* name) {
    return nameHomeHash(name, false);
}

}  // namespace

NameSet::NameSet(int expected) {
    size_t slots = 16;
    // The slot count stays a power of two, as masking requires, and at least twice the expected
    // names: 20 gives 64.
    while (slots < static_cast<size_t>(expected > 0 ? expected : 0) * 2) {
        slots *= 2;
    }
    m_slots.assign(slots, Slot{0, 0});
}

// The slot of the name, or the free slot where it would go.
size_t NameSet::slotOf(const char* name, uint32_t hash) const {
    size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    // Ends because at least half the slots are free. The stored hash is compared first to spare
    // most text comparisons.
    while (m_slots[i].at != 0 &&
           (m_slots[i].hash != hash || strcmp(m_names.c_str() + m_slots[i].at - 1, name) != 0)) {
        i = (i + 1) & mask;
    }
    return i;
}

void NameSet::grow() {
    std::vector<Slot> old;
    old.swap(m_slots);
    m_slots.assign(old.size() * 2, Slot{0, 0});
    size_t mask = m_slots.size() - 1;
    for (const Slot& slot : old) {
        if (slot.at != 0) {
            size_t i = slot.hash & mask;
            // Stored names are distinct, so their saved hashes suffice to find a free slot.
            while (m_slots[i].at != 0) {
                i = (i + 1) & mask;
            }
            m_slots[i] = slot;
        }
    }
}

bool NameSet::has(const char* name) const {
    return name != nullptr && m_slots[slotOf(name, nameHash(name))].at != 0;
}

bool NameSet::add(const char* name) {
    if (name == nullptr) {
        return false;
    }
    uint32_t hash = nameHash(name);
    size_t i = slotOf(name, hash);
    if (m_slots[i].at != 0) {
        return false;
    }
    if ((m_count + 1) * 2 > m_slots.size()) {
        grow();
        // Growing moved the slots, so the earlier index is stale.
        i = slotOf(name, hash);
    }
    // The offset is stored plus one because 0 marks a free slot: after "ab", the next name gets 4.
    // Offsets survive reallocation of the text; pointers would not.
    m_slots[i] = Slot{hash, static_cast<uint32_t>(m_names.size() + 1)};
    m_names.append(name);
    m_names.push_back('\0');
    ++m_count;
    return true;
}
