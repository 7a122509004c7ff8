// The stand-in load daemon against a cluster's run folder: the program
// sim/lim as run.sh would start it, and its server on a thread of the test;
// and the stand-in master daemon sim/vqmaster beside it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/confEnv.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/calls/groupQuery.h"
#include "batchlib/calls/masterName.h"
#include "batchlib/comm/clusterName.h"
#include "batchlib/comm/limCalls.h"
#include "batchlib/comm/limQueries.h"
#include "batchlib/rsv/rsvPolicyQuery.h"
#include "lim/LimServer.h"
#include "support/DaemonRunner.h"
#include "support/SimCluster.h"
#include "support/TempDir.h"

namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A port free for UDP and TCP on the loopback address a moment ago.
int freePort() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in sin {};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof sin;
        int port = 0;
        if (bind(udp, reinterpret_cast<struct sockaddr*>(&sin), sizeof sin) == 0 &&
            getsockname(udp, reinterpret_cast<struct sockaddr*>(&sin), &length) == 0 &&
            bind(tcp, reinterpret_cast<struct sockaddr*>(&sin), sizeof sin) == 0) {
            port = ntohs(sin.sin_port);
        }
        close(udp);
        close(tcp);
        if (port > 0) {
            return port;
        }
    }
    return 0;
}

int codeMaster(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_masterInfo(xdrs, static_cast<masterInfo*>(record), hdr);
}

int codeConfFile(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_vyrConfFile(xdrs, static_cast<vyrConfFile*>(record), hdr);
}

struct ClusterName {
    char name[41];
};

int codeClusterName(XDR* xdrs, void* record, VYRHeader*) {
    char* p = static_cast<ClusterName*>(record)->name;
    return xdr_string(xdrs, &p, 40);
}

// The library reading the cluster's configuration.
void useEtc(const std::string& etc) {
    setenv("VYR_ENVDIR", etc.c_str(), 1);
    resetConfEnv_();
    resetLimCalls_();
    resetLimQueries_();
    ASSERT_EQ(initenv_(nullptr, nullptr), 0) << vyerrno;
}

void useCluster(const SimCluster& cluster) {
    useEtc(cluster.etcDir());
}

TEST(LimStandIn, WithoutAPortTheRunFolderNamesNoLoadDaemon) {
    TempDir run;
    DaemonRunner::makeConfiguration(run.path(), {});
    EXPECT_EQ(fileText(run.file("etc/vyr.conf")).find("VYR_LIM_PORT"), std::string::npos);
    if (getservbyname("lim", "udp") != nullptr) {
        GTEST_SKIP() << "this host registers a lim service";
    }
    useEtc(run.file("etc"));
    masterInfo info{};
    EXPECT_EQ(callLim_(5, nullptr, nullptr, &info, codeMaster, nullptr, LIM_LOCAL, nullptr), -1);
    EXPECT_EQ(vyerrno, 26);
}

TEST(LimStandIn, ItsServerOnAThreadServesTheClusterGivenItsPort) {
    LimServer::Options options;
    options.confFileText = "VYR_ENABLE_UXT=N\n";
    LimServer server(options);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    SimCluster cluster(server.port());
    EXPECT_NE(fileText(cluster.etcDir() + "/vyr.conf")
                  .find("VYR_LIM_PORT=" + std::to_string(server.port()) + "\n"),
              std::string::npos);
    useCluster(cluster);
    char master[65] = "";
    ASSERT_EQ(getname_(5, master, sizeof master), 0) << vyerrno;
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    EXPECT_STREQ(master, host);
    EXPECT_EQ(server.count(5), 1);
}

