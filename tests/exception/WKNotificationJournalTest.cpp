// The journal of what a notification agent has taken and not delivered: what
// a stop leaves pending comes back at the next start, in order, and nothing
// else does; a line cut short by a kill is not taken, and nothing written
// after it runs into it; the file is no larger than what waits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/WKCfgMgr.h"
#include "exception/WKNotificationJournal.h"
#include "support/TempDir.h"

namespace {

class NotificationJournal : public ::testing::Test {
  protected:
    NotificationJournal() { WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", m_work.path()); }
    std::string file() const { return m_work.file("system/test.journal"); }
    static std::vector<uint64_t> numbers(const std::vector<WKNotificationJournal::Entry>& entries) {
        std::vector<uint64_t> found;
        for (const auto& entry : entries) {
            found.push_back(entry.number);
        }
        return found;
    }

    TempDir m_work;
};

}  // namespace

TEST_F(NotificationJournal, WhatWasNotDeliveredComesBackInOrderWithItsFields) {
    const std::vector<std::string> awkward{"", "a\tb", "line\nnext\\n", "\\", "end\r"};
    {
        WKNotificationJournal journal("test", "test.journal");
        EXPECT_TRUE(journal.takeLeftOver().empty());
        EXPECT_EQ(journal.add(awkward), 1u);
        EXPECT_EQ(journal.add({"two"}), 2u);
        EXPECT_EQ(journal.add({"three"}), 3u);
        EXPECT_EQ(journal.add({"four"}), 4u);
        journal.done(2);
        journal.started(3);
    }
    WKNotificationJournal again("test", "test.journal");
    const std::vector<WKNotificationJournal::Entry> left = again.takeLeftOver();
    ASSERT_EQ(numbers(left), (std::vector<uint64_t>{1, 3, 4}));
    EXPECT_EQ(left[0].fields, awkward);
    EXPECT_FALSE(left[0].started);
    EXPECT_TRUE(left[1].started);
    EXPECT_EQ(left[2].fields, std::vector<std::string>{"four"});
    EXPECT_TRUE(again.takeLeftOver().empty());
    // Numbers go on after those of the run before.
    EXPECT_EQ(again.add({"five"}), 5u);
    // What a start takes up and does not deliver comes back once more.
    again.done(1);
    WKNotificationJournal third("test", "test.journal");
    EXPECT_EQ(numbers(third.takeLeftOver()), (std::vector<uint64_t>{3, 4, 5}));
}

TEST_F(NotificationJournal, ALineCutShortIsNotTakenAndNothingRunsIntoIt) {
    m_work.write("system/test.journal", "T 1\twhole\nD 7\nnonsense\nT 2\tcut sho");
    {
        WKNotificationJournal journal("test", "test.journal");
        EXPECT_EQ(numbers(journal.takeLeftOver()), (std::vector<uint64_t>{1}));
        EXPECT_EQ(journal.add({"next"}), 8u);
    }
    WKNotificationJournal again("test", "test.journal");
    const std::vector<WKNotificationJournal::Entry> left = again.takeLeftOver();
    ASSERT_EQ(numbers(left), (std::vector<uint64_t>{1, 8}));
    EXPECT_EQ(left[0].fields, std::vector<std::string>{"whole"});
    EXPECT_EQ(left[1].fields, std::vector<std::string>{"next"});
}

TEST_F(NotificationJournal, TheFileHoldsNothingOnceNothingWaits) {
    WKNotificationJournal journal("test", "test.journal");
    const uint64_t first = journal.add({std::string(100, 'x')});
    const uint64_t second = journal.add({"y"});
    journal.done(first);
    EXPECT_NE(readFile(file()), "");
    journal.done(second);
    EXPECT_EQ(readFile(file()), "");
    // A large file around one waiting line is written anew with it alone.
    const uint64_t waiting = journal.add({"waits"});
    for (int n = 0; n < 3000; ++n) {
        journal.done(journal.add({std::string(1000, 'z')}));
    }
    EXPECT_LT(readFile(file()).size(), 2u * 1024 * 1024);
    journal.done(waiting);
    EXPECT_EQ(readFile(file()), "");
}

TEST_F(NotificationJournal, WithoutAWorkDirectoryNothingIsKept) {
    WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", "");
    WKNotificationJournal journal("test", "test.journal");
    EXPECT_EQ(journal.add({"lost"}), 0u);
    EXPECT_TRUE(journal.path().empty());
}
