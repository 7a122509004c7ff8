// A generator's registrations filed by item name: what a look under one or
// two names hands out, in registration order however the names interleave,
// and what is left once registrations are taken back.
#include "flow/WKEventRegistrations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/event/EventTestSupport.h"

using eventtest::TestJobDef;

namespace {

// The item names of the nodes, each with its place in registration order.
std::vector<std::string> named(const WKEventRegistrations::Nodes& nodes,
                               const std::vector<Ref<WKEventNode>>& registered) {
    std::vector<std::string> texts;
    for (const Ref<WKEventNode>& node : nodes) {
        size_t place = std::find(registered.begin(), registered.end(), node) - registered.begin();
        texts.push_back(node->m_eventDef->getItemName() + "#" + std::to_string(place + 1));
    }
    return texts;
}

}  // namespace

TEST(EventRegistrations, LooksUnderTwoNamesKeepRegistrationOrder) {
    WKEventRegistrations registrations;
    std::vector<Ref<WKEventNode>> added;
    for (const char* item : {"12:A", "A", "13:A", "12:A", "A", "B", "12:A:x"}) {
        added.push_back(registrations.add(new TestJobDef(item, "Done")));
    }
    using Texts = std::vector<std::string>;
    // An event of 12:A: its own and those without prefix, interleaved.
    EXPECT_EQ(named(registrations.concerning("12:A"), added),
              (Texts{"12:A#1", "A#2", "12:A#4", "A#5"}));
    // A name without prefix is its own short name: each registration once.
    EXPECT_EQ(named(registrations.concerning("A"), added), (Texts{"A#2", "A#5"}));
    EXPECT_EQ(named(registrations.namedEither("13:A", "12:A"), added),
              (Texts{"12:A#1", "13:A#3", "12:A#4"}));
    EXPECT_EQ(named(registrations.concerning("14:B"), added), Texts{"B#6"});
    EXPECT_TRUE(registrations.concerning("14:C").empty());
    EXPECT_EQ(registrations.size(), 7u);

    // The first that passes is taken back; the name stays while one is left.
    Ref<WKEventNode> taken = registrations.removeFirst(registrations.named("12:A"),
                                                       [](const WKEventNode&) { return true; });
    EXPECT_EQ(taken, added[0]);
    EXPECT_EQ(registrations.count("12:A"), 1u);
    EXPECT_FALSE(registrations.remove(added[0]));
    EXPECT_TRUE(registrations.remove(added[3]));
    EXPECT_FALSE(registrations.contains("12:A"));
    EXPECT_EQ(
        registrations.removeFirst(registrations.named("A"),
                                  [&](const WKEventNode& node) { return &node == added[4].get(); }),
        added[4]);
    EXPECT_EQ(named(registrations.concerning("12:A"), added), Texts{"A#2"});
    EXPECT_EQ(named(registrations.all(), added), (Texts{"A#2", "13:A#3", "B#6", "12:A:x#7"}));
    std::vector<std::string> names = registrations.names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Texts{"12:A:x", "13:A", "A", "B"}));
    EXPECT_EQ(registrations.nameCount(), 4u);
    EXPECT_EQ(registrations.size(), 4u);
}
