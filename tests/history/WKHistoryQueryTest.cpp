// History queries over the fixture history directory (tests/fixtures/history):
// the query language, what each condition selects, the time windows and the
// files a window opens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HistoryTestSupport.h"
#include "common/WKException.h"
#include "flow/WKVariableMgr.h"
#include "history/WKHistoryFilter.h"
#include "security/WKUser.h"
#include "support/LogCapture.h"

using historytest::CollectingCursor;
using historytest::HistoryWork;

namespace {

class HistoryQuery : public ::testing::Test {
  protected:
    void SetUp() override { m_work.copyFixture(); }
    // A test that made the variable manager takes it away with its work
    // directory: the next test's manager is its own, in its own directory.
    void TearDown() override { WKVariableMgr::cleanup(); }

    std::vector<std::string> run(const std::string& query) {
        CollectingCursor cursor;
        m_work.log().getHistory(WKUser("root"), query, cursor, false);
        return cursor.seen();
    }

    HistoryWork m_work;
};

using Seen = std::vector<std::string>;

}  // namespace

TEST_F(HistoryQuery, ConditionsSelectByKeyOwnerAndOperator) {
    const struct {
        const char* query;
        Seen expected;
    } cases[] = {
        // The line that is no record, between two records of file 1, is skipped.
        {"SELECT * FROM JOB WHERE JOBNAME=load",
         {"Submitted 12:alice:daily:load%3", "Done 12:alice:daily:load%3"}},
        {"SELECT * FROM FLOW, JOB WHERE FLOWINSTANCEID = 12",
         {"Started 12:alice:daily", "Submitted 12:alice:daily:load%3", "Started 12:alice:two words",
          "Finished 12:alice:daily", "Done 12:alice:daily:load%3"}},
        // Who acted and whose object it was are two conditions.
        {"SELECT * FROM JOB WHERE OPERATOR = bob AND USERNAME = alice",
         {"Submitted 12:alice:daily:load%3", "Done 12:alice:daily:load%3"}},
        {"SELECT * FROM JOB WHERE OPERATOR = alice", {}},
        {"SELECT * FROM CALENDAR WHERE USERNAME = Sys", {"Created weekdays@Sys"}},
        {"SELECT * FROM JOB WHERE USERNAME = carol", {"Done 120:carol:d:loader"}},
        {"select * from daemon", {"Startup daemon"}},
        {"SELECT * FROM JOB WHERE FLOWNAME = daily",
         {"Submitted 12:alice:daily:load%3", "Done 12:alice:daily:load%3"}},
        {"SELECT * FROM FLOW WHERE FLOWNAME = \"two words\"", {"Started 12:alice:two words"}},
        {"SELECT * FROM CALENDAR WHERE CALENDARNAME = weekdays@Sys", {"Created weekdays@Sys"}},
        // A domain in USERNAME is dropped; "all" is everyone.
        {"SELECT * FROM FLOW WHERE USERNAME = EXAMPLE\\alice",
         {"Started 12:alice:daily", "Started 12:alice:two words", "Finished 12:alice:daily"}},
        {"SELECT * FROM DAEMON, CALENDAR WHERE USERNAME = all",
         {"Startup daemon", "Created weekdays@Sys"}},
        // An alarm condition is accepted and restricts nothing.
        {"SELECT * FROM CALENDAR WHERE ALARM = x", {"Created weekdays@Sys"}},
        {"SELECT * FROM", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.query), c.expected) << c.query;
    }
}

