// Every end of an instance is mailed, also when the instance is rerun before
// the daemon has taken its end in. Root's flow "root:twice" mails its ends
// (no FlowStateMailWhen) and runs one batch job of the stand-in batch system
// that fails at its first run and succeeds at its second: each instance
// ends Exit, is rerun as soon as a client sees it ended, and ends Done. Each
// gets two end mails, the first telling the Exit, the second the Done.
//
// Under load the take-in of an end lags behind the instance's state: a
// rerun that came first began the instance's next run, and the take-in found
// the END of a run before it and mailed nothing. Fifty instances at once
// with processes that keep the test's cores busy show it now and then; the
// take-in held by the test switch before the mail shows it every time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/MailBox.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

using namespace daemonflows;

const char* const kFlow = "root:twice";

struct Row {
    const char* name;
    int instances;
    // The take-ins held before their mail until every rerun is acknowledged.
    bool holdTakeIns;
    // Busy processes beside the daemon.
    int hogs;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

std::string flowDocument(const std::string& out) {
    const std::string flow = kFlow;
    const std::string flag = out + "/#{TAG}";
    return "<TaskweaveReq MainEntry=\"" + flow +
           "\" Operation=\"Schedule\" Owner=\"root\" MailDestination=\"ops\">" +
           rootVyrJob(flow + ":x",
                      "test -e " + flag + " &amp;&amp; exit 0; touch " + flag + "; exit 1") +
           "<TaskweaveDef Name=\"" + flow + "\">" + jobActivity(flow, "x") +
           "</TaskweaveDef></TaskweaveReq>";
}

// Processes that spin until they are ended.
class Hogs {
  public:
    explicit Hogs(int count) {
        for (int n = 0; n < count; ++n) {
            const pid_t pid = fork();
            if (pid == 0) {
                for (volatile unsigned long spin = 0;; spin = spin + 1) {
                }
            }
            if (pid > 0) {
                m_pids.push_back(pid);
            }
        }
    }
    ~Hogs() {
        for (pid_t pid : m_pids) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    Hogs(const Hogs&) = delete;
    Hogs& operator=(const Hogs&) = delete;

  private:
    std::vector<pid_t> m_pids;
};

class EndMailsOfReruns : public ::testing::TestWithParam<Row> {
  protected:
    EndMailsOfReruns() {
        mkdir(m_out.c_str(), 0777);
        chmod(m_out.c_str(), 0777);
        DaemonRunner::Options options = rootDemoOptions();
        options.env = {{"WK_SIM_MAILBOX", m_mailbox.path()}};
        if (GetParam().holdTakeIns) {
            options.env["WK_FAULT_HOLD_END_TAKE_IN"] = m_holds.path();
            m_holds.write("before-mail", "");
        }
        m_daemon = std::make_unique<DaemonRunner>(options);
    }

    std::string state(long id) const { return elementText(instanceInfo(*m_daemon, id), "state"); }
    bool rerun(long id) const {
        const std::string answer = callAsRoot(
            *m_daemon, "WKInstanceManager", "WK_RerunInstance",
            "<id>" + std::to_string(id) +
                "</id><variableList></variableList><startPointsOnly>false</startPointsOnly>");
        return elementText(answer, "return") == "0";
    }
    // The end mails of the instance: how many tell its Exit, and its Done.
    std::pair<int, int> endMails(const std::vector<MailRun>& mails, long id) const {
        const std::string subject =
            "Subject: Flow " + std::string(kFlow) + ", instance " + std::to_string(id) + "\n";
        std::pair<int, int> ends{0, 0};
        for (const MailRun& mail : mails) {
            if (mail.input.find(subject) == std::string::npos) {
                continue;
            }
            ends.first +=
                mail.input.find("The flow instance has ended in Exit.") != std::string::npos;
            ends.second += mail.input.find("The flow instance has finished successfully.") !=
                           std::string::npos;
        }
        return ends;
    }

    TempDir m_files;
    TempDir m_mailbox;
    TempDir m_holds;
    const std::string m_out = m_files.file("out");
    std::unique_ptr<DaemonRunner> m_daemon;
};

}  // namespace

TEST_P(EndMailsOfReruns, EachEndIsMailed) {
    const Row row = GetParam();
    ASSERT_TRUE(m_daemon->start() && m_daemon->waitForLog("accepting client requests", 120))
        << m_daemon->log();
    const std::string submitted = submitAsRoot(*m_daemon, flowDocument(m_out));
    ASSERT_EQ(elementText(submitted, "return"), "0") << submitted;

    Hogs hogs(row.hogs);
    std::vector<long> ids;
    for (int n = 0; n < row.instances; ++n) {
        const std::string answer =
            callAsRoot(*m_daemon, "WKScheduler", "WK_TriggerFlow",
                       "<flowName>" + std::string(kFlow) + "</flowName><variableList>TAG=t" +
                           std::to_string(n) + "</variableList>");
        ASSERT_EQ(elementText(answer, "return"), "0") << answer;
        ids.push_back(std::stol(elementText(answer, "instanceId")));
    }
    // Each instance is rerun the moment it is seen ended Exit.
    std::map<long, bool> rerun;
    ASSERT_TRUE(eventually(
        [&] {
            for (long id : ids) {
                if (!rerun[id] && state(id) == "3") {
                    rerun[id] = this->rerun(id);
                }
            }
            for (long id : ids) {
                if (!rerun[id]) {
                    return false;
                }
            }
            return true;
        },
        240))
        << m_daemon->log();
    unlink(m_holds.file("before-mail").c_str());
    ASSERT_TRUE(eventually([&] { return allFinished(*m_daemon, ids); }, 240)) << m_daemon->log();
    // Mails leave one after another, the last soon after its instance ends.
    const size_t expected = 2 * ids.size();
    EXPECT_TRUE(eventually([&] { return readMailbox(m_mailbox.path()).size() >= expected; }, 60));
    const std::vector<MailRun> mails = readMailbox(m_mailbox.path());
    EXPECT_EQ(mails.size(), expected);
    for (long id : ids) {
        EXPECT_EQ(elementText(instanceInfo(*m_daemon, id), "state"), "2") << id;
        EXPECT_EQ(endMails(mails, id), std::make_pair(1, 1)) << "instance " << id;
    }
}

INSTANTIATE_TEST_SUITE_P(Reruns, EndMailsOfReruns,
                         ::testing::Values(Row{"TakeInsHeld", 6, true, 0},
                                           Row{"FiftyUnderLoad", 50, false, 2}),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });
