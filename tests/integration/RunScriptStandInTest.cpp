// The stand-in batch system of scripts/run.sh as root: its tree under
// work/vyq is root's alone, which its master writes for every user, so that
// no other account can forge a job's end, while another account's job still
// runs and ends through it; and a second run folder (WK_RUN_DIR) starts
// beside build/run, whose folder for the jobs is every user's.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/Poll.h"
#include "support/PortHolder.h"
#include "support/Readme.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"
#include "support/TestAccounts.h"

namespace fs = std::filesystem;

namespace {

#define WK_REQUIRE_ROOT_AND_ACCOUNTS()                                      \
    if (getuid() != 0) {                                                    \
        GTEST_SKIP() << "starts run.sh as root and acts as other accounts"; \
    }                                                                       \
    WK_REQUIRE_TEST_ACCOUNTS()

// Every entry below the folder that is not root's or that another account
// may write, with its owner and mode; the folder itself too.
std::vector<std::string> notRootsAlone(const std::string& folder) {
    std::vector<std::string> found;
    auto look = [&](const std::string& path) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) {
            return;
        }
        if (info.st_uid != 0 || (!S_ISLNK(info.st_mode) && (info.st_mode & 022) != 0)) {
            char mode[8];
            snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(info.st_mode & 07777));
            found.push_back(path + " (uid " + std::to_string(info.st_uid) + ", mode " + mode + ")");
        }
    };
    look(folder);
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        look(it->path().string());
    }
    return found;
}

// A shell command run as nobody: its exit status.
int asNobody(const std::string& command) {
    return runTool({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                    "/bin/sh", "-c", command})
        .status;
}

// A flow of root's whose one batch job runs as the user and tells who it ran
// as, in who.out of the job's folder in the run folder's output/.
std::string submitWho(const std::string& user) {
    return "<WK_SubmitFlow><ready>true</ready><xmlFlowDef><![CDATA[<TaskweaveReq "
           "MainEntry=\"root:who\"><JobDef Name=\"root:who:id\" ExecutionType=\"vyr\">"
           "<UserName Value=\"" +
           user +
           "\"/><JobCmdLine Value=\"id -un\"/><Stdout Value=\"who.out\"/></JobDef>"
           "<TaskweaveDef Name=\"root:who\"><ActivityDef Name=\"id\" ImplementType=\"Job\" "
           "ImplementRefer=\"root:who:id\"/></TaskweaveDef></TaskweaveReq>]]></xmlFlowDef>"
           "</WK_SubmitFlow>";
}

}  // namespace

