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

    // A version its reader refuses (empty, or no positive number) is refused
    // before anything is written.
    strcpy(rec.version, "10.1");
    const std::string good = put(rec).text;
    for (const char* bad : {"", "x", "0"}) {
        strcpy(rec.version, bad);
        Put refused = put(rec);
        EXPECT_EQ(refused.result, -1) << bad;
        EXPECT_EQ(refused.error, 46) << bad;
        EXPECT_EQ(refused.text, "") << bad;
        std::string line = good;
        line.replace(line.find("\"10.1\""), 6, "\"" + std::string(bad) + "\"");
        eventRec read{};
        EXPECT_EQ(vyq_readeventrecord(line.c_str(), &read), -1) << line;
        freeLogRec(&read);
    }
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

// A fixed text field of a record, as a test reaches it.
struct Field {
    char* text;
    size_t room;
};

template <size_t N>
Field field(char (&text)[N]) {
    return {text, N};
}

// The fixed fields whose reader takes 1 to room - 1 characters only.
struct RequiredCase {
    int code;
    const char* name;
    Field (*reach)(eventRec&);
};

const RequiredCase kRequired[] = {
    {EVENT_JOB_NEW, "userName", [](eventRec& r) { return field(r.eventLog.jobNewRec.userName); }},
    {EVENT_JOB_NEW, "queue", [](eventRec& r) { return field(r.eventLog.jobNewRec.queue); }},
    {EVENT_JOB_NEW, "fromHost", [](eventRec& r) { return field(r.eventLog.jobNewRec.fromHost); }},
    {EVENT_JOB_MODIFY, "userName",
     [](eventRec& r) { return field(r.eventLog.jobNewRec.userName); }},
    {EVENT_JOB_FINISH, "userName",
     [](eventRec& r) { return field(r.eventLog.jobFinishRec.userName); }},
    {EVENT_JOB_FINISH, "queue", [](eventRec& r) { return field(r.eventLog.jobFinishRec.queue); }},
    {EVENT_JOB_FINISH, "fromHost",
     [](eventRec& r) { return field(r.eventLog.jobFinishRec.fromHost); }},
    {EVENT_TASK_FINISH, "userName",
     [](eventRec& r) { return field(r.eventLog.taskFinishRec.jobFinish.userName); }},
    {EVENT_TASK_FINISH, "fromHost",
     [](eventRec& r) { return field(r.eventLog.taskFinishRec.jobFinish.fromHost); }},
    {EVENT_JOB_SWITCH, "queue", [](eventRec& r) { return field(r.eventLog.jobSwitchRec.queue); }},
    {EVENT_JOB_SWITCH, "userName",
     [](eventRec& r) { return field(r.eventLog.jobSwitchRec.userName); }},
    {EVENT_JOB_SWITCH2, "queue", [](eventRec& r) { return field(r.eventLog.jobSwitch2Rec.queue); }},
    {EVENT_JOB_SWITCH2, "userName",
     [](eventRec& r) { return field(r.eventLog.jobSwitch2Rec.userName); }},
    {EVENT_JOB_MOVE, "userName", [](eventRec& r) { return field(r.eventLog.jobMoveRec.userName); }},
    {EVENT_QUEUE_CTRL, "queue", [](eventRec& r) { return field(r.eventLog.queueCtrlRec.queue); }},
    {EVENT_QUEUE_CTRL, "userName",
     [](eventRec& r) { return field(r.eventLog.queueCtrlRec.userName); }},
    {EVENT_HOST_CTRL, "userName",
     [](eventRec& r) { return field(r.eventLog.hostCtrlRec.userName); }},
    {EVENT_HGHOST_CTRL, "userName",
     [](eventRec& r) { return field(r.eventLog.eventHghostCtrlRec.userName); }},
    {EVENT_CPUPROFILE_STATUS, "servicePartition",
     [](eventRec& r) { return field(r.eventLog.cpuprofileStatusRec.servicePartition); }},
    {EVENT_MIG, "userName", [](eventRec& r) { return field(r.eventLog.migRec.userName); }},
    {EVENT_JOB_OCCUPY_REQ, "userName",
     [](eventRec& r) { return field(r.eventLog.jobOccupyReqRec.userName); }},
    {EVENT_JOB_VACATED, "userName",
     [](eventRec& r) { return field(r.eventLog.jobVacatedRec.userName); }},
    {EVENT_GRP_ADD, "userName", [](eventRec& r) { return field(r.eventLog.grpAddRec.userName); }},
    {EVENT_GRP_MOD, "userName", [](eventRec& r) { return field(r.eventLog.grpModRec.userName); }},
    {EVENT_GRP_CTRL, "userName", [](eventRec& r) { return field(r.eventLog.grpCtrlRec.userName); }},
    {EVENT_JOB_FORCE, "userName",
     [](eventRec& r) { return field(r.eventLog.jobForceRec.userName); }},
    {EVENT_JOB_RESIZE, "userName",
     [](eventRec& r) { return field(r.eventLog.jobResizeRec.userName); }},
    {EVENT_JOB_SIGNAL, "userName",
     [](eventRec& r) { return field(r.eventLog.jobSignalRec.userName); }},
    {EVENT_JOB_EXT_MSG, "userName",
     [](eventRec& r) { return field(r.eventLog.jobExtMsgRec.userName); }},
};

