/*
 * Checks that reservations and id counters survive being written as text and read again. The line
 * tests turn an entry into one line, parse it back and compare the fields, or feed hand-written
 * old and damaged lines to the parser. The file tests write rsv.dat and rsv.ids through a table
 * into a temporary directory. The id counters belong to no table and the clock mode is global, so
 * a test must leave the counters empty and the mode at 1.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "RsvFixture.h"
#include "batchlib/base/timeSource.h"
#include "batchlib/rsv/rsvTable.h"
#include "batchlib/rsv/rsvText.h"
#include "batchlib/support/LibLog.h"
#include "support/TempDir.h"

namespace {

class RsvFilesTest : public RsvTest {
  protected:
    // Freeing a table does not reset the id counters; without this call a number set by one test
    // would be seen by the next.
    void TearDown() override {
        RsvId_clear_();
        RsvTest::TearDown();
    }
    // The files are written only on the system clock: the library's settable
    // clock means an estimator run whose reservations are not kept.
    void writeFiles(RsvTimeTbl* table) {
        setTimeMode(0);
        RsvTimeTbl_logStat(table);
        setTimeMode(1);
    }
    // Writes the entry as text and parses that text. The caller owns both the entry passed in and
    // the new one, and releases each with drop().
    RsvEnt* roundTrip(RsvEnt* entry) {
        char* line = RsvEnt_ToString(entry);
        EXPECT_NE(line, nullptr);
        // The entries file holds one entry per line, so a line break inside an entry would split
        // it in two.
        EXPECT_EQ(strchr(line, '\n'), nullptr);
        RsvEnt* back = RsvEnt_newByString(line);
        free(line);
        return back;
    }
    static void drop(RsvEnt* entry) {
        RsvEnt_destroy(entry);
        free(entry);
    }
    TempDir dir_;
};

// Fills the fields that are hard to write as text: 64-bit times, quotes and a line break in the
// description, a host the fixture does not know, disabled days, and parameter values with blanks.
RsvEnt* fullEntry() {
    RsvEnt* entry =
        RsvEnt_new(RsvOpt_Recurring | RsvOpt_User | RsvOpt_Queues, "b", "3:10:0-3:12:0");
    entry->rsvId = strdup("alice#7");
    entry->rsvReqTime = 5000000000LL;  // past 2038: needs 64 bits
    entry->activeTime = 5000000600LL;
    entry->uid = 1001;
    strcpy(entry->creator, "alice");
    entry->description = strdup("night \"runs\"\nsecond line");
    entry->rsvUnit = strdup("slot");
    entry->numReses = 2;
    entry->alloc = static_cast<RsvAlloc*>(calloc(2, sizeof(RsvAlloc)));
    entry->alloc[0] = RsvAlloc{strdup("a"), 3, 0, 0};
    entry->alloc[1] = RsvAlloc{strdup("gone"), 2, 0, 0};
    // The names are out of order here; they are read back as a, b, and the entry takes its name
    // from the first of them.
    RsvEnt_setUser(nullptr, "b a", nullptr, entry);
    entry->disabledDurations = listCreate("disabled durations");
    auto* d = static_cast<RsvDisabledDuration*>(calloc(1, sizeof(RsvDisabledDuration)));
    d->start = RsvDate{5, 6, 3, 2025};
    d->end = RsvDate{7, 1, 3, 2025};
    listInsertEntryAtBack(entry->disabledDurations, reinterpret_cast<vyListEntry*>(d));
    entry->params.numParams = 2;
    entry->params.params = static_cast<paramEntry*>(calloc(2, sizeof(paramEntry)));
    entry->params.params[0] = paramEntry{1, strdup("queues"), strdup("q1 q2"), nullptr};
    entry->params.params[1] = paramEntry{1, strdup("post"), strdup("/bin/echo \"done\""), nullptr};
    return entry;
}

TEST_F(RsvFilesTest, AnEntryWrittenAndReadBackKeepsItsFields) {
    RsvEnt* entry = fullEntry();
    RsvEnt* back = roundTrip(entry);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->version, "10.1");
    EXPECT_STREQ(back->rsvId, "alice#7");
    EXPECT_EQ(back->rsvReqTime, 5000000000LL);
    EXPECT_EQ(back->activeTime, 5000000600LL);
    EXPECT_EQ(back->options, entry->options);
    EXPECT_EQ(back->uid, 1001);
    EXPECT_STREQ(back->timeWindow, "3:10:0-3:12:0");
    // The line has no field for the duration, so it has to come from the window: 10:00 to 12:00 on
    // day 3 is 2 * 3600 seconds.
    EXPECT_EQ(back->duration, 7200);
    ASSERT_EQ(back->numReses, 2);
    EXPECT_STREQ(back->alloc[0].host, "a");
    EXPECT_EQ(back->alloc[0].count, 3);
    EXPECT_STREQ(back->alloc[1].host, "gone");  // unknown hosts keep their token
    EXPECT_STREQ(back->creator, "alice");
    // The description stays one line; its quotes survive.
    EXPECT_STREQ(back->description, "night \"runs\" second line");
    ASSERT_NE(back->disabledDurations, nullptr);
    auto* d = reinterpret_cast<RsvDisabledDuration*>(back->disabledDurations->forw);
    EXPECT_EQ(d->start.mday, 5);
    EXPECT_EQ(d->end.mday, 7);
    EXPECT_EQ(d->end.year, 2025);
    EXPECT_STREQ(back->rsvUnit, "slot");
    ASSERT_EQ(back->numUsers, 2);
    EXPECT_STREQ(back->users[0], "a");
    EXPECT_STREQ(back->users[1], "b");
    EXPECT_STREQ(back->name, "a");
    ASSERT_EQ(back->params.numParams, 2);
    EXPECT_STREQ(back->params.params[0].key, "queues");
    EXPECT_STREQ(back->params.params[0].value, "q1 q2");
    EXPECT_STREQ(back->params.params[1].value, "/bin/echo \"done\"");
    // A second trip gives the same line.
    char* first = RsvEnt_ToString(back);
    RsvEnt* again = roundTrip(back);
    char* second = RsvEnt_ToString(again);
    EXPECT_STREQ(first, second);
    free(first);
    free(second);
    drop(again);
    drop(back);
    drop(entry);
}

TEST_F(RsvFilesTest, ThePlainEntryLineEndsAsWritten) {
    RsvEnt* entry = RsvEnt_new(RsvOpt_User, "b", "");
    entry->rsvId = strdup("alice#0");
    entry->rsvUnit = strdup("slot");
    entry->rsvReqTime = 100;
    RsvEnt_setUser(nullptr, "b a", nullptr, entry);
    char* line = RsvEnt_ToString(entry);
    // In order: version, request time, options, id, name, window, number of hosts, uid, creator,
    // description, number of disabled ranges, active time, unit, users, number of parameters. The
    // empty window and the unset creator are written as "-", so each keeps a token of its own.
    EXPECT_STREQ(line, "10.1 100 1 alice#0 a - 0 0 - \"\" 0 0 \"slot\" \"a b\" 0");
    free(line);
    drop(entry);
}

TEST_F(RsvFilesTest, OlderLinesAndDamagedLines) {
    LibLog log;
    // No uid: the old format, uid 0.
    RsvEnt* old = RsvEnt_newByString("5.0 1000 1 bob#1 bob 100-200 1 a 4");
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->uid, 0);
    EXPECT_STREQ(old->creator, "");
    EXPECT_STREQ(old->users[0], "bob");
    EXPECT_EQ(old->rsvUnit, nullptr);
    EXPECT_TRUE(log.has("has the old format"));
    drop(old);
    // 9.0: description, durations and active time, no unit or quoted names;
    // the parameters that follow are read.
    RsvEnt* nine =
        RsvEnt_newByString("9.0 1000 1 bob#2 bob 100-200 1 7 a 4 bob \"d\" 0 0 1 queues \"q1\"");
    ASSERT_NE(nine, nullptr);
    EXPECT_EQ(nine->uid, 7);
    EXPECT_STREQ(nine->description, "d");
    EXPECT_STREQ(nine->users[0], "bob");
    ASSERT_EQ(nine->params.numParams, 1);
    EXPECT_STREQ(nine->params.params[0].value, "q1");
    drop(nine);
    // A description not closed: what was read so far, with a warning.
    RsvEnt* open = RsvEnt_newByString("10.1 1000 1 bob#3 bob - 1 7 a 4 bob \"unclosed");
    ASSERT_NE(open, nullptr);
    EXPECT_STREQ(open->alloc[0].host, "a");
    EXPECT_TRUE(log.has("missing data for reservation <bob#3>"));
    drop(open);
    // Over-long tokens and bad numbers are the wrong format, not overruns.
    std::string longCreator = "10.1 1000 1 bob#4 bob - 0 7 " + std::string(40, 'c') + " \"\" 0 0";
    std::string longWindow = "10.1 1000 1 bob#4 bob " + std::string(80, '1') + " 0 7 bob";
    std::string longHost = "10.1 1000 1 bob#4 bob - 1 7 " + std::string(1024, 'h') + " 2 bob";
    // Each line breaks one rule: a creator of 40 characters, a window of 80, a host name of 1024,
    // a time that is no number, two hosts announced but one given, a line that stops after the
    // time, and a time above the 64-bit limit of 9223372036854775807.
    for (const std::string& line :
         {longCreator, longWindow, longHost, std::string("10.1 x 1 bob#4 bob - 0 7"),
          std::string("10.1 1000 1 bob#4 bob - 2 7 a 1"), std::string("10.1 1000"),
          std::string("10.1 99999999999999999999 1 id o - 0 0 c")}) {
        EXPECT_EQ(RsvEnt_newByString(line.c_str()), nullptr) << line.substr(0, 60);
    }
    EXPECT_TRUE(log.has("has the wrong format"));
}

TEST_F(RsvFilesTest, IdsFileRecordsEveryPrefix) {
    RsvTimeTbl* table = RsvTimeTbl_new(dir_.file("rsv.dat").c_str());
    RsvId_set_("alice", 3);
    RsvId_set_("-", 5);
    writeFiles(table);
    // The version and the number of records come first. Each record ends with a line break and a
    // blank, so the second record starts with that blank and the reader has to skip it.
    EXPECT_EQ(readFile(dir_.file("rsv.ids")), "10.1\n2\nalice 3 \n - 5 \n ");
    EXPECT_EQ(readFile(dir_.file("rsv.dat")), "");
    EXPECT_NE(access(dir_.file("rsv.ids.new").c_str(), F_OK), 0);
    // Without this the checks below would pass on the counters still in memory, even if nothing
    // was read.
    RsvId_clear_();
    initRsvIdTbl(dir_.file("rsv.ids").c_str());
    EXPECT_EQ(RsvId_get_("alice"), 3);
    EXPECT_EQ(RsvId_get_("-"), 5);
    // Written again from what was read: the same file.
    writeFiles(table);
    EXPECT_EQ(readFile(dir_.file("rsv.ids")), "10.1\n2\nalice 3 \n - 5 \n ");
    RsvTimeTbl_free(table);
}

TEST_F(RsvFilesTest, ADamagedIdRecordIsSkipped) {
    LibLog log;
    std::string path = dir_.write("rsv.ids", "10.1\n3\nbroken\n - 5 \n bob 9 \n ");
    initRsvIdTbl(path.c_str());
    // The broken record is the third line of the file but has number 2 in the message; the two
    // records after it are still read.
    EXPECT_TRUE(log.has("initRsvIdTbl: failed to convert line 2 <broken>, skip the line"));
    EXPECT_EQ(RsvId_get_("-"), 5);
    EXPECT_EQ(RsvId_get_("bob"), 9);
    initRsvIdTbl(dir_.file("missing.ids").c_str());
    EXPECT_TRUE(log.has("file doesn't exist, no advance reservation configuration found"));
}

TEST_F(RsvFilesTest, EntriesFileOnlyOnTheSystemClock) {
    RsvTimeTbl* table = RsvTimeTbl_new(dir_.file("rsv.dat").c_str());
    RsvEnt* entry = fullEntry();
    int isNew = 0;
    // The table stores the pointer and not a copy, so later changes to the entry show up in what
    // is written.
    h_addEnt_(table->nameTbl, entry->rsvId, &isNew)->hData = entry;
    RsvEnt* remote = RsvEnt_new(RsvOpt_User, "x", "");
    remote->rsvId = strdup("x#1@other");
    h_addEnt_(table->nameTbl, remote->rsvId, &isNew)->hData = remote;
    RsvTimeTbl_logStat(table);
    EXPECT_NE(access(dir_.file("rsv.dat").c_str(), F_OK), 0);
    writeFiles(table);
    std::vector<std::string> lines = readLines(dir_.file("rsv.dat"));
    // Two entries are in the table but one line is written: x#1@other is left out.
    ASSERT_EQ(lines.size(), 1u);
    RsvEnt* back = RsvEnt_newByString(lines[0].c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->rsvId, "alice#7");
    drop(back);
    // Activation stamps the time once and rewrites the files.
    entry->activeTime = 0;
    // Activation has to run on the system clock, otherwise the file read below would still hold
    // the old line.
    setTimeMode(0);
    RsvEnt_setActive(table, entry);
    setTimeMode(1);
    EXPECT_EQ(entry->state, RSV_STATE_ACTIVE);
    EXPECT_NE(entry->activeTime, 0);
    // The blanks on both sides make the search match a whole field and not part of a longer
    // number.
    EXPECT_NE(readFile(dir_.file("rsv.dat")).find(" " + std::to_string(entry->activeTime) + " "),
              std::string::npos);
    RsvEnt_setInactive(table, entry);
    EXPECT_EQ(entry->state, RSV_STATE_INACTIVE);
    EXPECT_EQ(entry->activeTime, 0);
    // The contents go first, while the table still holds the records; RsvTimeTbl_free then frees
    // the records themselves, so no free() follows here.
    RsvEnt_destroy(entry);
    RsvEnt_destroy(remote);
    RsvTimeTbl_free(table);
}

}  // namespace
