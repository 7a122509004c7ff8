// The text of a job's fan-out record in the event log: what the writer makes
// of a record, what the reader makes of a body, and the whole line through
// the event-record reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "GoldenRead.h"
#include "batchlib/comm/hostRecords.h"
#include "batchlib/events/fanoutHosts.h"

namespace {

// The values of one taskAffSpec without its CPU count, which Record takes from the size of the
// vector so that the two cannot disagree.
struct Task {
    int memPolicy;
    int numaNode;
    int threadUnits;
    int threadsPerUnit;
    std::vector<uint16_t> cpus;
};

// A record built from plain values; freed with the library's own routine.
class Record {
  public:
    // Builds the whole record on the C heap, as the library's routine releases it later. Empty
    // lists keep a count of 0 and a null pointer, the same shape the reader produces, which
    // expectSame relies on. A null host leaves hostName null for the test of refused records.
    Record(int64_t jobId, const char* host, std::vector<Task> tasks = {},
           std::vector<std::pair<std::string, std::string>> pairs = {}) {
        m_rec.jobId = jobId;
        m_rec.fanoutLong = 7;
        m_rec.fanoutInt1 = 1;
        m_rec.fanoutInt2 = 2;
        m_rec.fanoutInt3 = 3;
        auto* spec = static_cast<fanoutHostSpec*>(calloc(1, sizeof(fanoutHostSpec)));
        spec->hostName = host != nullptr ? strdup(host) : nullptr;
        spec->numTaskAffSpecs = static_cast<int>(tasks.size());
        if (!tasks.empty()) {
            spec->taskAffSpecs =
                static_cast<taskAffSpec*>(calloc(tasks.size(), sizeof(taskAffSpec)));
        }
        for (size_t i = 0; i < tasks.size(); ++i) {
            taskAffSpec& t = spec->taskAffSpecs[i];
            t = {tasks[i].memPolicy,
                 tasks[i].numaNode,
                 tasks[i].threadUnits,
                 tasks[i].threadsPerUnit,
                 static_cast<int>(tasks[i].cpus.size()),
                 nullptr};
            if (!tasks[i].cpus.empty()) {
                t.cpus = static_cast<uint16_t*>(calloc(tasks[i].cpus.size(), sizeof(uint16_t)));
                memcpy(t.cpus, tasks[i].cpus.data(), tasks[i].cpus.size() * sizeof(uint16_t));
            }
        }
        spec->numKeyVals = static_cast<int>(pairs.size());
        if (!pairs.empty()) {
            spec->keyVals = static_cast<keyVal*>(calloc(pairs.size(), sizeof(keyVal)));
        }
        for (size_t i = 0; i < pairs.size(); ++i) {
            spec->keyVals[i] = {strdup(pairs[i].first.c_str()), strdup(pairs[i].second.c_str())};
        }
        m_rec.hostSpec = spec;
    }
    ~Record() { freeFanoutEventSpec(&m_rec); }
    // The record owns its hostSpec, and a copy would release the same memory a second time.
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    jobFanoutInfoRec& rec() { return m_rec; }

  private:
    jobFanoutInfoRec m_rec{};
};

// What the writer makes of a record; "<failed>" when it refuses.
std::string written(jobFanoutInfoRec& rec) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    // One shared variable tells the routine its direction: 1 writes the record to a FILE, 0 reads
    // it from a text. The first argument has to fit it, so it is set right before the call.
    fileHandleType = 1;
    int result = handleFanoutFileStream(out, &rec);
    // The text and size of a memory stream are settled only once it is flushed or closed, so they
    // are not used before this. The buffer then has to be freed, also after a refused record.
    fclose(out);
    std::string line = result == 0 ? std::string(text, size) : "<failed>";
    free(text);
    return line;
}

// A record read from a body, released at the end.
class ReadBack {
  public:
    explicit ReadBack(const std::string& body) {
        fileHandleType = 0;
        // The routine takes one untyped kind of first argument for both directions, so the const
        // of the body has to be cast away here.
        m_result = handleFanoutFileStream(const_cast<char*>(body.c_str()), &m_rec);
    }
    // Runs after a failed read too, when hostSpec is null.
    ~ReadBack() { freeFanoutEventSpec(&m_rec); }
    ReadBack(const ReadBack&) = delete;
    ReadBack& operator=(const ReadBack&) = delete;
    int result() const { return m_result; }
    const jobFanoutInfoRec& rec() const { return m_rec; }
    // Valid only after a result of 0, because a failed read leaves no hostSpec to refer to.
    const fanoutHostSpec& host() const { return *m_rec.hostSpec; }

  private:
    jobFanoutInfoRec m_rec{};
    int m_result = -1;
};

// Compares two records by their contents. An ASSERT in here leaves this function only, and the
// calling test goes on.
void expectSame(const jobFanoutInfoRec& a, const jobFanoutInfoRec& b, const std::string& label) {
    EXPECT_EQ(a.jobId, b.jobId) << label;
    EXPECT_EQ(a.fanoutLong, b.fanoutLong) << label;
    EXPECT_EQ(a.fanoutInt1, b.fanoutInt1) << label;
    EXPECT_EQ(a.fanoutInt2, b.fanoutInt2) << label;
    EXPECT_EQ(a.fanoutInt3, b.fanoutInt3) << label;
    ASSERT_NE(a.hostSpec, nullptr) << label;
    ASSERT_NE(b.hostSpec, nullptr) << label;
    const fanoutHostSpec& x = *a.hostSpec;
    const fanoutHostSpec& y = *b.hostSpec;
    EXPECT_STREQ(x.hostName, y.hostName) << label;
    // The counts must match before the loops start, since they index both arrays by the count of
    // the first record.
    ASSERT_EQ(x.numTaskAffSpecs, y.numTaskAffSpecs) << label;
    // Compares whether each side has an array, not the addresses, which differ in any case.
    EXPECT_EQ(x.taskAffSpecs == nullptr, y.taskAffSpecs == nullptr) << label;
    for (int i = 0; i < x.numTaskAffSpecs; ++i) {
        const taskAffSpec& s = x.taskAffSpecs[i];
        const taskAffSpec& t = y.taskAffSpecs[i];
        EXPECT_EQ(s.memPolicy, t.memPolicy) << label;
        EXPECT_EQ(s.numaNode, t.numaNode) << label;
        EXPECT_EQ(s.threadUnits, t.threadUnits) << label;
        EXPECT_EQ(s.threadsPerUnit, t.threadsPerUnit) << label;
        ASSERT_EQ(s.numCpus, t.numCpus) << label;
        EXPECT_EQ(s.cpus == nullptr, t.cpus == nullptr) << label;
        for (int c = 0; c < s.numCpus; ++c) {
            EXPECT_EQ(s.cpus[c], t.cpus[c]) << label;
        }
    }
    ASSERT_EQ(x.numKeyVals, y.numKeyVals) << label;
    EXPECT_EQ(x.keyVals == nullptr, y.keyVals == nullptr) << label;
    for (int i = 0; i < x.numKeyVals; ++i) {
        EXPECT_STREQ(x.keyVals[i].key, y.keyVals[i].key) << label;
        EXPECT_STREQ(x.keyVals[i].value, y.keyVals[i].value) << label;
    }
}

}  // namespace

