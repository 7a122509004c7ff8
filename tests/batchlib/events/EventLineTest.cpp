// The line frame of the batch event log: the header, the type table, the
// version gates, and what the two line readers hand out.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/events/eventRec.h"
#include "batchlib/events/lineReader.h"
#include "support/TempDir.h"

namespace {

bool bodyIsZero(const eventRec& rec) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&rec.eventLog);
    for (size_t i = 0; i < sizeof rec.eventLog; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

std::string header(const std::string& type, const std::string& version, const std::string& time) {
    return "\"" + type + "\" \"" + version + "\" " + time;
}

}  // namespace

TEST(EventLine, HeaderFormsAndLimits) {
    struct Case {
        std::string line;
        int result;
        int error;
        int type;
        const char* errText;
    };
    const std::string name59(59, 'A');
    const std::vector<Case> cases = {
        // A 59-character name passes the header and is then looked up.
        {header(name59, "10.1", "5"), -1, 45, -1, nullptr},
        {header(name59 + "A", "10.1", "5"), -1, 46, 0, ""},
        {header("JOB_RUN_RUSAGE", "12345678901", "5"), 0, 0, EVENT_JOB_RUN_RUSAGE, nullptr},
        {header("JOB_RUN_RUSAGE", "123456789012", "5"), -1, 46, 0, ""},
        {header("JOB_RUN_RUSAGE", "0", "5"), -1, 46, 0, "JOB_RUN_RUSAGE 5"},
        {header("JOB_RUN_RUSAGE", "-1", "5"), -1, 46, 0, "JOB_RUN_RUSAGE 5"},
        {header("JOB_RUN_RUSAGE", "abc", "5"), -1, 46, 0, "JOB_RUN_RUSAGE 5"},
        // Versions that are no finite number are refused the same way.
        {header("JOB_RUN_RUSAGE", "inf", "5"), -1, 46, 0, "JOB_RUN_RUSAGE 5"},
        {header("JOB_RUN_RUSAGE", "1e99", "5"), -1, 46, 0, "JOB_RUN_RUSAGE 5"},
        {header("NO_SUCH_TYPE", "10.1", "5"), -1, 45, -1, "NO_SUCH_TYPE 5"},
        {header("JOB_FINISH ", "10.1", "5"), -1, 45, -1, nullptr},
        {header("job_finish", "10.1", "5"), -1, 45, -1, nullptr},
        {header("JOB_RUN_RUSAGE", "10.1", "abc"), -1, 46, 0, ""},
        // A time that does not fit the line's 32 bits is refused, not wrapped.
        {header("JOB_RUN_RUSAGE", "10.1", "4294967301"), -1, 46, 0, ""},
        {"", -1, 46, 0, ""},
        {"\"JOB_RUN_RUSAGE\"", -1, 46, 0, ""},
        {"\"JOB_RUN_RUSAGE\" ", -1, 46, 0, ""},
        {"\"JOB_RUN_RUSAGE\" \"10.1", -1, 46, 0, ""},
        {"no quote at all", -1, 46, 0, ""},
    };
    for (const Case& c : cases) {
        eventRec rec{};
        vyqerrno = 0;
        EXPECT_EQ(vyq_readeventrecord(c.line.c_str(), &rec), c.result) << c.line;
        EXPECT_EQ(vyqerrno, c.error) << c.line;
        EXPECT_EQ(rec.type, c.type) << c.line;
        if (c.errText != nullptr) {
            EXPECT_STREQ(vyqEventErrMsg, c.errText) << c.line;
        }
    }
}

TEST(EventLine, TypeWithoutReaderReadsAnEmptyBody) {
    for (const char* body : {"", " 1 2 3", " \"x\" 4", " anything at all"}) {
        std::string line = "  lead \"JOB_RUN_RUSAGE\" \"10.1\" -5" + std::string(body);
        eventRec rec{};
        ASSERT_EQ(vyq_readeventrecord(line.c_str(), &rec), 0) << line;
        EXPECT_EQ(rec.type, EVENT_JOB_RUN_RUSAGE);
        EXPECT_EQ(rec.eventTime, -5);
        EXPECT_STREQ(rec.version, "10.1");
        EXPECT_TRUE(bodyIsZero(rec));
        EXPECT_EQ(vyqerrno, 0);
    }
}