TEST_F(HistoryQuery, TimeWindowsLimitTheRecordsAndTheFilesOpened) {
    // The fixture's files begin on 14, 15 and 16 November 2023 at 22:13:20 UTC.
    const struct {
        const char* window;
        Seen expected;
    } cases[] = {
        {"DATE >= 2023/11/15/22:14",
         {"Created weekdays@Sys", "Started 12:alice:two words", "Finished 12:alice:daily",
          "Done 12:alice:daily:load%3"}},
        {"DATE < 2023/11/15/22:14",
         {"Startup daemon", "Started 12:alice:daily", "Submitted 12:alice:daily:load%3",
          "Done 120:carol:d:loader"}},
        {"DATE BETWEEN 2023/11/14/22:14 AND 2023/11/14/22:15", {"Started 12:alice:daily"}},
        {"DATE IS 2023/11/16", {"Finished 12:alice:daily", "Done 12:alice:daily:load%3"}},
        {"DATE IS 2023/11/14/22:14,2023/11/14/22:15", {"Started 12:alice:daily"}},
        // Ends before the first record of the first file.
        {"DATE < 2023/11/14/22:00", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(std::string("SELECT * FROM DAEMON,CALENDAR,FLOW,JOB WHERE ") + c.window),
                  c.expected)
            << c.window;
    }
}

TEST_F(HistoryQuery, AWindowAfterTheNewestFilesFirstRecordOpensThatFileOnly) {
    LogCapture log;
    EXPECT_EQ(run("SELECT * FROM JOB WHERE DATE >= 2023/11/16/22:14"),
              Seen({"Done 12:alice:daily:load%3"}));
    EXPECT_EQ(log.count("WKHistoryLog::_queryLogFile(): entered"), 1);
    // Without a window every file is read, from the lowest number on.
    EXPECT_EQ(run("SELECT * FROM JOB").size(), 3U);
    EXPECT_EQ(log.count("WKHistoryLog::_queryLogFile(): entered"), 4);
}

TEST_F(HistoryQuery, AUserNamedThroughAVariableIsResolvedFirst) {
    WKVariableMgr::init();
    ASSERT_TRUE(
        WKVariableMgr::getVariableMgr()->addAndStoreVariables("", "owner=carol", WKUser("root")));
    EXPECT_EQ(run("SELECT * FROM JOB WHERE USERNAME = #{owner}"),
              Seen({"Done 120:carol:d:loader"}));
    // Unresolved, the reference is compared as written and matches nobody.
    EXPECT_EQ(run("SELECT * FROM JOB WHERE USERNAME = #{nobody}"), Seen());
}

TEST_F(HistoryQuery, TheCursorEndsTheQuery) {
    CollectingCursor cursor(2);
    m_work.log().getHistory(WKUser("root"), "SELECT * FROM FLOW,JOB", cursor, false);
    EXPECT_EQ(cursor.seen(), Seen({"Started 12:alice:daily", "Submitted 12:alice:daily:load%3"}));
}