TEST(RecordWriter, ARequiredFieldLeftEmptyIsRefusedAndAFilledOneReadsBack) {
    for (const RequiredCase& c : kRequired) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.name);
        eventRec rec = wktest::buildRecord(c.code);
        Field f = c.reach(rec);

        // The reader refuses the line with this field empty: the row is real.
        strcpy(f.text, "Zq9");
        Put marked = put(rec);
        ASSERT_EQ(marked.result, 0);
        std::string emptied = marked.text;
        size_t at = emptied.find("\"Zq9\"");
        ASSERT_NE(at, std::string::npos) << emptied;
        emptied.replace(at, 5, "\"\"");
        eventRec refused{};
        EXPECT_EQ(vyq_readeventrecord(emptied.c_str(), &refused), -1) << emptied;
        freeLogRec(&refused);

        // So the writer refuses it before any of the line is written, and
        // refuses a field without its end inside the room as well.
        f.text[0] = '\0';
        Put none = put(rec);
        EXPECT_EQ(none.result, -1);
        EXPECT_EQ(none.error, 46);
        EXPECT_EQ(none.text, "");
        memset(f.text, 'a', f.room);
        Put full = put(rec);
        EXPECT_EQ(full.result, -1);
        EXPECT_EQ(full.text, "");

        // The longest the reader takes is written and reads back equal.
        memset(f.text, 'a', f.room - 1);
        f.text[f.room - 1] = '\0';
        Put longest = put(rec);
        ASSERT_EQ(longest.result, 0);
        eventRec again{};
        ASSERT_EQ(vyq_readeventrecord(longest.text.c_str(), &again), 0)
            << longest.text << " -> " << vyqEventErrMsg;
        EXPECT_STREQ(c.reach(again).text, f.text);
        EXPECT_EQ(put(again).text, longest.text);
        freeLogRec(&again);
        freeLogRec(&rec);
    }
}

TEST(RecordWriter, AForcedStartsOptionsAreWrittenUpToTheirReadersBound) {
    for (size_t length : {size_t{512}, size_t{513}}) {
        SCOPED_TRACE(length);
        eventRec rec = wktest::buildRecord(EVENT_JOB_FORCE);
        free(rec.eventLog.jobForceRec.optText42);
        rec.eventLog.jobForceRec.optText42 = strdup(std::string(length, 'o').c_str());
        Put p = put(rec);
        if (length == 512) {
            ASSERT_EQ(p.result, 0);
            eventRec again{};
            ASSERT_EQ(vyq_readeventrecord(p.text.c_str(), &again), 0) << vyqEventErrMsg;
            EXPECT_EQ(strlen(again.eventLog.jobForceRec.optText42), 512u);
            freeLogRec(&again);
        } else {
            EXPECT_EQ(p.result, -1);
            EXPECT_EQ(p.error, 46);
            EXPECT_EQ(p.text, "");
        }
        freeLogRec(&rec);
    }
}