TEST(FanoutText, RecordsAreWrittenAsNumbersAndCountedStringsAndReadBackEqual) {
    // The low half of the job id holds 123 and the high half 5; the text shows them as the two
    // numbers "123 5".
    const int64_t job123at5 = (int64_t{5} << 32) | 123;
    struct Case {
        const char* label;
        int64_t jobId;
        const char* host;
        std::vector<Task> tasks;
        std::vector<std::pair<std::string, std::string>> pairs;
        const char* text;
    };
    // A body starts with the two parts of the job id, the long and the three ints. A string is its
    // length and then its quoted text, so the quote inside the 6 characters of a "b c needs no
    // escape, and an empty string is a bare 0. Each task gives four numbers, a CPU count and the
    // CPUs: 1 3 2 2 3 0 1 65535 is a task with three. The job id -1 is written as -1 0, not with a
    // high half of -1.
    const std::vector<Case> cases = {
        {"no tasks or pairs", job123at5, "hA", {}, {}, " 123 5 7 1 2 3 2 \"hA\" 0 0 "},
        {"job id -1", -1, "hA", {}, {}, " -1 0 7 1 2 3 2 \"hA\" 0 0 "},
        {"empty host name", job123at5, "", {}, {}, " 123 5 7 1 2 3 0 0 0 "},
        {"host with quote and blank",
         job123at5,
         "a \"b c",
         {},
         {},
         " 123 5 7 1 2 3 6 \"a \"b c\" 0 0 "},
        {"tasks and pairs",
         job123at5,
         "hA",
         {{1, 3, 2, 2, {0, 1, 65535}}, {0, 0, 1, 1, {}}},
         {{"NGPUS_NEW_TASK_LIST", "0 1"}, {"k", ""}},
         " 123 5 7 1 2 3 2 \"hA\" 2 1 3 2 2 3 0 1 65535 0 0 1 1 0 2 19 \"NGPUS_NEW_TASK_LIST\" "
         "3 \"0 1\" 1 \"k\" 0 "},
    };
    for (const Case& c : cases) {
        Record record(c.jobId, c.host, c.tasks, c.pairs);
        std::string text = written(record.rec());
        EXPECT_EQ(text, c.text) << c.label;
        ReadBack back(text);
        ASSERT_EQ(back.result(), 0) << c.label;
        expectSame(back.rec(), record.rec(), c.label);
        // An empty string reads as a text of the record's own, never null.
        ASSERT_NE(back.host().hostName, nullptr) << c.label;
    }
}

TEST(FanoutText, ACountOrLengthTheLineCannotHoldFailsTheRecord) {
    struct Case {
        const char* label;
        const char* body;
    };
    // The first six numbers are the record's plain values and are sound wherever they appear; each
    // body then breaks at one count, one length or its end. A count is held against what is left
    // of the line: 2000000000 tasks cannot stand in the few characters after it, so the read
    // fails.
    const Case cases[] = {
        {"negative task count", " 1 0 0 0 0 0 2 \"hA\" -1 0 "},
        {"negative CPU count", " 1 0 0 0 0 0 2 \"hA\" 1 0 0 1 1 -2 0 "},
        {"negative pair count", " 1 0 0 0 0 0 2 \"hA\" 0 -1 "},
        {"negative string length", " 1 0 0 0 0 0 -2 \"hA\" 0 0 "},
        {"task count past the line", " 1 0 0 0 0 0 2 \"hA\" 2000000000 0 "},
        {"CPU count past the line", " 1 0 0 0 0 0 2 \"hA\" 1 0 0 1 1 900000 0 "},
        {"pair count past the line", " 1 0 0 0 0 0 2 \"hA\" 0 100000 "},
        {"string length past the line", " 1 0 0 0 0 0 40 \"hA\" 0 0 "},
        {"key length past the line", " 1 0 0 0 0 0 2 \"hA\" 0 1 99 \"k\" 0 "},
        {"line ends early", " 1 0 0 0 0 0 2 \"hA\" 1 0 0 "},
        {"empty body", ""},
    };
    for (const Case& c : cases) {
        ReadBack back(c.body);
        EXPECT_EQ(back.result(), -1) << c.label;
        // Also holds where the host name or a task was read before the failure: no half-built host
        // is left in the record.
        EXPECT_EQ(back.rec().hostSpec, nullptr) << c.label;
    }
}