TEST(EventLine, NullArgumentsLeaveTheErrorNumber) {
    eventRec rec{};
    vyqerrno = 7;
    EXPECT_EQ(vyq_readeventrecord(nullptr, &rec), -1);
    EXPECT_EQ(vyq_readeventrecord("\"JOB_RUN_RUSAGE\" \"10.1\" 5", nullptr), -1);
    EXPECT_EQ(vyqerrno, 7);
    // The line reader that keeps a record refuses them with an error number.
    EXPECT_EQ(vyq_geteventrecbyline(nullptr, &rec), -1);
    EXPECT_EQ(vyqerrno, 35);
}

TEST(EventLine, CommentLinesAreRefusedByTheKeepingReaderOnly) {
    const char* line = "#\"JOB_RUN_RUSAGE\" \"10.1\" 5";
    eventRec rec{};
    rec.type = 99;
    EXPECT_EQ(vyq_geteventrecbyline(line, &rec), -1);
    EXPECT_EQ(vyqerrno, 46);
    EXPECT_EQ(rec.type, 99);
    EXPECT_EQ(vyq_readeventrecord(line, &rec), 0);
    EXPECT_EQ(rec.type, EVENT_JOB_RUN_RUSAGE);
}

TEST(EventLine, KeepingReaderCopiesOnSuccessAndLeavesTheRecordOnFailure) {
    eventRec rec{};
    ASSERT_EQ(vyq_geteventrecbyline("\"METRIC_LOG\" \"9.13\" 1700000000 x", &rec), 0);
    EXPECT_EQ(rec.type, EVENT_METRIC_LOG);
    EXPECT_EQ(rec.eventTime, 1700000000);
    eventRec before = rec;
    EXPECT_EQ(vyq_geteventrecbyline("\"METRIC_LOG\" \"0\" 1", &rec), -1);
    EXPECT_EQ(vyqerrno, 46);
    EXPECT_EQ(memcmp(&before, &rec, sizeof rec), 0);
}

TEST(EventLine, VersionGatesWithinTheTolerance) {
    struct Case {
        const char* version;
        double threshold;
        bool from;
        bool above;
    };
    const std::vector<Case> cases = {
        // The float of 7.02 lies below the double 7.02, yet equals it.
        {"7.02", 7.02, true, false}, {"6.00001", 6, true, false}, {"6.0001", 6, true, true},
        {"9.1", 9.1, true, false},   {"3.0", 3, true, false},     {"3.1", 3, true, true},
        {"2.2", 3, false, false},    {"10.1", 9.13, true, true},
    };
    for (const Case& c : cases) {
        std::string line = header("JOB_RUN_RUSAGE", c.version, "1");
        eventRec rec{};
        ASSERT_EQ(vyq_readeventrecord(line.c_str(), &rec), 0) << c.version;
        EXPECT_EQ(versionFrom_(c.threshold), c.from) << c.version << " from " << c.threshold;
        EXPECT_EQ(versionAbove_(c.threshold), c.above) << c.version << " above " << c.threshold;
    }
}

TEST(EventLine, VersionIsReadTheSameInAnyLocale) {
    // A locale of our own whose numbers have a decimal comma, for machines
    // that carry none.
    TempDir locales;
    locales.write("comma.src",
                  "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\n"
                  "grouping 3;3\nEND LC_NUMERIC\n");
    std::string make = "localedef -c -i '" + locales.file("comma.src") + "' -f ANSI_X3.4-1968 '" +
                       locales.file("comma") + "' >/dev/null 2>&1";
    if (system(make.c_str()) != -1) {
        setenv("LOCPATH", locales.path().c_str(), 1);
    }
    if (setlocale(LC_NUMERIC, "comma") == nullptr &&
        setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
        unsetenv("LOCPATH");
        GTEST_SKIP() << "no locale with a decimal comma can be had on this machine";
    }
    char comma[8];
    snprintf(comma, sizeof comma, "%.1f", 1.5);
    EXPECT_STREQ(comma, "1,5");
    eventRec rec{};
    ASSERT_EQ(vyq_readeventrecord("\"JOB_RUN_RUSAGE\" \"7.02\" 1", &rec), 0);
    EXPECT_TRUE(versionFrom_(7.02));
    EXPECT_FALSE(versionFrom_(7.03));
    setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
}

