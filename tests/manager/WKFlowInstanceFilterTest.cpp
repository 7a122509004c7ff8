// Filter expressions of instance listings: which texts are valid, and what
// the state, user and range terms let through.
#include <gtest/gtest.h>

#include <ctime>

#include "CacheTestSupport.h"
#include "common/WKCfgMgr.h"
#include "manager/WKFlowInstanceFilterFactory.h"
#include "manager/WKRangeFlowInstanceFilter.h"
#include "manager/WKUserFlowInstanceFilter.h"

namespace {

using cachetest::CacheTest;
using cachetest::record;

using FlowInstanceFilter = CacheTest;

// One factory serves all rows, and both records are put to each valid filter. Terms joined by ";"
// must all pass: "state=Done;state=Exit" is valid, yet no record has both states, so neither gets
// through.
TEST_F(FlowInstanceFilter, ExpressionsAndTheRecordsTheyLetThrough) {
    struct Case {
        const char* expression;
        // False means that makeFilter returns null; the two match columns of such a row are never
        // read.
        bool valid;
        bool done;    // a Done record of alice
        bool killed;  // a Killed record of bob
    };
    const Case cases[] = {
        {"", true, true, true},
        {"state=all", true, true, true},
        {"state=Done", true, true, false},
        {"state=Done;", true, true, false},
        {"state=Killed;user=bob", true, false, true},
        {"state=Done;state=Exit", true, false, false},
        {"user=alice bob", true, true, true},
        {"user=carol,,bob,", true, false, true},
        {"user=carol, alice", true, false, false},
        {"user=nobody", true, false, false},
        {"user=all", true, true, true},
        {"state=done", false, false, false},
        {"state=", false, false, false},
        {"state=waiting", false, false, false},
        {"colour=red", false, false, false},
        {";state=Done", false, false, false},
        {"state=Done;;user=ops", false, false, false},
        {" state=Done", false, false, false},
    };
    WKFlowInstanceFilterFactory factory(WKUser("alice"));
    WKCachedInstance done = record(1, "f", 2, 100, 200, "alice");
    WKCachedInstance killed = record(2, "f", 4, 100, 200, "bob");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        std::unique_ptr<WKFlowInstanceFilter> filter = factory.makeFilter(c.expression);
        // A mismatch here ends the whole test, so the rows after it are not tried; a wrong match
        // below only fails its own row.
        ASSERT_EQ(filter != nullptr, c.valid);
        if (filter != nullptr) {
            EXPECT_EQ(filter->match(done), c.done);
            EXPECT_EQ(filter->match(killed), c.killed);
        }
    }
}

TEST_F(FlowInstanceFilter, UserTermsSplitIntoNames) {
    auto names = [](const std::string& text) {
        return WKUserFlowInstanceFilter(text, WKUser("x")).getNames();
    };
    // An empty name between two commas is kept, but a trailing comma adds none.
    EXPECT_EQ(names("ops,,dev,"), (std::vector<std::string>{"ops", "", "dev"}));
    EXPECT_EQ(names("ops dev"), (std::vector<std::string>{"ops", "dev"}));
    EXPECT_EQ(names("ops, dev").size(), 2u);
    // Once a comma separates the names, a blank no longer does and stays in the name. That is why
    // "user=carol, alice" above misses alice's record: it asks for " alice".
    EXPECT_EQ(names("ops, dev")[1], " dev");
}

TEST_F(FlowInstanceFilter, RangesOfEpochSecondsAndOfHours) {
    struct Case {
        time_t start;
        time_t finish;
        int state;
        bool matches;
    };
    // range=100-200
    const Case cases[] = {
        {150, 0, 1, true},    {250, 0, 1, false},  {50, 0, 1, true},    {50, 150, 2, true},
        {50, 200, 3, true},   {50, 100, 2, false}, {50, 250, 4, false}, {200, 0, 1, true},
        {200, 300, 2, false}, {100, 120, 2, true},
    };
    WKFlowInstanceFilterFactory factory(WKUser("alice"));
    std::unique_ptr<WKFlowInstanceFilter> filter = factory.makeFilter("range=100-200");
    ASSERT_NE(filter, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.finish));
        EXPECT_EQ(filter->match(record(1, "f", c.state, c.start, c.finish)), c.matches);
    }

    time_t now = time(nullptr);
    // A window of zero hours holds no past finish, not even one five seconds ago, but still lets
    // unfinished records through.
    std::unique_ptr<WKFlowInstanceFilter> zero = factory.makeFilter("range=0");
    EXPECT_TRUE(zero->match(record(1, "f", 1, now - 10, 0)));
    EXPECT_FALSE(zero->match(record(1, "f", 2, now - 10, now - 5)));
    std::unique_ptr<WKFlowInstanceFilter> day = factory.makeFilter("range=24");
    EXPECT_TRUE(day->match(record(1, "f", 2, now - 3600, now - 60)));
    // 24 hours are 86400 seconds. This start is 90000 seconds back, outside the window, but the
    // finish a minute ago decides; in the next check the finish, 89000 seconds back, is too old as
    // well.
    EXPECT_TRUE(day->match(record(1, "f", 2, now - 90000, now - 60)));
    EXPECT_FALSE(day->match(record(1, "f", 2, now - 90000, now - 89000)));
    // Hours beyond any calendar stay a valid, all-embracing window.
    std::unique_ptr<WKFlowInstanceFilter> huge = factory.makeFilter("range=99999999999999999999");
    // The number has twenty digits and exceeds 64 bits, so it must neither be refused nor wrap
    // into a short window: a record finished at epoch second 2 still matches.
    ASSERT_NE(huge, nullptr);
    EXPECT_TRUE(huge->match(record(1, "f", 2, 1, 2)));
}

}  // namespace
