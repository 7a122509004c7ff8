// The event-log files: which files a time window reads and in what order,
// where the current file's records begin, and what the sequential readers
// pass over.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/events/eventLogFiles.h"
#include "support/TempDir.h"

namespace {

// A record line of a job, told apart by its job id.
std::string requeue(int jobId) {
    return "\"JOB_REQUEUE\" \"10.1\" 1700000400 " + std::to_string(jobId) + " 0 1\n";
}

void write(const std::string& path, const std::string& text) {
    FILE* out = fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr) << path;
    fputs(text.c_str(), out);
    fclose(out);
}

// The job ids a cursor reads, to its end, and the number that ended it.
std::vector<int> readAll(elogCursor* cursor, int* lineCount, int* end) {
    std::vector<int> ids;
    for (int i = 0; i < 100; ++i) {
        eventRec* rec = vyq_getelogrec(cursor, lineCount);
        if (rec == nullptr) {
            *end = vyqerrno;
            break;
        }
        ids.push_back(rec->eventLog.requeueRec.jobId);
    }
    return ids;
}

elogSpan spanOf(const TempDir& dir, int64_t from, int64_t to) {
    elogSpan span{};
    snprintf(span.dir, sizeof span.dir, "%s", dir.path().c_str());
    span.fromTime = from;
    span.toTime = to;
    return span;
}

void release(elogCursor* cursor) {
    if (cursor != nullptr) {
        closeEventLogFile(&cursor->file);
        free(cursor);
    }
}

}  // namespace

TEST(EventLogFiles, AWindowReadsItsRolledFilesOldestFirst) {
    TempDir dir;
    write(dir.file("vyq.events.1"), "#300\n" + requeue(11) + requeue(12));
    write(dir.file("vyq.events.2"), "#200\n" + requeue(21));
    write(dir.file("vyq.events.3"), "#100\n" + requeue(31));
    write(dir.file("vyq.events.4"), "#50\n" + requeue(41));
    write(dir.file("vyq.events"), "#3\n" + requeue(1));
    elogSpan span = spanOf(dir, 150, 250);
    int lines = 0;
    elogCursor* cursor = vyq_openelog(&span, &lines);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->fileNo, 3);
    EXPECT_EQ(cursor->lastFileNo, 1);
    int end = 0;
    EXPECT_EQ(readAll(cursor, &lines, &end), (std::vector<int>{31, 21, 11, 12}));
    EXPECT_EQ(end, 47);
    release(cursor);

    // A window reaching beyond the last roll ends with the current file.
    elogSpan all = spanOf(dir, 0, 1000);
    cursor = vyq_openelog(&all, &lines);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(readAll(cursor, &lines, &end), (std::vector<int>{41, 31, 21, 11, 12, 1}));
    EXPECT_EQ(end, 47);
    release(cursor);
}

TEST(EventLogFiles, ARolledFileWithoutAHeaderEndsTheWalk) {
    TempDir dir;
    write(dir.file("vyq.events.1"), "#300\n" + requeue(11));
    write(dir.file("vyq.events.2"), requeue(21));
    write(dir.file("vyq.events.3"), "#100\n" + requeue(31));
    write(dir.file("vyq.events"), "#3\n" + requeue(1));
    elogSpan span = spanOf(dir, 0, 1000);
    int lines = 0;
    elogCursor* cursor = vyq_openelog(&span, &lines);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->fileNo, 1);
    int end = 0;
    EXPECT_EQ(readAll(cursor, &lines, &end), (std::vector<int>{11, 1}));
    release(cursor);

    // Without rolled files the current file alone is read.
    TempDir only;
    write(only.file("vyq.events"), "#3\n" + requeue(1));
    elogSpan current = spanOf(only, 0, 1000);
    cursor = vyq_openelog(&current, &lines);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->lastFileNo, -1);
    EXPECT_EQ(readAll(cursor, &lines, &end), (std::vector<int>{1}));
    EXPECT_EQ(end, 47);
    release(cursor);
}

