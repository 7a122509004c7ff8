// The whole daemon's start, recovery and stop against the real binary: the
// ten logged recovery steps, the files start-up leaves, the refused set-ups,
// the order of the shutdown and what a restart on the same work directory
// finds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/PortHolder.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"
#include "support/TestAccounts.h"

namespace {

using Strings = std::vector<std::string>;

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::string shortHostUpper() {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::string name(host);
    name = name.substr(0, name.find('.'));
    for (char& c : name) {
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

// The texts of the log lines, without time, process, thread and level.
Strings logTexts(const std::string& log) {
    static const std::regex prefix(R"(^\d{4} \w{3} \d{2} \d{2}:\d{2}:\d{2} \d+ \d+ \d+ )");
    Strings texts;
    size_t from = 0;
    while (from < log.size()) {
        size_t eol = log.find('\n', from);
        std::string line =
            log.substr(from, eol == std::string::npos ? std::string::npos : eol - from);
        // Only the daemon's own lines: the local jobs' monitor it starts
        // writes to the same stream whenever it gets to run.
        if (line.rfind("eem.local: ", 0) != 0) {
            texts.push_back(std::regex_replace(line, prefix, ""));
        }
        if (eol == std::string::npos) {
            break;
        }
        from = eol + 1;
    }
    while (!texts.empty() && texts.back().empty()) {
        texts.pop_back();
    }
    return texts;
}

// The texts, in this order, each after the one before (other lines between).
::testing::AssertionResult inOrder(const Strings& texts, const Strings& expected) {
    size_t at = 0;
    for (const std::string& want : expected) {
        while (at < texts.size() && texts[at] != want) {
            ++at;
        }
        if (at == texts.size()) {
            return ::testing::AssertionFailure() << "missing or out of order: " << want;
        }
        ++at;
    }
    return ::testing::AssertionSuccess();
}

bool ready(DaemonRunner& daemon) {
    return daemon.start() && daemon.waitForLog("The daemon is accepting client requests.");
}

const char* const kRecoverySteps[] = {"Snapshot Service",
                                      "Flow Cache",
                                      "Flow Instance Cache",
                                      "User Variable Manager",
                                      "Exception Handler Manager",
                                      "Flow Manager",
                                      "Flow Scheduler",
                                      "Instance Manager",
                                      "Event Switchboard",
                                      "All Event Generator"};

// A history line of the daemon's own: category, user, time, key, action and
// the empty action data, each quoted and followed by a blank.
::testing::AssertionResult isDaemonRecord(const std::string& line, const std::string& action) {
    static const std::regex form(R"re(^"DAEMON" "root" "(\d+)" "daemon" "(\w+)" " " $)re");
    std::smatch match;
    if (!std::regex_match(line, match, form)) {
        return ::testing::AssertionFailure() << "not a daemon record: [" << line << "]";
    }
    if (match[2] != action) {
        return ::testing::AssertionFailure() << "action " << match[2] << ", not " << action;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(StartupShutdown, AnEmptyWorkDirectoryRecoversInTenLoggedStepsAndLeavesItsFiles) {
    DaemonRunner daemon;
    ASSERT_TRUE(ready(daemon)) << daemon.log();
    Strings expected = {"Starting Recovery (10 Steps in Total)."};
    for (int step = 1; step <= 10; ++step) {
        std::string suffix = " Recovery (Step " + std::to_string(step) + " of 10).";
        expected.push_back(std::string("Starting ") + kRecoverySteps[step - 1] + suffix);
        expected.push_back(std::string("Finished ") + kRecoverySteps[step - 1] + suffix);
        if (step >= 9) {
            expected.push_back("Waiting for event queue to be cleared up.");
            expected.push_back("Event queue is now empty.");
        }
    }
    expected.push_back("Finished Recovery (10 Steps in Total).");
    expected.push_back("WKTaskweaveDaemon::initApp() Finished.");
    expected.push_back("The daemon is accepting client requests.");
    Strings texts = logTexts(daemon.log());
    EXPECT_TRUE(inOrder(texts, expected)) << daemon.log();
    // Each step's pair stands together: nothing of the next step starts early.
    for (int step = 1; step <= 10; ++step) {
        std::string suffix = " Recovery (Step " + std::to_string(step) + " of 10).";
        int starts = 0;
        for (const std::string& t : texts) {
            starts += t.find(suffix) != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(starts, 2) << suffix;
    }

    EXPECT_EQ(readFile(daemon.workDir() + "/system/server.address"),
              shortHostUpper() + ":" + std::to_string(daemon.port()));
    struct stat st {};
    ASSERT_EQ(stat((daemon.workDir() + "/tmp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 01777u);
    Strings history = readLines(daemon.workDir() + "/history/history.log.1");
    ASSERT_EQ(history.size(), 1u);
    EXPECT_TRUE(isDaemonRecord(history[0], "Startup"));
    EXPECT_EQ(sendRequest(daemon.port(), "WKServerInfoService", "<WK_IsRealtime/>").status, 200);
}

TEST(StartupShutdown, SigtermEndsWithTheCleanupLinesAShutdownRecordAndNoLockFile) {
    const bool root = getuid() == 0;
    // Lines held in the log buffer as shipped, all written by the end.
    DaemonRunner::Options buffered;
    buffered.conf["QN_LOG_FLUSH_INTERVAL"] = "1000";
    DaemonRunner first(buffered);
    ASSERT_TRUE(ready(first)) << first.log();
    const std::string lock = first.workDir() + "/lock/#wksrv.lock";
    if (root) {
        EXPECT_TRUE(exists(lock));
    }
    int status = first.stop(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << first.log();
    EXPECT_EQ(WEXITSTATUS(status), 0) << first.log();
    Strings texts = logTexts(first.log());
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "WKTaskweaveDaemon::cleanup() Finished.") << first.log();
    EXPECT_EQ(texts.back(), "The daemon has shut down.");
    EXPECT_TRUE(inOrder(texts, {"The daemon has stopped accepting client requests.",
                                "WKTaskweaveDaemon::cleanup() Entered.",
                                "WKSnapshotService::systemSnapshot: The snapshot has been "
                                "committed.",
                                "WKTaskweaveDaemon::cleanup() Finished."}))
        << first.log();
    EXPECT_FALSE(exists(lock));
    Strings history = readLines(first.workDir() + "/history/history.log.1");
    ASSERT_EQ(history.size(), 2u) << readFile(first.workDir() + "/history/history.log.1");
    EXPECT_TRUE(isDaemonRecord(history[0], "Startup"));
    EXPECT_TRUE(isDaemonRecord(history[1], "Shutdown"));

    // A restart on the same work directory goes on with the same history file.
    DaemonRunner::Options options;
    options.conf["QN_WORK_DIR"] = first.workDir();
    DaemonRunner second(options);
    ASSERT_TRUE(ready(second)) << second.log();
    history = readLines(first.workDir() + "/history/history.log.1");
    ASSERT_EQ(history.size(), 3u);
    EXPECT_TRUE(isDaemonRecord(history[2], "Startup"));
    EXPECT_EQ(readFile(first.workDir() + "/system/server.address"),
              shortHostUpper() + ":" + std::to_string(second.port()));
}

// A second daemon on a work directory in use: it says at once who holds the
// lock, and a stop signal ends its wait at once without its touching anything
// of the running daemon's.
TEST(StartupShutdown, ASecondDaemonSaysTheWorkDirectoryIsInUseAndAStopSignalEndsItsWait) {
    if (getuid() != 0) {
        GTEST_SKIP() << "the lock file is kept only by a daemon running as root";
    }
    DaemonRunner first;
    ASSERT_TRUE(ready(first)) << first.log();
    const std::string lock = first.workDir() + "/lock/#wksrv.lock";
    const std::string address = first.workDir() + "/system/server.address";
    const std::string addressBefore = readFile(address);
    const std::string lockBefore = readFile(lock);
    char host[64] = {};
    gethostname(host, sizeof host - 1);
    const std::string report = "its lock file " + lock +
                               " is held by a running daemon on this host (" + host +
                               "). This daemon tries again every 30 seconds and ends after "
                               "210 seconds unless the lock is given up; SIGINT (Ctrl-C) or "
                               "SIGTERM ends it now.";
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        DaemonRunner::Options options;
        options.conf["QN_WORK_DIR"] = first.workDir();
        options.waitUntilListening = false;
        DaemonRunner second(options);
        ASSERT_TRUE(second.start());
        ASSERT_TRUE(second.waitForLog(report)) << second.log();
        kill(second.pid(), signal);
        // Far inside the 30 seconds to the next attempt: only the signal can
        // have ended the wait.
        int status = second.waitForExit(10);
        ASSERT_TRUE(WIFEXITED(status)) << second.log();
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const std::string log = second.log();
        EXPECT_EQ(countOf(log, report), 1) << log;
        EXPECT_TRUE(inOrder(
            logTexts(log),
            {"WKSignalHandler::worker: Signal " + std::to_string(signal) + ": the daemon stops.",
             "WKLockFile::getLockAtStartup: a stop signal ended the wait for the "
             "lock file; the daemon ends without having used the work directory " +
                 first.workDir() + "."}))
            << log;
        EXPECT_EQ(log.find("Starting Recovery"), std::string::npos) << log;
        // The running daemon keeps its lock, its address and its service.
        EXPECT_EQ(readFile(lock), lockBefore);
        EXPECT_EQ(readFile(address), addressBefore);
        EXPECT_EQ(sendRequest(first.port(), "WKServerInfoService", "<WK_IsRealtime/>").status, 200);
    }
}

TEST(StartupShutdown, EachRefusedSetUpExits203WithItsMessageAndIsTakenApart) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> conf;
        std::string message;
        // A file that stands where the temporary directory belongs.
        bool blockTempDir = false;
        // The stand-in metascripts are taken away where the runs read them.
        bool withoutMetascripts = false;
    };
    const std::vector<Case> cases = {
        {"batch local directory",
         {{"VYQ_LOCALDIR", "/var/tmp/vyq"}},
         "VYQ_LOCALDIR is configured; the daemon does not run with a local batch directory."},
        {"provenance without its scripts",
         {{"QN_ENABLE_DATA_PROVENANCE", "y"}},
         "Data provenance is on, but the meta scripts wqsetmeta, wqsetfileid and wqgetmeta are "
         "missing under QN_ENVDIR/metascripts.",
         false,
         true},
        {"no administrator",
         {{"QN_ADMINS", ""}},
         "Exception 38: No administrator is configured (QN_ADMINS)."},
        {"empty work directory",
         {{"QN_WORK_DIR", ""}},
         "WKTaskweaveDaemon::initExecTempDir: QN_WORK_DIR is not configured."},
        {"temporary directory in the way", {}, "Unable to create the directory ", true},
        {"switch no reader takes",
         {{"QN_ENABLE_DATA_PROVENANCE", "maybe"}},
         "The value <maybe> of QN_ENABLE_DATA_PROVENANCE is not a boolean: write true or false "
         "(yes/no, y/n, 1/0)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DaemonRunner::Options options;
        options.conf = c.conf;
        // Lines held in the log buffer as shipped, all written by the end.
        options.conf["QN_LOG_FLUSH_INTERVAL"] = "1000";
        options.waitUntilListening = false;
        if (c.withoutMetascripts) {
            options.prepare = [](const std::string& runDir) {
                std::filesystem::remove_all(runDir + "/etc/metascripts");
            };
        }
        DaemonRunner daemon(options);
        if (c.blockTempDir) {
            daemon.dir().write("work/tmp", "not a directory");
        }
        ASSERT_TRUE(daemon.start());
        int status = daemon.waitForExit(120);
        ASSERT_TRUE(WIFEXITED(status)) << daemon.log();
        EXPECT_EQ(WEXITSTATUS(status), 203) << daemon.log();
        std::string log = daemon.log();
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        // The partly built daemon is taken apart in order, and what it never
        // built leaves no trace: no last snapshot, no history record.
        Strings texts = logTexts(log);
        EXPECT_TRUE(
            inOrder(texts, {"wksrv failed to start.", "WKTaskweaveDaemon::cleanup() Entered.",
                            "WKTaskweaveDaemon::cleanup() Finished.", "The daemon has shut down."}))
            << log;
        EXPECT_EQ(log.find("A snapshot starts."), std::string::npos);
        EXPECT_EQ(log.find("Starting Recovery"), std::string::npos);
        EXPECT_FALSE(exists(daemon.workDir() + "/lock/#wksrv.lock"));
    }
}

// What the issue saw: with wkuser listening on the daemon's port + 1, the
// daemon logged that it could not bind it and served on; root's local jobs'
// monitor then sent wkuser its jobs' reports (names, users, output paths),
// and the jobs' ends were lost: their instances stayed Running until the next
// start. Now a daemon that cannot have the monitors' port does not start, as
// one that cannot have its request port, and says which port: it serves
// nothing, recovers nothing, and wkuser's listener hears nothing.
TEST(StartupShutdown, ADaemonWithoutTheMonitorsPortDoesNotStartAndNamesIt) {
    WK_REQUIRE_ROOT_AND_OTHER_ACCOUNTS();
    DaemonRunner::Options options;
    options.port = DaemonRunner::freePort();
    options.conf["QN_LOG_FLUSH_INTERVAL"] = "1000";
    options.waitUntilListening = false;
    PortHolder holder("wkuser", options.port + 1);
    ASSERT_TRUE(holder.listening());
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start());
    const int status = daemon.waitForExit(120);
    ASSERT_TRUE(WIFEXITED(status)) << daemon.log();
    EXPECT_EQ(WEXITSTATUS(status), 203) << daemon.log();
    const std::string log = daemon.log();
    EXPECT_NE(
        log.find("The execution monitors' port 127.0.0.1:" + std::to_string(options.port + 1) +
                 " (QN_PORT + 1) cannot be had: the daemon does not start without it."),
        std::string::npos)
        << log;
    EXPECT_TRUE(inOrder(logTexts(log), {"Exception 14: Unable to create the listening socket.",
                                        "wksrv failed to start.", "The daemon has shut down."}))
        << log;
    EXPECT_EQ(log.find("Starting Recovery"), std::string::npos);
    EXPECT_EQ(log.find("The daemon is accepting client requests."), std::string::npos);
    EXPECT_FALSE(sendRequest(options.port, "WKServerInfoService", "<WK_GetJID/>").connected);
    const PortHolder::Heard heard = holder.stop();
    EXPECT_EQ(heard.connections, 0);
    EXPECT_EQ(heard.bytes, "");
}

// Without the batch system's version command (none on PATH, no VYR_BINDIR)
// the start fails with the catalogue's text of the failure, which names the
// command: the catalogue is read before the configuration has settled its
// version folder.
TEST(StartupShutdown, WithoutTheVersionCommandTheStartFailsWithTheCataloguesText) {
    const std::string path = "/usr/bin:/bin";
    if (access("/usr/bin/vyid", F_OK) == 0 || access("/bin/vyid", F_OK) == 0) {
        GTEST_SKIP() << "this host has a vyid of its own";
    }
    DaemonRunner::Options options;
    options.waitUntilListening = false;
    options.batchDaemons = false;
    options.commandPrefix = {"/usr/bin/env", "-u", "VYR_BINDIR", "PATH=" + path};
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start());
    int status = daemon.waitForExit(120);
    ASSERT_TRUE(WIFEXITED(status)) << daemon.log();
    EXPECT_EQ(WEXITSTATUS(status), 203) << daemon.log();
    const std::string log = daemon.log();
    EXPECT_NE(log.find("Exception 26014: Unable to read the batch system version from the command "
                       "vyid."),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("No text found"), std::string::npos) << log;
}

// An idle daemon on a fresh work directory: the batch system has written no
// event log yet, which the log says once, not at each of the follower's looks;
// and the start looks for no instance in an empty item name.
TEST(StartupShutdown, AnIdleDaemonSaysOnceThatTheEventLogIsMissing) {
    DaemonRunner::Options options;
    options.conf["QN_VYR_EVENT_POLL"] = "1";
    // The follower's looks (level 8) are in the log to be counted.
    options.conf["QN_LOG_MASK"] = "LOG_DEBUG1";
    DaemonRunner daemon(options);
    ASSERT_TRUE(ready(daemon)) << daemon.log();
    auto countIn = [](const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            ++n;
        }
        return n;
    };
    const std::string look = "WKVYREventsFile::refresh(): Entered";
    auto looksAfterStart = [&] {
        const std::string log = daemon.log();
        const size_t started = log.find("The daemon is accepting client requests.");
        return started == std::string::npos ? 0 : countIn(log.substr(started), look);
    };
    ASSERT_TRUE(eventually([&] { return looksAfterStart() >= 3; }, 120)) << daemon.log();
    EXPECT_FALSE(exists(daemon.workDir() + "/vyq/wkcluster/logdir/vyq.events"));
    const std::string log = daemon.log();
    EXPECT_EQ(countIn(log, "The batch event-log folder holds no event-log file."), 1) << log;
    EXPECT_EQ(countIn(log, "carries no instance id"), 0) << log;
}

TEST(StartupShutdown, ProvenanceStartsWithItsScriptsInEverySpellingOfASwitch) {
    // The stand-in metascripts come with the run folder (scripts/mkconf.sh).
    struct Case {
        const char* value;
        bool announced;
    };
    const Case cases[] = {{"y", true}, {"Yes", true}, {"0", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        DaemonRunner::Options options;
        options.conf["QN_ENABLE_DATA_PROVENANCE"] = c.value;
        DaemonRunner daemon(options);
        ASSERT_TRUE(ready(daemon)) << daemon.log();
        EXPECT_EQ(daemon.log().find("QN_ENABLE_DATA_PROVENANCE is true and data provenance "
                                    "feature is enabled.") != std::string::npos,
                  c.announced);
    }
}

TEST(StartupShutdown, ADefinitionStoredByAnEarlierRunIsInTheFlowCacheAfterARestart) {
    // A link under its full names: the product daemon has no agent for batch
    // jobs to read one with, and a flow is named with its owner.
    const std::string submit =
        "<WK_SubmitFlow><ready>true</ready><xmlFlowDef><![CDATA["
        "<TaskweaveReq MainEntry=\"root:restart_probe\">"
        "<JobDef Name=\"root:restart_probe:only\" ExecutionType=\"link\">"
        "<UserName Value=\"root\"/></JobDef>"
        "<TaskweaveDef Name=\"root:restart_probe\">"
        "<ActivityDef ImplementType=\"Job\" ImplementRefer=\"root:restart_probe:only\" "
        "Name=\"only\"/>"
        "</TaskweaveDef></TaskweaveReq>]]></xmlFlowDef></WK_SubmitFlow>";
    DaemonRunner first;
    ASSERT_TRUE(ready(first)) << first.log();
    RawResponse stored = sendRequest(first.port(), "WKScheduler", submit);
    ASSERT_EQ(stored.status, 200) << stored.raw;
    ASSERT_NE(stored.body.find("<return>0</return>"), std::string::npos) << stored.raw;
    ASSERT_EQ(WEXITSTATUS(first.stop(SIGTERM)), 0);

    DaemonRunner::Options options;
    options.conf["QN_WORK_DIR"] = first.workDir();
    DaemonRunner second(options);
    ASSERT_TRUE(ready(second)) << second.log();
    RawResponse queried = sendRequest(second.port(), "WKScheduler",
                                      "<WK_QueryFlow><flowName>root:restart_probe</flowName>"
                                      "</WK_QueryFlow>");
    ASSERT_EQ(queried.status, 200) << queried.raw;
    EXPECT_NE(queried.body.find("<return>0</return>"), std::string::npos) << queried.raw;
    EXPECT_NE(queried.body.find("restart_probe"), std::string::npos) << queried.raw;
}
