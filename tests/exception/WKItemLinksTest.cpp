// The book of which items follow which jobs through a link, both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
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

// A start enters the links of many instances one after another, each job of
// an instance followed by several items, while the daemon lets go of items
// and jobs of others: the book answers as a plain list of the pairs in the
// order entered does, whatever came in between.
TEST(ItemLinks, LinksEnteredInstanceByInstanceAmongRemovalsAnswerAsAPlainList) {
    WKItemLinks links;
    std::vector<std::pair<std::string, std::string>> model;
    auto add = [&](const std::string& job, const std::string& item) {
        const bool known =
            std::find(model.begin(), model.end(), std::make_pair(job, item)) != model.end();
        if (!known) {
            model.emplace_back(job, item);
        }
        EXPECT_EQ(links.add(job, item), !known) << job << " " << item;
    };
    auto itemsOf = [&](const std::string& job) {
        Names items;
        for (const auto& pair : model) {
            if (pair.first == job) {
                items.push_back(pair.second);
            }
        }
        return items;
    };
    auto removeItem = [&](const std::string& item) {
        Names jobs;
        for (auto it = model.begin(); it != model.end();) {
            if (it->second == item) {
                jobs.push_back(it->first);
                it = model.erase(it);
            } else {
                ++it;
            }
        }
        std::sort(jobs.begin(), jobs.end());
        EXPECT_EQ(links.removeItem(item), jobs) << item;
    };
    auto removeJob = [&](const std::string& job) {
        model.erase(std::remove_if(model.begin(), model.end(),
                                   [&job](const auto& pair) { return pair.first == job; }),
                    model.end());
        links.removeJob(job);
    };
    auto name = [](int instance, const std::string& item) {
        return std::to_string(instance) + ":root:waits:" + item;
    };
    for (int instance = 1; instance <= 30; ++instance) {
        for (int j = 0; j < 12; ++j) {
            add(name(instance, "w"), name(instance, "j" + std::to_string(j)));
            if (j % 4 == 3) {
                // Another job of the instance, and a link entered again.
                add(name(instance, "v"), name(instance, "j" + std::to_string(j)));
                add(name(instance, "w"), name(instance, "j0"));
            }
        }
        // Removals of what was entered just before, and of others'.
        if (instance % 7 == 0) {
            removeItem(name(instance - 3, "j5"));
            add(name(instance - 3, "w"), name(instance - 3, "j5"));
            removeItem(name(instance - 3, "j5"));
            add(name(instance - 3, "v"), name(instance - 3, "j5"));
        }
        if (instance % 11 == 0) {
            removeJob(name(instance, "v"));
            add(name(instance, "v"), name(instance, "j1"));
            removeJob(name(instance, "v"));
            add(name(instance, "v"), name(instance, "j2"));
            add(name(instance - 1, "w"), name(instance, "j2"));
        }
    }
    for (int instance = 1; instance <= 30; ++instance) {
        for (const char* job : {"w", "v"}) {
            EXPECT_EQ(links.itemsOf(name(instance, job)), itemsOf(name(instance, job)))
                << name(instance, job);
        }
    }
    EXPECT_EQ(links.size(), model.size());
    for (int instance = 30; instance >= 1; --instance) {
        for (int j = 11; j >= 0; --j) {
            removeItem(name(instance, "j" + std::to_string(j)));
        }
    }
    EXPECT_EQ(links.size(), 0u);
}