TEST_F(HistoryQuery, MalformedQueriesAreRefusedWithTheirNumberAndText) {
    LogCapture log;
    const struct {
        const char* query;
        int error;
        const char* logged;
    } cases[] = {
        {"SELECT * FROM JOB WHERE", 12001, "Ill-formed SQL query: unexpected end"},
        {"SELECT * FROM JOB WHERE USERNAME = a AND", 12001, "Ill-formed SQL query: unexpected end"},
        {"SELECT * FROM JOB WHERE USERNAME =", 12001, "Ill-formed SQL query: unexpected end"},
        {"SELECT ALL FROM JOB", 12002, "Ill-formed SQL query: keyword mismatch *"},
        {"SELECT * FROM JOB WHERE DATE BETWEEN 2012/3/1 OR 2012/3/2", 12002,
         "Ill-formed SQL query: keyword mismatch AND"},
        {"SELECT * FROM WHERE USERNAME = x", 12003, "Ill-formed SQL query: FROM clause empty"},
        {"SELECT * FROM TASK", 12004, "Ill-formed SQL query: illegal category TASK"},
        {"SELECT * FROM JOB WHERE colour = red", 12005,
         "Ill-formed SQL query: illegal attribute COLOUR"},
        {"SELECT * FROM JOB WHERE USERNAME = a AND USERNAME = b", 12006,
         "Ill-formed SQL query: duplicate attribute specified: USERNAME"},
        {"SELECT * FROM JOB WHERE USERNAME = a OR JOBNAME = b", 12007,
         "Ill-formed SQL query: AND not found"},
        {"SELECT * FROM JOB WHERE USERNAME a", 12008, "Ill-formed SQL query: = not found"},
        {"SELECT * FROM JOB WHERE USERNAME < a", 12008, "Ill-formed SQL query: = not found"},
        {"SELECT * FROM JOB WHERE DATE = 2012/3/1/0:0", 12009,
         "Ill-formed SQL query: illegal date specification"},
        {"SELECT * FROM JOB WHERE DATE IS 1990/3/1", 12010,
         "Ill-formed SQL query: illegal date format 1990/3/1"},
        {"SELECT * FROM JOB WHERE DATE BETWEEN 2012/3/2 AND 2012/3/1", 12010,
         "Ill-formed SQL query: illegal date format 2012/3/2,2012/3/1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        int error = 0;
        try {
            CollectingCursor cursor;
            m_work.log().getHistory(WKUser("root"), c.query, cursor, false);
        } catch (const WKHistoryException& e) {
            error = e.getCode();
        }
        EXPECT_EQ(error, c.error);
        EXPECT_GE(log.count(std::string(c.logged) + "\n"), 1);
    }
}

TEST(HistoryFilter, WhatAQueryHolds) {
    HistoryWork work;
    WKHistoryFilter job("select * from job");
    EXPECT_EQ(job.getStartTime(), 0);
    EXPECT_GE(job.getEndTime(), time(nullptr) - 5);
    EXPECT_EQ(job.getAttribute("USERNAME"), "");

    WKHistoryFilter commas("SELECT * FROM JOB,FLOW WHERE JOBNAME=load AND USERNAME=DOM\\alice");
    EXPECT_EQ(commas.getAttribute("JOBNAME"), "load");
    EXPECT_EQ(commas.getAttribute("USERNAME"), "alice");

    WKHistoryFilter after("SELECT * FROM JOB WHERE DATE >= 2012/3/1/0:0");
    EXPECT_EQ(after.getStartTime(), 1330560000);
    EXPECT_GE(after.getEndTime(), time(nullptr) - 5);
    WKHistoryFilter before("SELECT * FROM JOB WHERE DATE < 2012/3/1/0:0");
    EXPECT_EQ(before.getStartTime(), 0);
    EXPECT_EQ(before.getEndTime(), 1330560000);
    // A later DATE replaces the window of an earlier one.
    WKHistoryFilter twice("SELECT * FROM JOB WHERE DATE < 2012/3/1/0:0 AND DATE > 2012/3/2/0:0");
    EXPECT_EQ(twice.getStartTime(), 1330646400);

    // JOBNAME load does not select loader, and FLOWINSTANCEID 12 not flow 120.
    WKHistoryFilter load("SELECT * FROM JOB WHERE JOBNAME = load");
    for (const char* key : {"12:user1:daily:load", "12:user1:daily:load%3", "load%3", "load"}) {
        EXPECT_TRUE(load.apply(WKHistoryRecord(WKHistoryRecord::JOB, "u", key, "a", "", 1))) << key;
    }
    EXPECT_FALSE(
        load.apply(WKHistoryRecord(WKHistoryRecord::JOB, "u", "12:u:d:loader", "a", "", 1)));
    // A flow key with a single ":" has no owner.
    WKHistoryFilter owner("SELECT * FROM FLOW WHERE USERNAME = user1");
    EXPECT_FALSE(
        owner.apply(WKHistoryRecord(WKHistoryRecord::FLOW, "user1", "12:user1", "a", "", 1)));
    EXPECT_TRUE(
        owner.apply(WKHistoryRecord(WKHistoryRecord::FLOW, "x", "12:user1:daily", "a", "", 1)));
    // Fields as a line holds them are tested as the record reads them: the
    // key below is 12:user1:"d", which does not end with the escaped word.
    WKHistoryRecord::LineFields fields;
    ASSERT_EQ(WKHistoryRecord::scanLine(
                  "\"FLOW\" \"x\" \"1\" \"12:user1:quotequotedquotequote\" \"a\" \" \" ", fields),
              0);
    EXPECT_FALSE(
        WKHistoryFilter("SELECT * FROM FLOW WHERE FLOWNAME = quotequotedquotequote").apply(fields));
    EXPECT_TRUE(WKHistoryFilter("SELECT * FROM FLOW WHERE USERNAME = user1").apply(fields));
}
