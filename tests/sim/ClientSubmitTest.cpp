// vqsub on the batch library's submission client (sim/vqsub) against the
// stand-in master that runs what it takes, both started on a run folder by
// scripts/simctl.sh: the job's whole life reaches the event log, bad options
// submit nothing, the fault switches still act, and each job runs as the
// user its request authenticates.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "SimRecords.h"
#include "batchlib/base/confEnv.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/calls/masterName.h"
#include "batchlib/comm/libServices.h"
#include "batchlib/comm/limCalls.h"
#include "batchlib/comm/limQueries.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/events/eventRec.h"
#include "batchlib/submit/submitPack.h"
#include "batchlib/xdr/jobSubReq.h"
#include "batchlib/xdr/submitReply.h"
#include "batchlib/xdr/submitReq.h"
#include "support/AsAccount.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/PortHolder.h"
#include "support/RequestClient.h"
#include "support/TestAccounts.h"
#include "support/xdr/XdrBuilders.h"
#include "vqmaster/VqmServer.h"

namespace {

const char* const kClient = "vqsub";

// Whether the kernel holds the client's end of a loopback connection from
// the client's port to the server's as a socket no process holds: in a
// state after the connection's end was sent, with neither owner nor inode.
bool heldByNoProcess(int clientPort, int serverPort) {
    char local[32];
    char remote[32];
    snprintf(local, sizeof local, "0100007F:%04X", clientPort);
    snprintf(remote, sizeof remote, "0100007F:%04X", serverPort);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream words(line);
        std::string slot, from, to, state, queues, timer, retransmits, uid, timeout, inode;
        words >> slot >> from >> to >> state >> queues >> timer >> retransmits >> uid >> timeout >>
            inode;
        if (from == local && to == remote) {
            return state != "01" && uid == "0" && inode == "0";
        }
    }
    return false;
}

int codeSubmitReq(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_submitReq(xdrs, static_cast<submitReq*>(record), hdr);
}

// A submission as a client writes it to the master: the header, the caller
// record naming the user, and the request to run the command.
std::string submissionOf(const std::string& user, const std::string& command) {
    submitReq request;
    memset(&request, 0, sizeof request);
    wktest::xdr::buildSubmitReq(&request, 1);
    free(request.command);
    request.command = strdup(command.c_str());
    vyrAuth caller{};
    const passwd* entry = getpwnam(user.c_str());
    caller.uid = entry != nullptr ? static_cast<int>(entry->pw_uid) : -1;
    caller.gid = entry != nullptr ? static_cast<int>(entry->pw_gid) : -1;
    strncpy(caller.vyrUserName, user.c_str(), sizeof caller.vyrUserName - 1);
    caller.kind = 5;
    std::vector<char> buffer(1 << 16);
    XDR xdrs;
    xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
    VYRHeader header{};
    defaultVYRHeader_(&header);
    header.opcode = 1;
    const bool encoded = xdr_encodeMsg(&xdrs, &request, &header, codeSubmitReq, 0, &caller) != 0;
    const u_int length = xdr_getpos(&xdrs);
    xdr_destroy(&xdrs);
    freeSubmitReq_(&request);
    return encoded ? std::string(buffer.data(), length) : std::string();
}

// A copy of a program of the build in a folder of the run folder, which
// another user can reach when the build lies in a folder only root enters.
std::string reachableCopy(const SimCluster& cluster, const std::string& from) {
    const std::string folder = cluster.dir().file("reach");
    const std::string to = folder + "/" + from.substr(from.rfind('/') + 1);
    const std::string command = "mkdir -p '" + folder + "' && chmod 755 '" + folder + "' && cp '" +
                                from + "' '" + to + "' && chmod 755 '" + to + "'";
    return system(command.c_str()) == 0 ? to : std::string();
}

