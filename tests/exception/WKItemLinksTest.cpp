// The book of which items follow which jobs through a link, both ways.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exception/WKItemLinks.h"

namespace {

using Names = std::vector<std::string>;

// Two instances' links, as a generator enters them: each item names its
// instance, and one job of the second instance is followed by two items.
void enterLinks(WKItemLinks& links) {
    EXPECT_TRUE(links.add("10001:root:waits:w", "10001:root:waits:j1"));
    EXPECT_TRUE(links.add("10001:root:waits:w", "10001:root:waits:j0"));
    EXPECT_TRUE(links.add("10002:root:waits:w", "10002:root:waits:j0"));
    EXPECT_TRUE(links.add("10002:root:waits:v", "10002:root:waits:j0"));
    EXPECT_TRUE(links.add("10002:root:waits:w", "10002:root:waits:j1"));
}

}  // namespace

TEST(ItemLinks, EachPairIsKeptOnceAndFoundFromEitherSide) {
    WKItemLinks links;
    enterLinks(links);
    EXPECT_FALSE(links.add("10001:root:waits:w", "10001:root:waits:j0"));
    EXPECT_EQ(links.size(), 5u);
    EXPECT_EQ(links.itemsOf("10001:root:waits:w"),
              (Names{"10001:root:waits:j1", "10001:root:waits:j0"}));
    EXPECT_TRUE(links.hasItems("10002:root:waits:v"));
    EXPECT_FALSE(links.hasItems("10003:root:waits:w"));

    // Letting go of an item takes its pairs out of both sides, and names
    // the jobs it followed in job order.
    EXPECT_EQ(links.removeItem("10002:root:waits:j0"),
              (Names{"10002:root:waits:v", "10002:root:waits:w"}));
    EXPECT_FALSE(links.hasItems("10002:root:waits:v"));
    EXPECT_EQ(links.itemsOf("10002:root:waits:w"), (Names{"10002:root:waits:j1"}));
    EXPECT_TRUE(links.removeItem("10002:root:waits:j0").empty());
    EXPECT_EQ(links.size(), 3u);

    // Letting go of a job leaves its items following nothing more.
    links.removeJob("10001:root:waits:w");
    EXPECT_FALSE(links.hasItems("10001:root:waits:w"));
    EXPECT_TRUE(links.removeItem("10001:root:waits:j0").empty());
    EXPECT_TRUE(links.removeItem("10001:root:waits:j1").empty());
    EXPECT_EQ(links.size(), 1u);

    // A pair let go of can be entered again, and is found both ways again.
    EXPECT_TRUE(links.add("10002:root:waits:v", "10002:root:waits:j0"));
    EXPECT_EQ(links.removeItem("10002:root:waits:j0"), (Names{"10002:root:waits:v"}));
    EXPECT_EQ(links.removeItem("10002:root:waits:j1"), (Names{"10002:root:waits:w"}));
    EXPECT_EQ(links.size(), 0u);
}

TEST(ItemLinks, ClearedBookHoldsNothingAndTakesNewPairs) {
    WKItemLinks links;
    enterLinks(links);
    links.clear();
    EXPECT_EQ(links.size(), 0u);
    EXPECT_TRUE(links.removeItem("10002:root:waits:j0").empty());
    enterLinks(links);
    EXPECT_EQ(links.removeItem("10002:root:waits:j0"),
              (Names{"10002:root:waits:v", "10002:root:waits:w"}));
    EXPECT_EQ(links.size(), 3u);
}
