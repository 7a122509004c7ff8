#pragma once

#include "batchlib/base/confPreproc.h"
#include "batchlib/base/hashTable.h"

// What the users, hosts, parameters and queues readers share of their frame.

// Back to the file's first line, so that a handle read once can be read
// again; a null handle is ignored.
void rewindConfHandle(confHandle* handle);

// The line after a section's Begin line; null after the message (vyqerrno
// 98) for the end of the file or the End line.
char* sectionHeaderLine(confHandle* handle, const char* fn, const char* file, int* lineNum,
                        const char* section);

// True, the section skipped after the message, when the header line is a
// horizontal one (key=value), which no reader takes; vyqerrno is left alone.
bool skipHorizontalSection(confHandle* handle, const char* fn, const char* file, int* lineNum,
                           const char* section, const char* line);

// The header line of a vertical section, read after its Begin line; null
// after the message (vyqerrno 98) for the end of the file, the End line, or
// a horizontal line (the section then skipped). The messages name the
// caller and the section.
char* verticalSectionHeader(confHandle* handle, const char* fn, const char* file, int* lineNum,
                            const char* section);

// Skips a section whose Begin line names none, after the message that names
// the reader.
void skipUnnamedSection(confHandle* handle, const char* reader, const char* file, int* lineNum);

// A section a reader of one kind of section does not read: its Begin line
// names none (word null) or another. The message names the reader; the
// section is skipped, vyqerrno 98.
void skipForeignSection(confHandle* handle, const char* reader, const char* file, int* lineNum,
                        const char* word);

// A section of a name the reader does not read, skipped after the message
// that names the reader and the section; vyqerrno is left alone.
void skipUnknownSection(confHandle* handle, const char* reader, const char* file, int* lineNum,
                        const char* word);

// After a section a reader read (read, its count; vyqerrno as the section
// left it): false when memory ran out, which ends the read; else warned also
// notes a section that set an error number.
bool sectionEnded(int read, bool* warned);

// An integer strictly between the bounds, the whole text, computed in 64 bits
// so that a value past the int range is refused, never wrapped.
bool intStrBetween(const char* text, long long low, long long high, int* value);

#ifdef __cplusplus
#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

// The message of a format, whole however long (a value quoted in it is
// never cut); errno is as the caller left it, for a "%m".
std::string formattedMessage(const char* format, va_list args);

// The hash that places a name in the readers' open-addressed tables: the
// name but its last character mixed fully, plus that last character. Host
// names mostly end in a running number and files list them in its order, so
// names that differ only in their last character get neighbouring homes and
// a file read in order finds ten of them in one or two cache lines rather
// than in ten lines spread over a table larger than the cache; the rest of
// the name is mixed, so no other likeness of names crowds the slots. Equal
// names hash equally; the tables still compare the names. With `hostKey`
// the name counts up to its first dot and in lower case, as the host-name
// equality takes it.
uint32_t nameHomeHash(const char* name, bool hostKey);

// A set of names for a section's working tables (names seen, given on their
// own). The names lie one after another in one text and the slots are one
// open-addressed array: a section of many lines adds no record per name and
// frees none at its end, and a look-up touches one run of slots.
class NameSet {
  public:
    explicit NameSet(int expected);
    NameSet(const NameSet&) = delete;
    NameSet& operator=(const NameSet&) = delete;
    bool has(const char* name) const;
    // False when the name was there already (or is null).
    bool add(const char* name);

  private:
    struct Slot {
        uint32_t hash;
        uint32_t at;  // the name's offset in m_names plus one; 0 when free
    };
    size_t slotOf(const char* name, uint32_t hash) const;
    void grow();
    std::string m_names;
    std::vector<Slot> m_slots;
    size_t m_count = 0;
};
#endif