// Runs simctl.sh on the cluster's run folder, as the user given (empty: as
// this process); its exit status. Another user runs copies of the script and
// the daemons.
int simctl(const SimCluster& cluster, const std::string& action, const std::string& user = "") {
    std::string script = std::string(WK_SOURCE_DIR) + "/scripts/simctl.sh";
    std::string simDir = SimCluster::simDir();
    if (!user.empty()) {
        script = reachableCopy(cluster, script);
        for (const char* daemon : {"/lim", "/vqmaster"}) {
            if (reachableCopy(cluster, SimCluster::simDir() + daemon).empty()) {
                return -1;
            }
        }
        simDir = cluster.dir().file("reach");
    }
    std::string command = std::string(user.empty() ? "" : "runuser -u " + user + " -- ") +
                          "env WK_SIM_DIR='" + simDir + "' '" + script + "' " + action + " '" +
                          cluster.dir().path() + "'";
    int status = system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ClientSubmit : public testing::Test {
  protected:
    void SetUp() override {
        int limPort = DaemonRunner::freePort();
        m_vqmPort = DaemonRunner::freePort();
        ASSERT_GT(limPort, 0);
        ASSERT_GT(m_vqmPort, 0);
        m_cluster = std::make_unique<SimCluster>(limPort, m_vqmPort);
    }
    void TearDown() override {
        if (m_started) {
            EXPECT_EQ(simctl(*m_cluster, "stop"), 0);
        }
        m_cluster.reset();
    }
    void start(const std::string& user = "") {
        if (!user.empty()) {
            // The daemons of another user write their logs and pid files here.
            chmod(m_cluster->dir().file("log").c_str(), 0777);
            for (const char* name : {"log/lim.log", "log/vqmaster.log"}) {
                unlink(m_cluster->dir().file(name).c_str());
            }
        }
        ASSERT_EQ(simctl(*m_cluster, "start", user), 0)
            << m_cluster->dir().read("log/lim.log") << m_cluster->dir().read("log/vqmaster.log");
        m_started = true;
    }
    std::unique_ptr<SimCluster> m_cluster;
    int m_vqmPort = 0;
    bool m_started = false;
};

TEST_F(ClientSubmit, AJobRunsEndToEndAndItsLifeIsLogged) {
    start();
    SimCluster::Result r = m_cluster->run(kClient, {"-J", "n1", "-o", "f", "echo hi"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    int id = submittedId(r.out);
    ASSERT_GT(id, 0) << r.out;
    EXPECT_EQ(r.out, "Job <" + std::to_string(id) + "> is submitted to default queue <normal>.\n");
    ASSERT_TRUE(waitForFinish(*m_cluster, id));
    bool ok = false;
    std::vector<SimRecord> records = jobRecords(readRecords(*m_cluster, &ok), id);
    ASSERT_TRUE(ok);
    ASSERT_EQ(records.size(), 5U) << describe(records);
    EXPECT_EQ(records[0].type, EVENT_JOB_NEW);
    EXPECT_EQ(records[0].jobName, "n1");
    EXPECT_EQ(records[0].userName, getpwuid(getuid())->pw_name);
    EXPECT_EQ(records[0].queue, "normal");
    EXPECT_EQ(records[0].fromHost, localHostName());
    EXPECT_EQ(records[1].type, EVENT_JOB_START);
    EXPECT_EQ(records[2].type, EVENT_JOB_STATUS);
    EXPECT_EQ(records[2].jStatus, 0x4);
    EXPECT_EQ(records[3].type, EVENT_JOB_STATUS);
    EXPECT_EQ(records[3].jStatus, 0x40);
    EXPECT_EQ(records[4].type, EVENT_JOB_FINISH);
    EXPECT_EQ(m_cluster->dir().read("f"), "hi\n");
}

// The counter is the stand-in's one: the old vqsub and the client never hand
// out one id twice. An array runs each element, %I and %J in its file names.
TEST_F(ClientSubmit, ArraysAndExitCodesRunAndIdsComeFromTheOneCounter) {
    start();
    SimCluster::Result old = m_cluster->run("vqsub", {"true"});
    ASSERT_EQ(old.exitCode, 0) << old.err;
    SimCluster::Result r =
        m_cluster->run(kClient, {"-J", "a[1-3]", "-o", "out.%J.%I", "echo $VYQ_JOBINDEX"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    int id = submittedId(r.out);
    EXPECT_EQ(id, submittedId(old.out) + 1) << r.out;
    ASSERT_TRUE(waitForFinish(*m_cluster, id, 3));
    for (int i = 1; i <= 3; ++i) {
        std::string name = "out." + std::to_string(id) + "." + std::to_string(i);
        EXPECT_EQ(m_cluster->dir().read(name), std::to_string(i) + "\n") << name;
    }
    // The job's script is gone with its last element.
    std::string script =
        m_cluster->dir().file("work/vyq/wkcluster/sim/jobfiles/" + std::to_string(id));
    EXPECT_TRUE(eventually([&] { return access(script.c_str(), F_OK) != 0; })) << script;
    // An exit code ends the job as EXIT unless the job's environment names
    // it a success.
    struct Case {
        std::string successValues;
        int endBits;
    } cases[] = {{"", 0x20}, {"4 3", 0x40}, {"4", 0x20}};
    for (const Case& c : cases) {
        std::map<std::string, std::string> env;
        if (!c.successValues.empty()) {
            env["VYQ_SUCCESS_EXIT_VALUES"] = c.successValues;
        }
        SimCluster::Result failing = m_cluster->run(kClient, {"exit 3"}, env);
        ASSERT_EQ(failing.exitCode, 0) << failing.err;
        int failed = submittedId(failing.out);
        ASSERT_TRUE(waitForFinish(*m_cluster, failed));
        std::vector<SimRecord> records = jobRecords(readRecords(*m_cluster), failed);
        ASSERT_EQ(records.size(), 5U) << describe(records);
        EXPECT_EQ(records[3].jStatus, c.endBits) << c.successValues;
        EXPECT_EQ(records[3].exitStatus, 0x300);
    }
}

// -H holds a job until vqresume, -w keeps one waiting for its condition;
// the stand-in's own commands act on the master's jobs.
TEST_F(ClientSubmit, HeldAndWaitingJobsStartWhenReleased) {
    start();
    int held = submittedId(m_cluster->run(kClient, {"-J", "first", "-H", "echo 1 >> order"}).out);
    ASSERT_GT(held, 0);
    int waiting = submittedId(
        m_cluster->run(kClient, {"-J", "second", "-w", "done(\"first\")", "echo 2 >> order"}).out);
    ASSERT_GT(waiting, 0);
    ASSERT_TRUE(waitForStatus(*m_cluster, held, 0x2));
    // The held job's status can be read before the waiting job's entry is
    // in the table: that is waited for as well.
    EXPECT_TRUE(eventually([&] {
        return m_cluster->entryValue(std::to_string(waiting), "state") == "1";
    })) << m_cluster->entryValue(std::to_string(waiting), "state");
    SimCluster::Result resumed = m_cluster->run("vqresume", {std::to_string(held)});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    ASSERT_TRUE(waitForFinish(*m_cluster, waiting));
    EXPECT_EQ(m_cluster->dir().read("order"), "1\n2\n");
}

// A job killed before it starts ends, and its script leaves the job-file
// folder with it, as a finished job's does.
TEST_F(ClientSubmit, AJobKilledBeforeItStartsTakesItsScriptAlong) {
    start();
    int held = submittedId(m_cluster->run(kClient, {"-J", "held", "-H", "echo ran >> ran"}).out);
    ASSERT_GT(held, 0);
    ASSERT_TRUE(waitForStatus(*m_cluster, held, 0x2));
    const std::string script =
        m_cluster->dir().file("work/vyq/wkcluster/sim/jobfiles/" + std::to_string(held));
    ASSERT_EQ(access(script.c_str(), F_OK), 0) << script;
    SimCluster::Result killed = m_cluster->run("vqkill", {std::to_string(held)});
    ASSERT_EQ(killed.exitCode, 0) << killed.err;
    ASSERT_TRUE(waitForFinish(*m_cluster, held));
    EXPECT_TRUE(eventually([&] { return access(script.c_str(), F_OK) != 0; })) << script;
    EXPECT_EQ(m_cluster->dir().read("ran"), "");
}

// A pack (one message of many submissions) becomes one job a request, each
// run by the master.
TEST_F(ClientSubmit, EveryRequestOfAPackRuns) {
    start();
    setenv("VYR_ENVDIR", m_cluster->etcDir().c_str(), 1);
    resetConfEnv_();
    resetLimCalls_();
    resetLimQueries_();
    resetMasterName_();
    resetVyqInit_();
    ASSERT_EQ(vyq_init("vqsub"), 0);
    struct Job {
        std::string name, out, command;
        jobSubReq req{};
    } jobs[] = {{"p1", m_cluster->dir().file("one"), "echo one", {}},
                {"p2", m_cluster->dir().file("two"), "echo two", {}}};
    std::vector<jobSubReq*> reqs;
    for (Job& job : jobs) {
        for (int& limit : job.req.rLimits) {
            limit = -1;
        }
        job.req.warningTimePeriod = -1;
        job.req.userPriority = -1;
        job.req.options = VYQ_SUB_JOB_NAME | VYQ_SUB_OUT_FILE;
        job.req.jobName = job.name.data();
        job.req.outFile = job.out.data();
        job.req.command = job.command.data();
        reqs.push_back(&job.req);
    }
    packJobReq pack{2, reqs.data()};
    packSubmitReply reply{};
    int submitted = 0;
    int failed = 0;
    testing::internal::CaptureStdout();
    int rc = vyq_submitPack(&pack, &reply, &submitted, &failed);
    std::string said = testing::internal::GetCapturedStdout();
    std::vector<int64_t> ids;
    for (int i = 0; i < reply.count; ++i) {
        if (reply.replies != nullptr && reply.replies[i] != nullptr) {
            ids.push_back(reply.replies[i]->jobId);
            free(reply.replies[i]->text1);
            free(reply.replies[i]->text2);
            free(reply.replies[i]);
        }
    }
    free(reply.replies);
    free(reply.errCodes);
    unsetenv("VYR_ENVDIR");
    resetVyqInit_();
    EXPECT_EQ(rc, 1) << said;
    EXPECT_EQ(submitted, 2);
    ASSERT_EQ(ids.size(), 2U) << said;
    for (int64_t id : ids) {
        ASSERT_TRUE(waitForFinish(*m_cluster, static_cast<int>(id))) << id;
    }
    EXPECT_EQ(m_cluster->dir().read("one"), "one\n");
    EXPECT_EQ(m_cluster->dir().read("two"), "two\n");
}

// Refused options and the fault switch leave the event log untouched.
TEST_F(ClientSubmit, BadOptionsAndFaultSwitchesSubmitNothing) {
    start();
    SimCluster::Result r = m_cluster->run(kClient, {"-W", "30/", "true"});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_NE(r.err.find("Bad RUNLIMIT specification"), std::string::npos) << r.err;
    // A pack file is refused, not dropped in favour of the command line's job.
    r = m_cluster->run(kClient, {"-pack", "jobs.pack", "true"});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_NE(r.err.find("-pack is not supported"), std::string::npos) << r.err;
    // What the master refuses: an array index list or a condition it cannot
    // read, a queue it does not have.
    const std::vector<std::vector<std::string>> refused = {
        {"-J", "arr[0-2]", "true"},    {"-J", "arr[1-5000]", "true"}, {"-w", "done(\"a\"", "true"},
        {"-w", "finished(a)", "true"}, {"-q", "nosuchqueue", "true"},
    };
    for (const auto& args : refused) {
        r = m_cluster->run(kClient, args, {{"VYQ_NTRIES", "1"}});
        EXPECT_NE(r.exitCode, 0) << args[1];
        EXPECT_NE(r.err.find("Job not submitted"), std::string::npos) << args[1] << ": " << r.err;
        EXPECT_EQ(submittedId(r.out), -1) << args[1];
    }
    m_cluster->setFaults("vqsub exit 3 The batch system is not responding\n");
    r = m_cluster->run(kClient, {"true"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("The batch system is not responding"), std::string::npos) << r.err;
    m_cluster->setFaults("");
    EXPECT_TRUE(m_cluster->recordLines().empty());
}

// A cluster starts its daemons and they end with its run folder, even when
// nobody stops them.
TEST(ClientSubmitDaemons, TheDaemonsEndWithTheirRunFolder) {
    std::vector<pid_t> pids;
    {
        SimCluster cluster;
        SimCluster::Result r = cluster.run("vqsub", {"-o", "f", "echo hi"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("is submitted to default queue <normal>."), std::string::npos)
            << r.out;
        ASSERT_TRUE(waitForFinish(cluster, submittedId(r.out)));
        EXPECT_EQ(cluster.dir().read("f"), "hi\n");
        for (const char* name : {"log/lim.pid", "log/vqmaster.pid"}) {
            pids.push_back(static_cast<pid_t>(atol(cluster.dir().read(name).c_str())));
            ASSERT_GT(pids.back(), 0) << name;
        }
        // Left running, as a test that ends abruptly would leave them.
        for (const char* name : {"log/lim.pid", "log/vqmaster.pid"}) {
            unlink(cluster.dir().file(name).c_str());
        }
    }
    for (pid_t pid : pids) {
        EXPECT_TRUE(eventually([&] { return kill(pid, 0) != 0; })) << pid;
    }
}

// A master run by root runs each job as the user its request names; a master
// run by a user refuses the jobs of anyone else, though the cluster names
// that user as its administrator, so that vqsub hands it the job.
TEST_F(ClientSubmit, JobsRunOnlyAsTheirOwnUser) {
    WK_REQUIRE_TEST_ACCOUNTS();
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to submit as another user";
    }
    start();
    // The run folder's output/ is the daemon's account's alone; a job of
    // another account writes in a folder of that account's own under it.
    std::string output = m_cluster->dir().file("output/wkuser");
    ASSERT_EQ(system(("install -d -o wkuser -m 0755 '" + output + "'").c_str()), 0);
    const std::string client = reachableCopy(*m_cluster, SimCluster::simDir() + "/" + kClient);
    ASSERT_FALSE(client.empty());
    std::string command = "runuser -u wkuser -- env VYR_ENVDIR='" + m_cluster->etcDir() +
                          "' sh -c 'cd \"$1\" && \"$2\" -o mine \"id -un\"' sh '" + output + "' '" +
                          client + "' > '" + output + "/said' 2>&1";
    ASSERT_EQ(system(command.c_str()), 0) << m_cluster->dir().read("output/wkuser/said");
    int id = submittedId(m_cluster->dir().read("output/wkuser/said"));
    ASSERT_GT(id, 0);
    ASSERT_TRUE(waitForFinish(*m_cluster, id));
    EXPECT_EQ(m_cluster->dir().read("output/wkuser/mine"), "wkuser\n");
    struct stat st {};
    ASSERT_EQ(stat((output + "/mine").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, getpwnam("wkuser")->pw_uid);
    std::vector<SimRecord> records = jobRecords(readRecords(*m_cluster), id);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].userName, "wkuser");

    ASSERT_EQ(simctl(*m_cluster, "stop"), 0);
    m_started = false;
    const std::string clusterFile = m_cluster->etcDir() + "/vyr.cluster.wkcluster";
    std::string cluster = readFile(clusterFile);
    const std::string admins = "Administrators = (root)";
    ASSERT_NE(cluster.find(admins), std::string::npos) << cluster;
    writeFile(clusterFile, cluster.replace(cluster.find(admins), admins.size(),
                                           "Administrators = (root wkuser)"));
    start("wkuser");
    size_t before = m_cluster->recordLines().size();
    SimCluster::Result r = m_cluster->run(kClient, {"-o", "f", "true"}, {{"VYQ_NTRIES", "1"}});
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_NE(r.err.find("User permission denied"), std::string::npos) << r.err;
    EXPECT_EQ(m_cluster->recordLines().size(), before);
}

// What the issue saw: with the master down, wkuser listening on its port
// received root's job script, with the job's variables and environment, from
// vqsub. Now vqsub asks the kernel who took its connection before it sends
// anything: a port that neither root, the submitter nor an administrator of
// the cluster holds gets nothing, and vqsub says who holds it.
TEST_F(ClientSubmit, NothingGoesToAMastersPortHeldByAnotherAccount) {
    WK_REQUIRE_TEST_ACCOUNTS();
    if (geteuid() != 0) {
        GTEST_SKIP() << "listens as another account: needs root";
    }
    start();
    const std::vector<std::string> job = {"-o", "f", "echo secret-of-root"};
    SimCluster::Result r = m_cluster->run(kClient, job);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The master alone goes; the load daemon still names it.
    const pid_t master = atoi(m_cluster->dir().read("log/vqmaster.pid").c_str());
    ASSERT_GT(master, 0);
    ASSERT_EQ(kill(master, SIGTERM), 0);
    ASSERT_TRUE(eventually([&] { return kill(master, 0) != 0; }));
    PortHolder holder("wkuser", m_vqmPort);
    ASSERT_TRUE(holder.listening());
    const size_t before = m_cluster->recordLines().size();
    r = m_cluster->run(kClient, job, {{"VYQ_NTRIES", "1"}});
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_NE(r.err.find("vqsub: the master's port "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" is held by the account wkuser"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was sent. Job not submitted."), std::string::npos) << r.err;
    const PortHolder::Heard heard = holder.stop();
    EXPECT_GE(heard.connections, 1);
    EXPECT_EQ(heard.bytes, "");
    EXPECT_EQ(m_cluster->recordLines().size(), before);
}

// What the issue saw: the master asked who sent a submission only once it
// had read it whole, and the kernel names root as the owner of a socket its
// sender has closed: a submission sent and closed at once could name any
// user, root included, and the master ran its job as that user. Now the
// master asks as it takes the connection, before reading anything, and
// refuses one whose owner cannot be told: nobody's submissions naming root
// and wkuser, closed at once while the master was busy (held), run nothing;
// kept open until answered, they are refused as not that user's, and
// nobody's own runs as nobody.
TEST_F(ClientSubmit, ASubmissionSentAndClosedAtOnceRunsNothing) {
    WK_REQUIRE_ROOT_AND_OTHER_ACCOUNTS();
    start();
    const pid_t master = atoi(m_cluster->dir().read("log/vqmaster.pid").c_str());
    ASSERT_GT(master, 0);
    const std::string folder = m_cluster->dir().file("output/nobody");
    ASSERT_EQ(system(("install -d -o nobody -m 0755 '" + folder + "'").c_str()), 0);
    const struct {
        const char* name;
        const char* user;
        bool closes;
        int code;  // the master's answer to a connection kept open
        bool runs;
    } cases[] = {
        {"naming root, closed at once", "root", true, 0, false},
        {"naming wkuser, closed at once", "wkuser", true, 0, false},
        {"naming root, kept open", "root", false, 17, false},
        {"naming wkuser, kept open", "wkuser", false, 17, false},
        {"naming nobody, kept open", "nobody", false, 0, true},
    };
    const char* const untold = "vqmaster: a connection whose owner cannot be told refused";
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string marker = folder + "/ran-" + std::to_string(++n);
        const std::string packet = submissionOf(c.user, "touch '" + marker + "'");
        ASSERT_FALSE(packet.empty());
        const int refusedBefore = countOf(m_cluster->dir().read("log/vqmaster.log"), untold);
        const size_t records = m_cluster->recordLines().size();
        // Held, the master takes the connection only once its sender has
        // closed it.
        if (c.closes) {
            ASSERT_EQ(kill(master, SIGSTOP), 0);
        }
        const int port = m_vqmPort;
        AccountProcess sender("nobody", [&](AccountProcess::Channel& channel) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                write(fd, packet.data(), packet.size()) != static_cast<ssize_t>(packet.size())) {
                channel.report("not sent");
                return;
            }
            if (c.closes) {
                sockaddr_in local{};
                socklen_t length = sizeof local;
                (void)getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
                close(fd);
                channel.report(std::to_string(ntohs(local.sin_port)));
                return;
            }
            char header[24] = {};
            const int size = vyrHeaderSize_();
            VYRHeader answer{};
            XDR xdrs;
            xdrmem_create(&xdrs, header, static_cast<u_int>(size), XDR_DECODE);
            const bool read = ::read(fd, header, static_cast<size_t>(size)) == size &&
                              xdr_VYRHeader(&xdrs, &answer) != 0;
            xdr_destroy(&xdrs);
            channel.report(read ? std::to_string(answer.opcode) : "no answer");
        });
        ASSERT_TRUE(sender.started());
        const std::string said = sender.nextReport(60);
        if (c.closes) {
            // Once its end has been acknowledged, the kernel holds the
            // closed end as no process's: the master takes it then.
            EXPECT_TRUE(eventually([&] { return heldByNoProcess(atoi(said.c_str()), port); }))
                << said;
            ASSERT_EQ(kill(master, SIGCONT), 0);
            EXPECT_TRUE(eventually([&] {
                return countOf(m_cluster->dir().read("log/vqmaster.log"), untold) > refusedBefore;
            })) << m_cluster->dir().read("log/vqmaster.log");
        } else {
            EXPECT_EQ(said, std::to_string(c.code));
        }
        EXPECT_TRUE(sender.finish());
        if (c.runs) {
            EXPECT_TRUE(eventually([&] { return std::filesystem::exists(marker); }));
            struct stat made {};
            EXPECT_EQ(stat(marker.c_str(), &made), 0);
            EXPECT_EQ(made.st_uid, getpwnam("nobody")->pw_uid);
        } else {
            EXPECT_FALSE(std::filesystem::exists(marker));
            EXPECT_EQ(m_cluster->recordLines().size(), records);
        }
    }
}

// What the issue saw: vqsub waited for the master to take its connection
// before it asked who held the port, as the request tool did. Now it asks for
// the owner of the port's listener, known at once: a listener that takes a
// connection only once its first bytes have come gets the submission when it
// is root's, and nothing when it is wkuser's.
TEST_F(ClientSubmit, TheMastersPortHolderIsToldBeforeItTakesTheConnection) {
    WK_REQUIRE_TEST_ACCOUNTS();
    if (geteuid() != 0) {
        GTEST_SKIP() << "listens as another account: needs root";
    }
    start();
    const pid_t master = atoi(m_cluster->dir().read("log/vqmaster.pid").c_str());
    ASSERT_GT(master, 0);
    ASSERT_EQ(kill(master, SIGTERM), 0);
    ASSERT_TRUE(eventually([&] { return kill(master, 0) != 0; }));
    const std::vector<std::string> job = {"-o", "f", "echo secret-of-root"};
    for (const char* account : {"root", "wkuser"}) {
        SCOPED_TRACE(account);
        const bool roots = std::string(account) == "root";
        PortHolder holder(account, m_vqmPort, PortHolder::Family::IPv4, "",
                          PortHolder::Taking::OnFirstBytes);
        ASSERT_TRUE(holder.listening());
        const size_t before = m_cluster->recordLines().size();
        const SimCluster::Result r = m_cluster->run(kClient, job, {{"VYQ_NTRIES", "1"}});
        // The listener answers nothing.
        EXPECT_NE(r.exitCode, 0) << r.out;
        if (roots) {
            EXPECT_EQ(r.err.find(" is held by the account "), std::string::npos) << r.err;
        } else {
            EXPECT_NE(r.err.find(" is held by the account wkuser"), std::string::npos) << r.err;
        }
        const PortHolder::Heard heard = holder.stop();
        if (roots) {
            EXPECT_NE(heard.bytes.find("echo secret-of-root"), std::string::npos)
                << heard.bytes.size();
        } else {
            EXPECT_EQ(heard.bytes, "");
        }
        EXPECT_EQ(m_cluster->recordLines().size(), before);
    }
}

// The master tells who is at the other end of a connection by the kernel's
// socket table, not by what the request claims.
TEST(ClientSubmitPeer, TheConnectionsOwnerIsFound) {
    WK_REQUIRE_TEST_ACCOUNTS();
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in sin {};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof sin;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&sin), sizeof sin), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&sin), &length), 0);
    uid_t user = getpwnam("wkuser")->pw_uid;
    gid_t group = getpwnam("wkuser")->pw_gid;
    pid_t child = fork();
    if (child == 0) {
        if (setgid(group) != 0 || setuid(user) != 0) {
            _exit(2);
        }
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) {
            _exit(3);
        }
        char byte = 0;
        // Held open until the parent has looked.
        _exit(read(fd, &byte, 1) >= 0 ? 0 : 4);
    }
    int theirs = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(theirs, 0);
    EXPECT_EQ(VqmServer::peerUid(theirs), static_cast<long>(user));
    close(theirs);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    int mine = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(mine, reinterpret_cast<sockaddr*>(&sin), sizeof sin), 0);
    int accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_EQ(VqmServer::peerUid(accepted), static_cast<long>(geteuid()));
    close(accepted);
    close(mine);
    close(listener);
}

}  // namespace