TEST(EventLine, FailureTextsStayWithinTheirBuffer) {
    // A type name at its limit and a time at its widest, then a long field
    // name: the text is cut, never written past the buffer.
    std::string line = header(std::string(59, 'Q'), "10.1", "-2147483648");
    eventRec rec{};
    (void)vyq_readeventrecord(line.c_str(), &rec);
    std::string longName(3000, 'n');
    EVENT_ERR_("%s offset[%d:1]: %s", 1, longName.c_str());
    EXPECT_EQ(strlen(vyqEventErrMsg), sizeof vyqEventErrMsg - 1);
    EXPECT_EQ(strncmp(vyqEventErrMsg, std::string(59, 'Q').c_str(), 59), 0);
}

TEST(EventTypes, NamesCodesAndJobEventFlags) {
    struct Case {
        const char* name;
        int code;
        int flag;
    };
    const std::vector<Case> cases = {
        {"JOB_FINISH", 10, 1},
        {"LOAD_INDEX", 11, 0},
        {"MIG", 13, 1},
        {"JOB_CHUNK", 49, 0},
        {"VQH_ASYNC_JOB_STATUS_REQ", 80, 0},
        {"VQH_ASYNC_JOB_STATUS_REPLY", 81, 0},
        {"VQH_JOB_START_ACCEPT", 82, 0},
        {"JOB_FINISH2", 68, 1},
        {"JOB_STARTLIMIT", 69, 1},
        {"JOB_STATUS2", 70, 1},
        {"JOB_PENDING_REASONS", 71, 1},
        {"JOB_DATA_STAGE", 84, 1},
        {"job_finish", -1, 0},
        {"JOB_FINISH ", -1, 0},
        {"", -1, 0},
    };
    for (const Case& c : cases) {
        int flag = 7;
        vyqerrno = 0;
        EXPECT_EQ(eventTypeCode_(c.name, &flag), c.code) << c.name;
        EXPECT_EQ(flag, c.flag) << c.name;
        EXPECT_EQ(vyqerrno, c.code < 0 ? 45 : 0) << c.name;
    }
    for (int code : {-1, 0, 31, 33, 54, 56, 57, 66, 67, 85, 1000}) {
        EXPECT_EQ(isJobEventType_(code), 0) << code;
        EXPECT_EQ(eventTypeName_(code), nullptr) << code;
    }
    int named = 0;
    for (int code = 0; code <= 84; ++code) {
        const char* name = eventTypeName_(code);
        if (name != nullptr) {
            ++named;
            int flag = -1;
            EXPECT_EQ(eventTypeCode_(name, &flag), code) << name;
            EXPECT_EQ(flag, isJobEventType_(code)) << name;
        }
    }
    EXPECT_EQ(named, 77);
}

TEST(EventTypes, DispatchOfATypeWithoutReaderKeepsTheErrorNumber) {
    for (int type : std::vector<int>{31, 200, EVENT_JOB_RUN_RUSAGE}) {
        eventRec rec{};
        rec.type = type;
        vyqerrno = 12;
        readEventRecord(" 1 2 3", &rec);
        EXPECT_EQ(vyqerrno, 12) << type;
        EXPECT_TRUE(bodyIsZero(rec)) << type;
    }
    // An error number left from an earlier call does not fail a good line.
    for (const char* line :
         {"\"JOB_REQUEUE\" \"10.1\" 5 4242 3 1", "\"JOB_RUN_RUSAGE\" \"10.1\" 5"}) {
        eventRec rec{};
        vyqerrno = 46;
        EXPECT_EQ(vyq_readeventrecord(line, &rec), 0) << line;
        vyqerrno = 46;
        EXPECT_EQ(vyq_geteventrecbyline(line, &rec), 0) << line;
    }
}
