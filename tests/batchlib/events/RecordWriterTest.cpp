// The one-call record writer: which codes it writes, which it passes over
// and which it refuses, and the header it puts before every body.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/events/eventRec.h"
#include "support/TempDir.h"
#include "support/records/EventRecords.h"

namespace {

// What the writer puts into a stream for a record, and its result.
struct Put {
    int result;
    int error;
    std::string text;
};

Put put(const eventRec& rec) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    vyqerrno = -7;
    Put p{vyq_puteventrec(out, &rec), vyqerrno, ""};
    fclose(out);
    p.text.assign(buffer, size);
    free(buffer);
    return p;
}

}  // namespace

TEST(RecordWriter, TheCodeTableDecidesWhatIsWritten) {
    const std::set<int> nothing = {55, 57, 68, 69, 70, 71};
    const std::set<int> refused = {-5, -1, 0, 31, 33, 54, 56, 58, 66, 67, 85, 86, 200};
    const std::set<int> built(wktest::builtTypes().begin(), wktest::builtTypes().end());
    for (int code = -5; code <= 200; ++code) {
        eventRec rec{};
        if (built.count(code) != 0) {
            rec = wktest::buildRecord(code);
        } else {
            strcpy(rec.version, "10.1");
            rec.type = code;
            rec.eventTime = 42;
        }
        Put p = put(rec);
        if (nothing.count(code) != 0) {
            EXPECT_EQ(p.result, 0) << code;
            EXPECT_EQ(p.error, 0) << code;
            EXPECT_EQ(p.text, "") << code;
        } else if (refused.count(code) != 0 || code < 0 || code > 84) {
            EXPECT_EQ(p.result, -1) << code;
            EXPECT_EQ(p.error, 45) << code;
            EXPECT_EQ(p.text, "") << code;
        } else {
            // Every code written has a builder, and its line reads back into
            // a record that writes the same line.
            ASSERT_EQ(built.count(code), 1u) << code;
            ASSERT_EQ(p.result, 0) << code;
            EXPECT_EQ(p.error, 0) << code;
            eventRec again{};
            ASSERT_EQ(vyq_readeventrecord(p.text.c_str(), &again), 0)
                << p.text << " -> " << vyqEventErrMsg;
            EXPECT_EQ(again.type, code);
            EXPECT_EQ(put(again).text, p.text);
            freeLogRec(&again);
        }
        freeLogRec(&rec);
    }
}

TEST(RecordWriter, TheHeaderComesDirectlyBeforeTheBody) {
    eventRec rec = wktest::buildRecord(EVENT_JOB_FINISH);
    rec.eventTime = 42;
    Put p = put(rec);
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.text.rfind("\"JOB_FINISH\" \"10.1\" 42 4242 ", 0), 0u) << p.text;

    // Times are written as their low 32 bits.
    rec.eventTime = 4294967301LL;
    EXPECT_EQ(put(rec).text.rfind("\"JOB_FINISH\" \"10.1\" 5 ", 0), 0u);

    // An empty version is written as it is and refused when read.
    rec.version[0] = '\0';
    Put empty = put(rec);
    EXPECT_EQ(empty.text.rfind("\"JOB_FINISH\" \"\" 5 ", 0), 0u);
    eventRec read{};
    EXPECT_EQ(vyq_readeventrecord(empty.text.c_str(), &read), -1);
    EXPECT_EQ(vyqerrno, 46);
    freeLogRec(&read);
    freeLogRec(&rec);
}

TEST(RecordWriter, AStreamThatCannotBeWrittenFailsAtTheHeader) {
    TempDir dir;
    std::string path = dir.file("log");
    FILE* create = fopen(path.c_str(), "w");
    ASSERT_NE(create, nullptr);
    fclose(create);
    FILE* in = fopen(path.c_str(), "r");
    ASSERT_NE(in, nullptr);
    eventRec rec = wktest::buildRecord(EVENT_JOB_FINISH);
    vyqerrno = 0;
    EXPECT_EQ(vyq_puteventrec(in, &rec), -1);
    EXPECT_EQ(vyqerrno, 54);
    fclose(in);
    freeLogRec(&rec);
    EXPECT_EQ(readFile(path), "");
}

TEST(RecordWriter, AUserlessSignalOrMessageIsRefusedAndANamedOneReadsBack) {
    for (int code : {EVENT_JOB_EXT_MSG, EVENT_JOB_SIGNAL}) {
        SCOPED_TRACE(code);
        eventRec rec = wktest::buildRecord(code);
        char* user = code == EVENT_JOB_EXT_MSG ? rec.eventLog.jobExtMsgRec.userName
                                               : rec.eventLog.jobSignalRec.userName;
        // Its reader takes a name of 1 to 59 characters: the writer refuses
        // the line before any of it is written.
        user[0] = '\0';
        Put none = put(rec);
        EXPECT_EQ(none.result, -1);
        EXPECT_EQ(none.error, 54);
        EXPECT_EQ(none.text, "");

        strcpy(user, "ann");
        Put named = put(rec);
        ASSERT_EQ(named.result, 0);
        eventRec again{};
        ASSERT_EQ(vyq_readeventrecord(named.text.c_str(), &again), 0)
            << named.text << " -> " << vyqEventErrMsg;
        EXPECT_STREQ(code == EVENT_JOB_EXT_MSG ? again.eventLog.jobExtMsgRec.userName
                                               : again.eventLog.jobSignalRec.userName,
                     "ann");
        EXPECT_EQ(put(again).text, named.text);
        freeLogRec(&again);
        freeLogRec(&rec);
    }
}
