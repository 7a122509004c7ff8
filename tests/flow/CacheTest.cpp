// The tag cache: numbering, dirty entries dropped by their last release, and
// the observers told of every drop.
#include "flow/Cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow/WKFlow.h"

namespace {

using FlowCache = Cache<Ref<WKFlow>>;

class Recorder final : public CacheObserver {
  public:
    void update(int flag, const std::string& tag) override {
        calls.push_back(std::to_string(flag) + ":" + tag);
    }
    std::vector<std::string> calls;
};

Ref<WKFlow> flow(const std::string& name = "f") {
    return Ref<WKFlow>(new WKFlow(name));
}

TEST(CacheTest, TagRules) {
    struct Case {
        const char* tag;
        int number;
        const char* name;
    };
    const Case cases[] = {
        {"x%%%%%12abc", 12, "x"},  {"x%%%%%", 0, "x"},       {"x", -1, "x"},
        {"x%%%%%3%%%%%4", 3, "x"}, {"x%%%%%-2", -2, "x"},    {"x%%%%%99999999999", INT_MAX, "x"},
        {"%%%%%5", 5, ""},         {"a:b%%%%% 7", 7, "a:b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FlowCache::getTagNumber(c.tag), c.number) << c.tag;
        EXPECT_EQ(FlowCache::getNameFromTag(c.tag), c.name) << c.tag;
    }
}

TEST(CacheTest, NumbersOnlyGrowAndKeptTagsRaiseThem) {
    FlowCache cache;
    Ref<WKFlow> a0 = flow("a");
    EXPECT_EQ(cache.addItem("a", a0, false), "a%%%%%0");
    EXPECT_EQ(a0->ObservableReferable::getName(), "a%%%%%0");
    EXPECT_EQ(cache.addItem("a", flow("a"), false), "a%%%%%1");
    EXPECT_EQ(cache.addItem("b%%%%%7", flow("b"), true), "b%%%%%7");
    EXPECT_EQ(cache.addItem("c", flow("c"), false), "c%%%%%8");
    EXPECT_EQ(cache.addItem("b%%%%%3", flow("b"), true), "b%%%%%3");
    EXPECT_EQ(cache.addItem("d", flow("d"), true), "d%%%%%9");
    EXPECT_EQ(cache.addItem("e%%%%%-4", flow("e"), true), "e%%%%%-4%%%%%10");
    EXPECT_EQ(cache.getItem("a%%%%%0"), a0);
    EXPECT_EQ(cache.getItem("nothing"), nullptr);
    // A second object under a present tag is turned away.
    Ref<WKFlow> second = flow("b");
    EXPECT_EQ(cache.addItem("b%%%%%7", second, true), "b%%%%%7");
    EXPECT_NE(cache.getItem("b%%%%%7"), second);
}

TEST(CacheTest, AnObjectHeldElsewhereIsDroppedWithItsLastRelease) {
    FlowCache cache;
    Recorder observer;
    cache.addObserver(&observer);
    const std::string alone = cache.addItem("a", flow("a"), false);
    cache.deleteItem(alone);
    EXPECT_EQ(cache.getItem(alone), nullptr);
    EXPECT_EQ(observer.calls, std::vector<std::string>{"0:" + alone});

    Ref<WKFlow> held = flow("b");
    const std::string tag = cache.addItem("b", held, false);
    cache.deleteItem(tag);
    EXPECT_EQ(cache.getItem(tag), held) << "dirty, still there";
    Ref<WKFlow> again = cache.getItem(tag);
    again = nullptr;  // a second holder let go: the first still holds
    EXPECT_EQ(observer.calls.size(), 1u);
    held = nullptr;
    EXPECT_EQ(cache.getItem(tag), nullptr);
    EXPECT_EQ(observer.calls, (std::vector<std::string>{"0:" + alone, "0:" + tag}));

    // A clean object stays when its holders go; absent tags change nothing.
    Ref<WKFlow> clean = flow("c");
    const std::string cleanTag = cache.addItem("c", clean, false);
    clean = nullptr;
    EXPECT_NE(cache.getItem(cleanTag), nullptr);
    cache.deleteItem("absent");
    EXPECT_EQ(observer.calls.size(), 2u);
}

TEST(CacheTest, AnObjectTurnedAwayNeverDropsTheOneHeldUnderItsTag) {
    FlowCache cache;
    Recorder observer;
    cache.addObserver(&observer);
    Ref<WKFlow> held = flow("b");
    cache.addItem("b%%%%%1", held, true);
    Ref<WKFlow> other = flow("b");
    cache.addItem("b%%%%%1", other, true);
    cache.deleteItem("b%%%%%1");  // dirty: held is still held
    Ref<WKFlow> extra = other;
    extra = nullptr;  // the turned-away object falls back to one holder
    EXPECT_EQ(cache.getItem("b%%%%%1"), held);
    EXPECT_TRUE(observer.calls.empty());
}

TEST(CacheTest, AClosingCacheKeepsWhatIsReleased) {
    Recorder observer;
    Ref<WKFlow> outlives = flow("b");
    {
        FlowCache cache;
        cache.addObserver(&observer);
        Ref<WKFlow> held = flow("a");
        const std::string tag = cache.addItem("a", held, false);
        cache.addItem("b", outlives, false);
        cache.deleteItem(tag);
        cache.setClosing();
        held = nullptr;
        EXPECT_NE(cache.getItem(tag), nullptr);
    }
    // The cache is gone; what it held elsewhere no longer reports to it.
    Ref<WKFlow> copy = outlives;
    copy = nullptr;
    outlives = nullptr;
    EXPECT_TRUE(observer.calls.empty());
}

}  // namespace
