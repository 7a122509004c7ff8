// The base's questions to the communication layer: answered by the layer
// when it is linked (as here), plainly when it is not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "batchlib/base/commHooks.h"
#include "batchlib/comm/hostName.h"
#include "batchlib/comm/nameService.h"

namespace {

std::string text(const char* value) {
    return value != nullptr ? value : "<null>";
}

// Clears the installed table for the test's length.
class WithoutTheLayer {
  public:
    WithoutTheLayer() : saved_(commHooks_()) { setCommHooks_(nullptr); }
    ~WithoutTheLayer() { setCommHooks_(&saved_); }

  private:
    vyCommHooks_ saved_;
};

}  // namespace

TEST(CommHooks, TheLinkedLayerAnswersTheBasesQuestions) {
    vyCommHooks_ hooks = commHooks_();
    ASSERT_NE(hooks.localHostName, nullptr);
    ASSERT_NE(hooks.fetchConfFile, nullptr);
    EXPECT_EQ(text(localHostName_()), text(vy_getmyhostname2()));
    char viaBase[1025] = "";
    char viaLayer[1025] = "";
    EXPECT_EQ(text(officialHostName_("localhost", viaBase, sizeof viaBase)),
              text(ns_getHostNameByName_("localhost", viaLayer, sizeof viaLayer)));
}

TEST(CommHooks, WithoutTheLayerTheBaseAnswersPlainly) {
    WithoutTheLayer cleared;
    char system[1026] = "";
    ASSERT_EQ(gethostname(system, sizeof system - 1), 0);
    EXPECT_EQ(text(localHostName_()), system);
    char buffer[16] = "";
    EXPECT_EQ(text(officialHostName_("node7", buffer, sizeof buffer)), "node7");
    EXPECT_EQ(officialHostName_("", buffer, sizeof buffer), nullptr);
    EXPECT_EQ(officialHostName_(nullptr, buffer, sizeof buffer), nullptr);
    EXPECT_EQ(openCommChannels_(), 0);
    EXPECT_EQ(applyCommEnv_(1), 0);
    notifyLogClass_(0);
    resetCommEnv_();
    // Nothing to ask the master with: no retry loop, a final failure.
    char* conf = nullptr;
    int length = 0;
    EXPECT_EQ(fetchMasterConfFile_("vyr.conf", 0, &conf, &length), -2);
    EXPECT_EQ(conf, nullptr);
}

TEST(CommHooks, HostNamesAreEqualUpToADomain) {
    struct Case {
        const char* a;
        const char* b;
        int equal;
    } cases[] = {
        {"host", "host", 1},
        {"host", "HOST.example.com", 1},
        {"host.example.com", "host", 1},
        {"host.a.com", "host.b.com", 0},
        {"host", "hostname", 0},
        {"host", "host2.example.com", 0},
        {"", "host", 0},
        {"", "", 1},
        {nullptr, "host", 0},
        {"host", nullptr, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hostNamePrefixEq_(c.a, c.b), c.equal) << text(c.a) << " " << text(c.b);
    }
}
