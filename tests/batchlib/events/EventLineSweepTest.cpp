// Damaged job record lines: every prefix of each hand-written line, and every
// field of it replaced by a set of hostile texts, read with a known outcome
// and without a fault (the sanitizers check the reading).
#include <gtest/gtest.h>

#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/events/eventRec.h"
#include "support/records/EventRecords.h"
#include "support/records/LineMutator.h"

TEST(EventLineSweep, EveryPrefixOfEveryLineEndsWithAKnownOutcome) {
    for (const auto& [label, line] : wktest::labelledLines("batchlib/event-lines.txt")) {
        for (size_t length = 0; length <= line.size(); ++length) {
            std::string prefix = line.substr(0, length);
            int outcome = wktest::exerciseLine(prefix);
            ASSERT_TRUE(wktest::acceptedOutcome(outcome))
                << label << " cut at " << length << ": " << outcome << " " << vyqEventErrMsg;
        }
    }
}

TEST(EventLineSweep, EveryFieldReplacedEndsWithAKnownOutcome) {
    for (const auto& [label, line] : wktest::labelledLines("batchlib/event-lines.txt")) {
        for (const wktest::LineField& field : wktest::bodyFields(line)) {
            for (const std::string& value : wktest::fieldMutations()) {
                std::string damaged = wktest::withField(line, field, value);
                int outcome = wktest::exerciseLine(damaged);
                ASSERT_TRUE(wktest::acceptedOutcome(outcome))
                    << label << ": " << damaged << " -> " << outcome << " " << vyqEventErrMsg;
            }
        }
    }
}
