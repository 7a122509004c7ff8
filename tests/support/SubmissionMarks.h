#pragma once

// The submission marks a daemon's work folder holds, as its next start would
// read them, for the tests that run the daemon (they link the engine, whose
// reader this is).

#include <string>
#include <vector>

#include "batch/WKSubmissionSlotFile.h"
#include "batch/WKVYRSubmissionMarks.h"

namespace submissionmarks {

// The names of the marks (or, with records, of the records of submissions
// whose New is in) of the work folder's slot file.
inline std::vector<std::string> namesIn(const std::string& workDir, bool records = false) {
    std::vector<std::string> names;
    const auto kind =
        records ? WKSubmissionSlotFile::Kind::kSubmitted : WKSubmissionSlotFile::Kind::kMark;
    for (const WKSubmissionSlotFile::Entry& entry :
         WKSubmissionSlotFile::readAll(WKVYRSubmissionMarks::slotFileOf(workDir))) {
        if (entry.kind == kind) {
            names.push_back(entry.name);
        }
    }
    return names;
}

// The entries, marks and records, of the work folder's slot file.
inline std::vector<WKSubmissionSlotFile::Entry> entriesIn(const std::string& workDir) {
    return WKSubmissionSlotFile::readAll(WKVYRSubmissionMarks::slotFileOf(workDir));
}

}  // namespace submissionmarks
