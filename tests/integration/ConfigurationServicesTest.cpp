// The alarm, batch configuration and other-batch configuration services against
// the real daemon: the alarms of an empty work directory, and the batch
// services, answered by the stand-in batch system's listing commands after
// their own parameter checks.
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <string>

#include "support/DaemonRunner.h"
#include "support/RequestClient.h"

namespace {

DaemonRunner::Options verbose() {
    DaemonRunner::Options options;
    options.conf["QN_LOG_MASK"] = "LOG_DEBUG2";
    return options;
}

class ConfigurationServices : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(daemon.start()) << daemon.log(); }
    RawResponse ask(const std::string& service, const std::string& body) {
        return sendRequest(daemon.port(), service, body);
    }
    DaemonRunner daemon{verbose()};
};

}  // namespace

TEST_F(ConfigurationServices, GetAlarmsAnswersWithoutReturnAndKnowsNoOtherName) {
    RawResponse r = ask("WKAlarmManager", "<GetAlarms/>");
    EXPECT_EQ(r.status, 200);
    // No alarms directory: no alarms, and nothing failed.
    EXPECT_EQ(r.body, "<GetAlarmsResponse><Alarms/></GetAlarmsResponse>\r\n\r\n");
    RawResponse prefixed = ask("WKAlarmManager", "<WK_GetAlarms/>");
    EXPECT_EQ(prefixed.raw,
              "HTTP/1.0 407 EXCEPTION\nQN-ServerIntVersion: 10.201\nQN-Refusal: The service has no "
              "request method WK_GetAlarms.\n\n");
}

TEST_F(ConfigurationServices, BatchConfigurationAnswersFromTheBatchCommands) {
    utsname host{};
    ASSERT_EQ(uname(&host), 0);
    const std::string local = host.nodename;
    // request body, expected "return", a text the answer holds (or "")
    const struct {
        std::string body;
        const char* code;
        std::string holds;
    } cases[] = {
        {"<WK_GetHosts/>", "0", "Name=\"" + local + "\""},
        {"<WK_GetQueues/>", "0", "<item>normal</item>"},
        // The stand-in defines no service class and no application profile.
        {"<WK_GetServiceClasses/>", "0", ""},
        {"<WK_GetAppProfiles/>", "0", ""},
        {"<WK_GetHostInfo/>", "16001", ""},
        {"<WK_GetHostInfo><hostName>-x</hostName></WK_GetHostInfo>", "33", ""},
        {"<WK_GetHostInfo><hostName>node1&#9;-l</hostName></WK_GetHostInfo>", "33", ""},
        {"<WK_GetHostInfo><hostName>node1</hostName></WK_GetHostInfo>", "33", ""},
        {"<WK_GetHostInfo><hostName>" + local + "</hostName></WK_GetHostInfo>", "0",
         "Type=\"LINUX64\""},
        {"<WK_GetQueueInfo><queueName>-a</queueName></WK_GetQueueInfo>", "34", ""},
        {"<WK_GetQueueInfo><queueName>normal</queueName></WK_GetQueueInfo>", "0", "QUEUE: normal"},
        {"<WK_GetQueueInfo><queueName>night</queueName></WK_GetQueueInfo>", "34", ""},
        {"<WK_GetServiceClassInfo><serviceName>-l</serviceName></WK_GetServiceClassInfo>", "49",
         ""},
        {"<WK_GetServiceClassInfo/>", "16001", ""},
        {"<WK_GetServiceClassInfo><serviceName>gold</serviceName></WK_GetServiceClassInfo>", "49",
         ""},
        {"<WK_GetAppProfileInfo><profileName>a&#10;b</profileName></WK_GetAppProfileInfo>", "47",
         ""},
        {"<WK_GetAppProfileInfo><profileName>app</profileName></WK_GetAppProfileInfo>", "47", ""},
    };
    for (const auto& c : cases) {
        RawResponse r = ask("WKVYRCfg", c.body);
        ASSERT_EQ(r.status, 200) << c.body << ": " << r.raw;
        EXPECT_EQ(elementText(r.body, "return"), c.code) << c.body << ": " << r.body;
        if (!c.holds.empty()) {
            EXPECT_NE(r.body.find(c.holds), std::string::npos) << c.body << ": " << r.body;
        }
    }
    EXPECT_TRUE(daemon.waitForLog("<-x> names no batch object; no command is run")) << daemon.log();
    // Of the malformed and unknown names only "node1" got as far as the batch
    // command.
    EXPECT_EQ(countOf(daemon.log(), "vyhosts -l node1"), 1) << daemon.log();
}

TEST_F(ConfigurationServices, NoOtherBatchFolderListsNoOtherBatchSystem) {
    RawResponse r = ask("WKOtherBatchCfgService", "<WK_GetAllOtherBatchCfg/>");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body,
              "<WK_GetAllOtherBatchCfgResponse><otherbatch_cfg/><return>0</return>"
              "</WK_GetAllOtherBatchCfgResponse>\r\n\r\n");
}

TEST_F(ConfigurationServices, TheManualJobServiceOfAFreshDaemonListsNothing) {
    RawResponse r = ask("WKManual", "<WK_GetManualJobs/>");
    EXPECT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body,
              "<WK_GetManualJobsResponse><return>0</return><manualJobs/></WK_GetManualJobsResponse>"
              "\r\n\r\n");
}