TEST(FanoutText, TheWriterRefusesARecordWithoutItsTexts) {
    Record noHost(1, nullptr);
    EXPECT_EQ(written(noHost.rec()), "<failed>");
    Record noValue(1, "hA", {}, {{"k", "v"}});
    // Freed before it is set to null, so the text does not leak. The record's destructor later
    // meets a pair with a key and no value.
    free(noValue.rec().hostSpec->keyVals[0].value);
    noValue.rec().hostSpec->keyVals[0].value = nullptr;
    EXPECT_EQ(written(noValue.rec()), "<failed>");
    // This one has no hostSpec at all, which the writer refuses as well; it owns nothing and needs
    // no release.
    jobFanoutInfoRec empty{};
    EXPECT_EQ(written(empty), "<failed>");
}

TEST(FanoutText, TheEventLineReadsIntoTheRecordAndIsWrittenAgain) {
    wktest::Read read(wktest::line("JOB_FANOUT_INFO/10.1"));
    ASSERT_EQ(read.result(), 0) << vyqEventErrMsg;
    const jobFanoutInfoRec& r = read.log().jobFanoutInfoRec;
    EXPECT_EQ(r.jobId, (int64_t{5} << 32) | 1234);
    EXPECT_EQ(r.fanoutLong, -1);
    ASSERT_NE(r.hostSpec, nullptr);
    EXPECT_STREQ(r.hostSpec->hostName, "hostA");
    ASSERT_EQ(r.hostSpec->numTaskAffSpecs, 2);
    EXPECT_EQ(r.hostSpec->taskAffSpecs[0].cpus[1], 65535);
    EXPECT_EQ(r.hostSpec->taskAffSpecs[1].cpus, nullptr);
    ASSERT_EQ(r.hostSpec->numKeyVals, 1);
    // The quotes inside the value survive because its length of 11 characters, not the next quote,
    // marks its end.
    EXPECT_STREQ(r.hostSpec->keyVals[0].value, "value \"q\" x");
    EXPECT_EQ(wktest::recordLine(read.rec()), wktest::line("JOB_FANOUT_INFO/10.1"));

    // A body that does not read is the reader's error 54 and leaves nothing.
    wktest::Read bad("\"JOB_FANOUT_INFO\" \"10.1\" 1700001010 1234 5 -1 1 2 3 5 \"hostA\" -2 0");
    // The task count of -2 breaks the body. The number is 54, where a bad field in the other
    // record types tested here gives 46.
    EXPECT_EQ(bad.result(), -1);
    EXPECT_EQ(bad.error(), 54);
    EXPECT_EQ(bad.log().jobFanoutInfoRec.hostSpec, nullptr);
}

TEST(FanoutText, ReadersInTwoThreadsKeepTheirOwnPosition) {
    // The two bodies differ in each number the threads check: thread 0 expects job 11 with 1 in
    // the high half, one task and one pair, thread 1 expects 22 with 2, two tasks and no pair. A
    // position shared between the threads would mix them up.
    const std::string bodies[2] = {
        " 11 1 7 1 2 3 2 \"hA\" 1 1 3 2 2 3 0 1 2 1 1 \"k\" 1 \"v\" ",
        " 22 2 8 4 5 6 9 \"host-long\" 2 0 0 1 1 1 9 2 1 1 1 1 8 0 ",
    };
    int failures[2] = {0, 0};
    auto reader = [&](int which) {
        for (int round = 0; round < 2000; ++round) {
            jobFanoutInfoRec rec{};
            // Both threads read: the direction they share stays 0.
            if (handleFanoutFileStream(const_cast<char*>(bodies[which].c_str()), &rec) != 0 ||
                rec.jobId != ((int64_t{which + 1} << 32) | (11 * (which + 1))) ||
                rec.hostSpec->numTaskAffSpecs != which + 1 ||
                rec.hostSpec->numKeyVals != 1 - which) {
                // Each thread counts in its own element, and the totals are read after both joins,
                // so no lock is needed.
                ++failures[which];
            }
            freeFanoutEventSpec(&rec);
        }
    };
    // Set before the threads start. A call of written() while they run would switch the direction
    // to 1 under both of them.
    fileHandleType = 0;
    std::thread first(reader, 0);
    std::thread second(reader, 1);
    first.join();
    second.join();
    EXPECT_EQ(failures[0], 0);
    EXPECT_EQ(failures[1], 0);
}