TEST(EventLogFiles, TheCurrentFileIsReadFromItsHeaderOffset) {
    TempDir dir;
    // Lines that were moved to a rolled file stay before the offset.
    std::string moved = requeue(90);
    std::string head = "#57\n" + moved.substr(0, 53 - 10) + "\n# moved\n";
    head.resize(57, 'x');
    head[56] = '\n';
    ASSERT_EQ(head.size(), 57u);
    write(dir.file("vyq.events"), head + requeue(1) + "# note\n" + requeue(2));
    elogSpan span = spanOf(dir, 0, 1000);
    int lines = -100;
    elogCursor* cursor = vyq_openelog(&span, &lines);
    ASSERT_NE(cursor, nullptr);
    // The header line and the line ends after it up to the offset.
    int lineEnds = 0;
    for (size_t i = 4; i < 57; ++i) {
        lineEnds += head[i] == '\n' ? 1 : 0;
    }
    EXPECT_EQ(lines, 1 + lineEnds);
    int end = 0;
    EXPECT_EQ(readAll(cursor, &lines, &end), (std::vector<int>{1, 2}));
    // Each record adds one; the comment line between them none.
    EXPECT_EQ(lines, 1 + lineEnds + 3);
    release(cursor);
}

TEST(EventLogFiles, SequentialReadersPassOverCommentsAndTellTheirFailures) {
    TempDir dir;
    std::string path = dir.file("acct");
    write(path, "# first\n" + requeue(5) + "\n# again\n" + requeue(6) + "# last\n");
    FILE* in = fopen(path.c_str(), "r");
    ASSERT_NE(in, nullptr);
    int lines = 0;
    char copy[16];
    eventRec* rec = vyq_geteventrec(in, &lines, copy, sizeof copy);
    ASSERT_NE(rec, nullptr) << vyqEventErrMsg;
    EXPECT_EQ(rec->eventLog.requeueRec.jobId, 5);
    // The copy of the line is cut to the caller's buffer.
    EXPECT_EQ(std::string(copy), requeue(5).substr(0, sizeof copy - 1));
    rec = vyq_geteventrec(in, &lines);
    ASSERT_NE(rec, nullptr) << vyqEventErrMsg;
    EXPECT_EQ(rec->eventLog.requeueRec.jobId, 6);
    EXPECT_EQ(vyq_geteventrec(in, &lines), nullptr);
    EXPECT_EQ(vyqerrno, 47);
    EXPECT_EQ(lines, 3);
    fclose(in);

    // The descriptor reader refuses an empty line by its name.
    std::string empty = dir.file("empty-line");
    write(empty, requeue(7) + "\n" + requeue(8));
    in = fopen(empty.c_str(), "r");
    ASSERT_NE(in, nullptr);
    char* dup = nullptr;
    ASSERT_NE(vyq_geteventrecord(in, &lines, &dup), nullptr) << vyqEventErrMsg;
    EXPECT_EQ(std::string(dup) + "\n", requeue(7));
    EXPECT_EQ(vyq_geteventrecord(in, &lines, &dup), nullptr);
    EXPECT_EQ(vyqerrno, 46);
    EXPECT_STREQ(vyqEventErrMsg, "bad eventName");
    eventRec* next = vyq_geteventrecord(in, &lines, &dup);
    ASSERT_NE(next, nullptr) << vyqEventErrMsg;
    EXPECT_EQ(next->eventLog.requeueRec.jobId, 8);
    free(dup);
    fclose(in);

    // A caller's copy of a record outlives the reader's next call.
    in = fopen(path.c_str(), "r");
    eventRec* own = vyq_geteventrecCopy(in, &lines);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(vyq_geteventrec(in, &lines), nullptr);
    EXPECT_EQ(own->eventLog.requeueRec.jobId, 5);
    freeLogRec(own);
    free(own);
    fclose(in);
}

TEST(EventLogFiles, TheTimeOfAnAccountingFile) {
    TempDir dir;
    std::string records = dir.file("records");
    write(records, "# c\n\"JOB_FINISH\" \"10.1\" 1 bad\n" + requeue(5));
    EXPECT_EQ(vyq_getAcctFileTime(records.c_str()), 1700000400);
    std::string empty = dir.file("empty");
    write(empty, "");
    struct stat info {};
    ASSERT_EQ(stat(empty.c_str(), &info), 0);
    EXPECT_EQ(vyq_getAcctFileTime(empty.c_str()), static_cast<int64_t>(info.st_mtime));
    std::string comments = dir.file("comments");
    write(comments, "# only\n# comments\n");
    EXPECT_EQ(vyq_getAcctFileTime(comments.c_str()), -1);
    EXPECT_EQ(vyq_getAcctFileTime(dir.file("missing").c_str()), -1);
}
