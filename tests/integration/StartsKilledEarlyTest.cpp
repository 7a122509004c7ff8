// What a start records is told, also when that start is killed at once. Root's
// flow "root:up" mails its ends and runs one batch job of the stand-in batch
// system that waits for the test's go file; its Underrun handler mails the
// alarm "page" when the job ends. Root's flow "root:dn" starts at every end
// of up. Twelve instances of up run when the daemon is killed; their jobs
// end while it is down.
//
// The start takes in those ends: it writes each instance's "Finished flow"
// record, mails its end, raises its alarm and starts dn. The first start is
// killed right after it wrote its first "Finished flow" record, the second
// right after it wrote its first history record of any kind, both well
// within a second and a half of their start; then a start runs on. Every
// end mail, alarm and instance of dn comes once, as after a single start
// (the control).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/MailBox.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

using namespace daemonflows;

constexpr int kInstances = 12;

struct Row {
    const char* name;
    bool killStarts;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

int countOfText(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class StartsKilledEarly : public ::testing::TestWithParam<Row> {
  protected:
    StartsKilledEarly() {
        DaemonRunner::Options options = rootDemoOptions();
        options.env = {{"WK_SIM_MAILBOX", m_mailbox.path()}};
        // A start that is killed early must not wait to be killed.
        options.waitUntilListening = false;
        m_daemon = std::make_unique<DaemonRunner>(options);
    }
    ~StartsKilledEarly() override {
        if (m_daemon->running()) {
            m_daemon->stop(SIGKILL);
        }
    }

    bool start() { return startKeepingLogs(*m_daemon, m_runs); }
    std::string logs() const { return logsOfEveryRun(*m_daemon, m_runs); }
    // Starts the daemon and kills it once the history holds more than it
    // held before the start, by the count given.
    void startAndKillWhen(
        const std::function<bool(const std::string& before, const std::string& now)>& point) {
        const std::string log = m_daemon->dir().file("stderr.log");
        std::filesystem::rename(log, log + "." + std::to_string(++m_runs));
        const std::string before = historyText(*m_daemon);
        ASSERT_TRUE(m_daemon->start());
        const bool reached = eventually(
            [&] {
                if (point(before, historyText(*m_daemon)) || !m_daemon->running()) {
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                return false;
            },
            120);
        const int status = m_daemon->stop(SIGKILL);
        ASSERT_TRUE(reached) << logs();
        ASSERT_TRUE(WIFSIGNALED(status)) << status << logs();
    }

    void submit(const std::string& document) {
        const std::string answer = submitAsRoot(*m_daemon, document);
        ASSERT_EQ(elementText(answer, "return"), "0") << answer;
    }
    std::string upDocument() const {
        const std::string up = "root:up";
        return "<TaskweaveReq MainEntry=\"" + up +
               "\" Operation=\"Schedule\" Owner=\"root\" MailDestination=\"ops\">" +
               rootVyrJob(up + ":j",
                          "while [ ! -e " + m_files.file("go") + " ]; do sleep 0.2; done") +
               "<TaskweaveDef Name=\"" + up + "\">" +
               jobActivity(up, "j",
                           "<Exceptions><Exception Type=\"alarm\"><Event "
                           "GeneratorType=\"job_except\">Underrun," +
                               up + ":j,5</Event><JobDef ExecutionType=\"alarm\" Name=\"" + up +
                               ":pager\"><AlarmDef Value=\"page\"/></JobDef></Exception>"
                               "</Exceptions>") +
               "</TaskweaveDef></TaskweaveReq>";
    }
    std::string dnDocument() const {
        const std::string dn = "root:dn";
        return "<TaskweaveReq MainEntry=\"" + dn + "\" Operation=\"Schedule\" Owner=\"root\">" +
               "<JobDef ExecutionType=\"link\" Name=\"" + dn + ":l\"/><TaskweaveDef Name=\"" + dn +
               "\"><Events CombinationType=\"And\"><Event GeneratorType=\"flow\">End(root:up)"
               "</Event></Events><ActivityDef Name=\"l\" ImplementType=\"Job\" "
               "ImplementRefer=\"" +
               dn + ":l\"/></TaskweaveDef></TaskweaveReq>";
    }
    int batchEnds() const {
        int ends = 0;
        for (const std::string& line :
             readLines(m_daemon->workDir() + "/vyq/wkcluster/logdir/vyq.events")) {
            ends += line.rfind("\"JOB_FINISH\"", 0) == 0;
        }
        return ends;
    }

    TempDir m_files;
    TempDir m_mailbox;
    std::unique_ptr<DaemonRunner> m_daemon;
    int m_runs = 0;
};

}  // namespace

TEST_P(StartsKilledEarly, EveryEndIsToldOnce) {
    const Row row = GetParam();
    ASSERT_TRUE(start()) << logs();
    mkdir((m_daemon->workDir() + "/alarms").c_str(), 0755);
    writeFile(m_daemon->workDir() + "/alarms/page.alarm", "NOTIFICATION=EMAIL[pager]\n");
    ASSERT_EQ(elementText(sendRequest(m_daemon->port(), "WKDaemonReconfig", "<WK_AlarmReconfig/>",
                                      {}, "root")
                              .body,
                          "return"),
              "0");
    ASSERT_NO_FATAL_FAILURE(submit(dnDocument()));
    ASSERT_NO_FATAL_FAILURE(submit(upDocument()));
    std::vector<long> ups;
    for (int n = 0; n < kInstances; ++n) {
        const std::string answer =
            callAsRoot(*m_daemon, "WKScheduler", "WK_TriggerFlow",
                       "<flowName>root:up</flowName><variableList></variableList>");
        ASSERT_EQ(elementText(answer, "return"), "0") << answer;
        ups.push_back(std::stol(elementText(answer, "instanceId")));
    }
    ASSERT_TRUE(eventually(
        [&] {
            for (long id : ups) {
                if (jobField(instanceInfo(*m_daemon, id), std::to_string(id) + ":root:up:j",
                             "state") != "5") {
                    return false;
                }
            }
            return true;
        },
        120))
        << logs();

    ASSERT_TRUE(WIFSIGNALED(m_daemon->stop(SIGKILL)));
    m_files.write("go", "");
    ASSERT_TRUE(eventually([&] { return batchEnds() >= kInstances; }, 120));
    if (row.killStarts) {
        const std::string finished = "\"Finished flow\"";
        ASSERT_NO_FATAL_FAILURE(
            startAndKillWhen([&](const std::string& before, const std::string& now) {
                return countOfText(now, finished) > countOfText(before, finished);
            }));
        ASSERT_NO_FATAL_FAILURE(
            startAndKillWhen([](const std::string& before, const std::string& now) {
                return now.size() > before.size();
            }));
    }
    ASSERT_TRUE(start()) << logs();

    ASSERT_TRUE(eventually([&] { return allFinished(*m_daemon, ups); }, 240)) << logs();
    std::vector<long> dns;
    EXPECT_TRUE(eventually(
        [&] {
            dns = instancesOf(*m_daemon, "root:dn");
            return dns.size() >= ups.size() && allFinished(*m_daemon, dns);
        },
        240))
        << dns.size() << logs();
    // The end mail and the alarm of every instance of up, and the end mail
    // of every instance of dn (to its owner); mails leave one after
    // another, soon after their instances end.
    const size_t expected = 3 * ups.size();
    EXPECT_TRUE(eventually([&] { return readMailbox(m_mailbox.path()).size() >= expected; }, 60));
    const std::vector<MailRun> mails = readMailbox(m_mailbox.path());
    std::string all;
    for (const MailRun& mail : mails) {
        all += "----\n" + mail.input;
    }
    EXPECT_EQ(mails.size(), expected) << all;
    EXPECT_EQ(countOfText(all, "Subject: Flow root:dn, instance "), kInstances) << all;
    for (long id : ups) {
        const std::string ids = std::to_string(id);
        EXPECT_EQ(elementText(instanceInfo(*m_daemon, id), "state"), "2") << id;
        EXPECT_EQ(countOfText(all, "Subject: Flow root:up, instance " + ids + "\n"), 1)
            << "the end of " << id;
        EXPECT_EQ(countOfText(all, "Subject: Alarm <" + ids + ":root:up:pager> Raised\n"), 1)
            << "the alarm of " << id;
    }
    EXPECT_EQ(instancesOf(*m_daemon, "root:dn").size(), ups.size());
    EXPECT_EQ(countOfText(historyText(*m_daemon), "\"Raised\""), static_cast<int>(ups.size()))
        << historyText(*m_daemon);
    const int last = m_daemon->stop();
    EXPECT_TRUE(WIFEXITED(last) && WEXITSTATUS(last) == 0) << last << logs();
}

INSTANTIATE_TEST_SUITE_P(Starts, StartsKilledEarly,
                         ::testing::Values(Row{"OneStart", false}, Row{"TwoKilledStarts", true}),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });
