#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/Mutex.h"

class WKFlow;

// The texts of the large flow definitions written last for answers, so that
// an answer that holds one again (every listing of an instance holds its
// definition, which many instances share) copies the text instead of
// writing it anew. A text is known by the definition object (its serial)
// and the kind of client it was written for, and holds only while the
// definitions' revision has not moved since it was written: any change to
// any definition drops it. Few and bounded in size; any thread may call.
class WKWrittenDefinitions final {
  public:
    // Texts shorter than this are written again each time: they cost little.
    static constexpr size_t kMinBytes = 16 * 1024;
    static constexpr size_t kEntries = 8;
    static constexpr size_t kMaxBytes = 64 * 1024 * 1024;

    static WKWrittenDefinitions& instance();

    // Appends the text kept for the definition as written for that kind of
    // client, when one is kept and the revision is still the one it was
    // written at; false, with nothing appended, otherwise.
    bool append(const WKFlow& flow, bool olderClient, std::string& out);
    // Keeps the text written for the definition at that revision, in place
    // of any other of the same definition and kind; the oldest go beyond
    // the bounds. Nothing when the revision has moved since.
    void keep(const WKFlow& flow, bool olderClient, uint64_t revision, std::string text);
    // Forgets every text (for tests).
    void clear();

  private:
    struct Entry {
        uint64_t serial = 0;
        bool olderClient = false;
        uint64_t revision = 0;
        std::shared_ptr<const std::string> text;
    };

    Mutex m_lock{LockRank::kStorage};
    // The latest first.
    std::vector<Entry> m_entries;
};