TEST(LimStandIn, TheProgramAnswersForTheRunFolderUntilStopped) {
    int port = freePort();
    ASSERT_GT(port, 0);
    SimCluster cluster(port);
    pid_t lim = cluster.start("lim", {});
    ASSERT_GT(lim, 0);
    useCluster(cluster);
    // Ready once it takes a TCP request; refusals come back at once.
    char request[64];
    VYRHeader hdr{};
    hdr.opcode = 10;
    XDR xdrs;
    xdrmem_create(&xdrs, request, sizeof request, XDR_ENCODE);
    ASSERT_TRUE(xdr_encodeUXTMsg_(&xdrs, nullptr, &hdr, nullptr, 0, nullptr));
    int length = static_cast<int>(xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    VYRHeader reply{};
    char* body = nullptr;
    while (cmdCallLIM_("localhost", request, length, &body, &reply) < 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "sim/lim did not start";
        usleep(50000);
    }
    free(body);
    EXPECT_EQ(reply.opcode, 1);

    masterInfo info{};
    ASSERT_EQ(callLim_(5, nullptr, nullptr, &info, codeMaster, nullptr, LIM_LOCAL, nullptr), 0)
        << vyerrno;
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    EXPECT_STREQ(info.hostName, host);
    uint16_t tcpPort = 0;
    memcpy(&tcpPort, info.portno, 2);
    EXPECT_EQ(ntohs(tcpPort), port);

    ClusterName name{};
    ASSERT_EQ(callLim_(4, nullptr, nullptr, &name, codeClusterName, nullptr, LIM_LOCAL, nullptr), 0)
        << vyerrno;
    EXPECT_STREQ(name.name, "wkcluster");

    vyrConfFile file{};
    snprintf(file.confFileName, sizeof file.confFileName, "vyr.conf");
    ASSERT_EQ(callLim_(19, &file, codeConfFile, &file, codeConfFile, nullptr, LIM_LOCAL, nullptr),
              0)
        << vyerrno;
    ASSERT_NE(file.confFileBuf, nullptr);
    EXPECT_EQ(std::string(file.confFileBuf, static_cast<size_t>(file.len)),
              fileText(cluster.etcDir() + "/vyr.conf"));
    free(file.confFileBuf);

    // The queries answer from the run folder's shared and cluster files.
    const char* masterName = vy_getmastername();
    ASSERT_NE(masterName, nullptr) << vyerrno;
    EXPECT_STREQ(masterName, host);
    ASSERT_NE(vy_getclustername(), nullptr) << vyerrno;
    EXPECT_STREQ(vy_getclustername(), "wkcluster");
    EXPECT_EQ(isKnownCluster_("wkcluster"), 1);
    EXPECT_EQ(isKnownCluster_("nosuch"), 0);
    int count = 0;
    clusterInfoEnt* clusters = vy_clusterinfo(nullptr, &count, nullptr, 0, 0);
    ASSERT_NE(clusters, nullptr) << vyerrno;
    ASSERT_EQ(count, 1);
    ASSERT_EQ(clusters[0].nAdmins, 1);
    EXPECT_STREQ(clusters[0].admins[0], "root");
    hostInfoEnt* hosts = vy_gethostinfo(nullptr, &count, nullptr, 0, 0);
    ASSERT_NE(hosts, nullptr) << vyerrno;
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(hosts[0].hostType, "LINUX64");
    EXPECT_STREQ(hosts[0].hostModel, "X86_64");
    ASSERT_EQ(hosts[0].nRes, 1);
    EXPECT_STREQ(hosts[0].resources[0], "linux");

    // An unknown request: a protocol error, not silence.
    EXPECT_EQ(callLim_(99, nullptr, nullptr, nullptr, nullptr, nullptr, LIM_LOCAL, nullptr), -1);
    EXPECT_EQ(vyerrno, 6);

    kill(lim, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(lim, &status, 0), lim);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace

namespace {

// An environment variable set for the children a test starts, put back at
// the end of the test.
class ChildrenEnv {
  public:
    ChildrenEnv(const char* name, const char* value) : m_name(name) {
        const char* before = getenv(name);
        m_had = before != nullptr;
        m_before = m_had ? before : "";
        setenv(name, value, 1);
    }
    ~ChildrenEnv() {
        if (m_had) {
            setenv(m_name.c_str(), m_before.c_str(), 1);
        } else {
            unsetenv(m_name.c_str());
        }
    }
    ChildrenEnv(const ChildrenEnv&) = delete;
    ChildrenEnv& operator=(const ChildrenEnv&) = delete;

  private:
    std::string m_name;
    std::string m_before;
    bool m_had = false;
};

// The load and master daemons as the tests and run.sh start and stop them
// (simctl.sh): with the address sanitizer's leak check on (the suite runs
// without it), each ends without a leak report in its log.
TEST(VqmasterStandIn, TheDaemonsStopWithoutALeakReport) {
    ChildrenEnv leakCheck("ASAN_OPTIONS", "detect_leaks=1");
    SimCluster cluster;
    const std::string stop = "'" + std::string(WK_SOURCE_DIR) + "/scripts/simctl.sh' stop '" +
                             cluster.dir().path() + "'";
    ASSERT_EQ(system(stop.c_str()), 0);
    for (const char* name : {"lim", "vqmaster"}) {
        const std::string log = cluster.dir().read(std::string("log/") + name + ".log");
        EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << name << ":\n" << log;
    }
}

// The master stand-in beside the load daemon, as run.sh would start them:
// the daemon's group query reaches the groups of the run folder, and the
// reservation policy query its policies.
TEST(VqmasterStandIn, TheProgramAnswersTheGroupsOfTheRunFolder) {
    int limPort = freePort();
    int vqmPort = freePort();
    ASSERT_GT(limPort, 0);
    ASSERT_GT(vqmPort, 0);
    SimCluster cluster(limPort, vqmPort);
    {
        std::ofstream groups(cluster.etcDir() + "/vqmaster.groups");
        groups << "# name|options|members|administrators\nwkgrp|0|bob carol|ann\n";
        std::ofstream policies(cluster.etcDir() + "/vqmaster.policies");
        policies << "night|0:00-6:00|8|hosts\n";
    }
    pid_t lim = cluster.start("lim", {});
    pid_t vqm = cluster.start("vqmaster", {});
    ASSERT_GT(lim, 0);
    ASSERT_GT(vqm, 0);
    useCluster(cluster);
    resetVyqInit_();
    ASSERT_EQ(vyq_init("wksrv"), 0) << vyqerrno;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    setenv("VYQ_NTRIES", "1", 1);
    int count = 0;
    groupInfoEnt* groups = nullptr;
    while ((groups = vyq_usergrpinfo(nullptr, &count, 0)) == nullptr) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << "the stand-ins did not answer: " << vyqerrno;
        usleep(100000);
        resetMasterName_();
    }
    unsetenv("VYQ_NTRIES");
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(groups[0].group, "wkgrp");
    EXPECT_STREQ(groups[0].memberList, "bob carol");
    EXPECT_STREQ(groups[0].adminList, "ann");
    int numPolicies = 0;
    rsvPolicyInfoEnt* policies = queryRsvPolicyInfo(nullptr, nullptr, &numPolicies, RSV_POLICY_ALL);
    ASSERT_NE(policies, nullptr) << vyqerrno;
    ASSERT_EQ(numPolicies, 1);
    EXPECT_STREQ(policies[0].first, "night");
    EXPECT_STREQ(policies[0].fourth, "hosts");
    for (pid_t pid : {lim, vqm}) {
        kill(pid, SIGTERM);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    resetVyqInit_();
}

}  // namespace
