#pragma once

#include "batchlib/base/confPreproc.h"
#include "batchlib/base/hashTable.h"

// What the users, hosts, parameters and queues readers share of their frame.

// Back to the file's first line, so that a handle read once can be read
// again; a null handle is ignored.
void rewindConfHandle(confHandle* handle);

// The header line of a vertical section, read after its Begin line; null
// after the message (vyqerrno 98) for the end of the file, the End line, or
// a horizontal line (the section then skipped). The messages name the
// caller and the section.
char* verticalSectionHeader(confHandle* handle, const char* fn, const char* file, int* lineNum,
                            const char* section);

// An integer strictly between the bounds, the whole text, computed in 64 bits
// so that a value past the int range is refused, never wrapped.
bool intStrBetween(const char* text, long long low, long long high, int* value);

#ifdef __cplusplus
// A set of names for a section's working tables (names seen, given on their
// own): a hash table that grows with what it holds.
class NameSet {
  public:
    explicit NameSet(int buckets) { h_initTab(&m_table, buckets); }
    ~NameSet() { h_freeTabWith_(&m_table, H_KEEP_VALUES); }
    NameSet(const NameSet&) = delete;
    NameSet& operator=(const NameSet&) = delete;
    bool has(const char* name) { return h_getEnt_(&m_table, name) != nullptr; }
    // False when the name was there already.
    bool add(const char* name) {
        int isNew = 0;
        h_addEnt_(&m_table, name, &isNew);
        return isNew != 0;
    }

  private:
    hTable m_table{};
};
#endif
