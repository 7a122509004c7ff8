// Flow filters from the clients' expressions: which expressions are refused,
// how conditions join, and whom a user list names, through the batch user
// groups and the caller's administration of them.
#include "manager/WKFlowFilterFactory.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>

#include "common/WKCfgMgr.h"
#include "flow/WKFlow.h"
#include "manager/WKUserFlowFilter.h"
#include "security/WKAdminMgr.h"
#include "security/WKVYRUserGroupInfo.h"

namespace {

Ref<WKFlow> definition(const std::string& owner, bool ready) {
    Ref<WKFlow> flow(new WKFlow(owner + ":f"));
    flow->setOwner(WKUser(owner));
    flow->setState(ready ? 1 : 0);
    return flow;
}

void groups(std::list<Ref<WKVYRUserGroupInfo>>& out) {
    Ref<WKVYRUserGroupInfo> team(new WKVYRUserGroupInfo("team"));
    team->addAdmin(WKUser("lead"));
    team->addMember(WKUser("ann"));
    out.push_back(team);
}

class FlowFilters : public ::testing::Test {
  protected:
    void SetUp() override {
        WKCfgMgr::getCfgMgr()->setParam("QN_ADMINS", "root");
        WKCfgMgr::getCfgMgr()->setParam("QN_CONTROL_ADMINS", "bin");
        WKCfgMgr::getCfgMgr()->setParam("QN_ENABLE_GROUP_ADMIN", "true");
        WKAdminMgr::cleanup();
        WKAdminMgr::setBatchQueries({&groups, nullptr});
        WKAdminMgr::init();
    }
    void TearDown() override { WKAdminMgr::cleanup(); }

    // Which of four definitions (ann ready, ann held, bob ready, lead held)
    // pass, as a string of "1" and "0"; "null" for a refused expression.
    static std::string passing(const std::string& expression, const std::string& caller = "root") {
        WKFlowFilterFactory factory{WKUser(caller)};
        std::unique_ptr<WKFlowFilter> filter(factory.makeFilter(expression));
        if (filter == nullptr) {
            return "null";
        }
        std::string out;
        for (const Ref<WKFlow>& flow : {definition("ann", true), definition("ann", false),
                                        definition("bob", true), definition("lead", false)}) {
            out += filter->match(flow) ? "1" : "0";
        }
        return out;
    }
};

}  // namespace

TEST_F(FlowFilters, ExpressionsAndTheirMatches) {
    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"", "1111"},
        {"ready=true", "1010"},
        {"ready=1", "0101"},
        {"ready=TRUE", "0101"},
        {"ready=true;", "1010"},
        {"user=bob", "0010"},
        {"user=all", "1111"},
        {"user=ann bob", "1110"},
        {"user=ann, bob", "1100"},
        {"user=bob,", "0010"},
        {"ready=true;user=ann", "1000"},
        {"user=team", "1101"},
        {";ready=true", "null"},
        {"ready=true;;user=ann", "null"},
        {"ready", "null"},
        {"ready=", "null"},
        {"owner=ann", "null"},
        {"ready=true;colour=red", "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(passing(c.expression), c.expected) << c.expression;
    }
}

TEST_F(FlowFilters, GroupsCountOnlyForTheirAdministrators) {
    // A control administrator sees the group like a daemon administrator; the
    // group's own administrator sees its members and himself; anybody else
    // gets nothing through the group.
    EXPECT_EQ(passing("user=team", "bin"), "1101");
    EXPECT_EQ(passing("user=team", "lead"), "1101");
    EXPECT_EQ(passing("user=team", "ann"), "0000");
    EXPECT_EQ(passing("user=nogroup", "root"), "0000");
}

TEST_F(FlowFilters, QuotedNamesStayOneWord) {
    WKUserFlowFilter filter("ann 'b c' d", WKUser("root"));
    EXPECT_EQ(filter.getNames(), (std::list<std::string>{"ann", "'b c'", "d"}));
}
