#include "batchlib/comm/hostRange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> walk(const char* expression) {
    std::vector<std::string> names;
    char buffer[1025] = "";
    while (nextAlphaNumericRange(buffer, expression) != nullptr && names.size() < 100) {
        names.push_back(buffer);
    }
    return names;
}

using Names = std::vector<std::string>;

}  // namespace

TEST(HostRange, WalksAndMembership) {
    struct Case {
        const char* expression;
        Names names;
    };
    const std::vector<Case> cases = {
        {"node[1-3,5]", {"node1", "node2", "node3", "node5"}},
        {"node[a-c]", {"nodea", "nodeb", "nodec"}},
        {"node[01-03]", {"node1", "node2", "node3"}},
        {"node[3-1]", {"node3"}},
        {"plain", {"plain"}},
        {"node[]", {}},
        {"node[1-a]", {"node[1-a]"}},
        {"node[1 2]", {"node[1 2]"}},
        {"node[ab]", {"node[ab]"}},
        {"node[1-2-3]", {"node[1-2-3]"}},
        {"n]ode[1]", {"n]ode[1]"}},
        // Overlapping items still come to an end, each name once.
        {"node[1-3,2]", {"node1", "node2", "node3"}},
        {"node[5,1-6]", {"node5", "node1", "node2", "node3", "node4", "node6"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(walk(c.expression), c.names) << c.expression;
    }
    struct Member {
        const char* name;
        const char* expression;
        int in;
    };
    const std::vector<Member> members = {
        {"node02", "node[01-03]", 1}, {"node4", "node[1-3,5]", 0}, {"node5", "node[1-3,5]", 1},
        {"nodes5", "node[1-3,5]", 0}, {"node1", "node[]", 0},      {"nodeb", "node[a-c]", 1},
    };
    for (const Member& m : members) {
        EXPECT_EQ(isHostInRange_(m.name, m.expression), m.in) << m.name << " " << m.expression;
    }
    EXPECT_EQ(checkRangeSyntax("node[1,,3]"), 1);
    EXPECT_EQ(checkRangeSyntax("[1-3]"), 0);
    char field[] = "12  ";
    EXPECT_EQ(chkRangeField(field), 0);
    char letters[] = "ab";
    EXPECT_EQ(chkRangeField(letters), -1);
}