// What the issue saw: the stand-in's folders and files were every account's,
// and a line appended to the event log by any account ended root's running
// job. Now everything there is root's, no other account writes any of it,
// and a job of another account runs as that account and ends Done, through
// vqsub run as that account and the master that runs it.
TEST(RunScriptStandIn, OnlyRootWritesTheStandInsTreeAndAnotherAccountsJobEndsDone) {
    WK_REQUIRE_ROOT_AND_ACCOUNTS();
    // The job's submission runs as wkuser through su with a shell that an
    // account without a login shell still runs, and its programs lie where
    // every account reaches them.
    ReadmeRun run({"WK_QN_CONF=QN_SU_COMMAND=/bin/su -s /bin/sh %u"}, "", "build");
    ASSERT_TRUE(run.start()) << run.output();
    const std::map<std::string, std::string> right = {{"QN-Credentials", run.credential()}};
    RawResponse r = sendRequest(run.port(), "WKScheduler", submitWho("wkuser"), right, "root");
    ASSERT_EQ(r.status, 200) << r.raw;
    ASSERT_EQ(elementText(r.body, "return"), "0") << r.raw;
    r = sendRequest(run.port(), "WKScheduler",
                    "<WK_TriggerFlow><flowName>root:who</flowName><variableList>"
                    "</variableList></WK_TriggerFlow>",
                    right, "root");
    ASSERT_EQ(r.status, 200) << r.raw;
    const std::string id = elementText(r.body, "instanceId");
    ASSERT_FALSE(id.empty()) << r.raw;
    const std::string query = "<WK_GetInstanceInfo><id>" + id + "</id></WK_GetInstanceInfo>";
    std::string answer;
    ASSERT_TRUE(eventually(
        [&] {
            answer = sendRequest(run.port(), "WKInstanceManager", query, right, "root").body;
            return elementText(answer, "state") == "2";
        },
        120))
        << answer << run.output();
    EXPECT_EQ(jobStates(answer), (std::map<std::string, std::string>{{id + ":root:who:id", "7"}}))
        << answer;
    // Another account's job runs in that account's folder of output/.
    const std::string who = run.runDir() + "/output/wkuser/who.out";
    EXPECT_EQ(readFile(who), "wkuser\n");
    struct stat info {};
    ASSERT_EQ(stat(who.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, getpwnam("wkuser")->pw_uid);

    // Once the job's script has gone with it, nothing there is another
    // account's or open to another account's writes.
    const std::string tree = run.runDir() + "/work/vyq";
    const std::string cluster = tree + "/wkcluster";
    EXPECT_TRUE(eventually([&] { return entryNames(cluster + "/sim/jobfiles").empty(); }))
        << cluster;
    EXPECT_EQ(notRootsAlone(tree), std::vector<std::string>{});

    // Nobody else writes the event log, the job table or the id counter.
    const std::string events = cluster + "/logdir/vyq.events";
    const std::string logged = readFile(events);
    ASSERT_NE(logged.find("\"JOB_FINISH\""), std::string::npos) << logged;
    const std::string counter = readFile(cluster + "/sim/jobid");
    struct Case {
        const char* what;
        std::string command;
    };
    const Case cases[] = {
        {"an end appended to the event log",
         "printf '\"JOB_STATUS\" \"10.1\" 1 1 64 0 0 0.0 1 0 0 0 0 0 0 \"\" \"\"\\n' >> '" +
             events + "'"},
        {"the event log replaced",
         "printf x > '" + events + ".new' && mv '" + events + ".new' '" + events + "'"},
        {"the id counter rewritten", "echo 0 > '" + cluster + "/sim/jobid'"},
        {"an entry added to the job table", "echo id=99 > '" + cluster + "/sim/jobs/99'"},
        {"the job table moved away",
         "mv '" + cluster + "/sim/jobs' '" + cluster + "/sim/elsewhere'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(asNobody(c.command), 0);
    }
    EXPECT_EQ(readFile(events), logged);
    EXPECT_EQ(readFile(cluster + "/sim/jobid"), counter);
    EXPECT_EQ(entryNames(cluster + "/sim/jobs"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(notRootsAlone(tree), std::vector<std::string>{});
}

// What the issue saw: once build/run was there, with its folder for the jobs
// open to every user (1777), run.sh as root refused a second run folder
// named by WK_RUN_DIR, for it checked the whole build tree but the run folder
// it was given. Now the second run folder serves, and build/run is left as
// it was.
TEST(RunScriptStandIn, ASecondRunFolderStartsAsRootBesideBuildRun) {
    if (getuid() != 0) {
        GTEST_SKIP() << "starts run.sh as root";
    }
    // The programs lie in the copy's build folder, beside build/run, as
    // release/ does in a build of the tree.
    ReadmeRun run({}, "", "build");
    ASSERT_TRUE(run.start()) << run.output();
    ASSERT_EQ(run.interrupt(), 0) << run.output();
    struct stat info {};
    ASSERT_EQ(stat((run.runDir() + "/output").c_str(), &info), 0);
    ASSERT_EQ(info.st_mode & 07777, 0755u);

    run.addEnvironment("WK_RUN_DIR=run2");
    ASSERT_TRUE(run.start()) << run.output();
    const std::string second = run.tree() + "/run2";
    EXPECT_NE(run.output().find("configuration   " + second + "/etc/qn.conf"), std::string::npos)
        << run.output();
    const std::string credential = readFile(second + "/etc/credential");
    const RawResponse r =
        sendRequest(run.port(), "WKServerInfoService", "<WK_GetJID/>",
                    {{"QN-Credentials", credential.substr(0, credential.find('\n'))}}, "root");
    EXPECT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(elementText(r.body, "return"), "0") << r.raw;
    EXPECT_EQ(stat((run.runDir() + "/output").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
}

// What the issue saw: run.sh refused a start when the stand-in daemons' ports
// (+ 2, + 4) were taken, not when the daemon's own second port, its
// execution monitors', was: wkuser listening there heard root's jobs'
// reports. Now run.sh names that port and starts nothing, as the daemon
// would not start without it.
TEST(RunScriptStandIn, AStartWhoseMonitorsPortIsTakenSaysSoAndStartsNothing) {
    WK_REQUIRE_ROOT_AND_ACCOUNTS();
    ReadmeRun run;
    PortHolder holder("wkuser", run.port() + 1);
    ASSERT_TRUE(holder.listening());
    EXPECT_FALSE(run.start()) << run.output();
    const int status = run.waitForExit(60);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status << run.output();
    EXPECT_NE(run.output().find("run.sh: port " + std::to_string(run.port() + 1) +
                                " (WK_PORT + 1, the daemon's execution monitors' port) is taken"),
              std::string::npos)
        << run.output();
    EXPECT_EQ(run.output().find("wksrv listens on port"), std::string::npos) << run.output();
    EXPECT_FALSE(fs::exists(run.runDir() + "/log/vqmaster.pid"));
    EXPECT_FALSE(sendRequest(run.port(), "WKServerInfoService", "<WK_GetJID/>").connected);
    EXPECT_EQ(holder.stop().bytes, "");
}
