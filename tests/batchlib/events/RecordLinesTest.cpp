// Whole lines of the job records the follower reads: written, read back,
// copied and released.
#include <gtest/gtest.h>

#include <string>

#include "HeapBalance.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/events/eventRec.h"
#include "support/records/EventRecords.h"

using wktest::buildRecord;
using wktest::builtTypes;
using wktest::recordLine;

namespace {

bool copiedType(int type) {
    return isJobEventType_(type) == 1 || type == EVENT_LOAD_INDEX ||
           (type >= EVENT_GRP_ADD && type <= EVENT_GRP_CTRL) || type == EVENT_GRP_STATUS;
}

}  // namespace

TEST(RecordLines, EveryTypeReadsBackIntoTheSameLineAndCopiesOutliveTheirSource) {
    for (int type : builtTypes()) {
        eventRec built = buildRecord(type);
        std::string line = recordLine(built);
        freeLogRec(&built);
        ASSERT_FALSE(line.empty()) << eventTypeName_(type);
        // The readers' work buffer grows to the longest line once; the
        // balance is taken after that.
        eventRec parsed;
        (void)vyq_readeventrecord(line.c_str(), &parsed);
        freeLogRec(&parsed);
        HeapBalance balance;
        ASSERT_EQ(vyq_readeventrecord(line.c_str(), &parsed), 0)
            << line << " -> " << vyqEventErrMsg;
        EXPECT_EQ(recordLine(parsed), line);
        eventRec copy{};
        if (!copiedType(type)) {
            // Records of the cluster's administration, of the execution hosts
            // and of chunks are not copied.
            EXPECT_EQ(copyLogRec(&copy, &parsed), -1) << line;
            freeLogRec(&parsed);
        } else {
            ASSERT_EQ(copyLogRec(&copy, &parsed), 0) << line;
            freeLogRec(&parsed);
            EXPECT_EQ(recordLine(copy), line);
            freeLogRec(&copy);
        }
        if (HeapBalance::available()) {
            EXPECT_EQ(balance.held(), 0) << line;
        }
    }
}
