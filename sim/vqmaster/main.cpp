// sim/vqmaster: the stand-in master daemon for a run folder. It reads the
// folder's vyr.conf (VYR_ENVDIR) for VYQ_VQM_PORT and its groups from
// vqmaster.groups in the configuration folder (lines
// name|options|members|administrators; no file, no groups), its hosts from
// vqmaster.hosts (lines name|status|maxJobs|numJobs) and its reservation
// policies from vqmaster.policies (lines name|text|text|text), and serves in
// the foreground on the loopback address and the local host's IPv4 addresses
// (never the wildcard) until SIGTERM or SIGINT. Where the stand-in batch
// system is set up (VYQ_SHAREDIR and the cluster file), job ids come from its
// counter, so that this master and its vqsub never hand out one id twice.
// With --run-jobs (and that state) submissions become jobs that it starts
// with the stand-in's runner, each as the user the request authenticates.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "StandInAddresses.h"
#include "StandInWatch.h"
#include "batchlib/base/confEnv.h"
#include "batchlib/base/vyErrno.h"
#include "vqmaster/VqmServer.h"

namespace {

VqmServer* g_server = nullptr;

void onSignal(int) {
    if (g_server != nullptr) {
        g_server->stop();
    }
}

// The runners' launcher is this master's child: it is reaped when it ends.
void onChild(int) {
    int saved = errno;
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    errno = saved;
}

// The rows this master asks initenv_ for. Their values are its own to free
// (the library keeps copies of its own), which happens on every way out of
// main, so that a stop leaves nothing behind.
struct OwnRows {
    paramRow rows[4] = {{"VYQ_VQM_PORT", nullptr},
                        {"VYR_CONFDIR", nullptr},
                        {"VYQ_SHAREDIR", nullptr},
                        {nullptr, nullptr}};
    OwnRows() = default;
    OwnRows(const OwnRows&) = delete;
    OwnRows& operator=(const OwnRows&) = delete;
    ~OwnRows() {
        for (paramRow& row : rows) {
            free(row.paramValue);
        }
    }
};

int fail(const std::string& why) {
    fprintf(stderr, "vqmaster: %s\n", why.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool runJobs = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--run-jobs") == 0) {
            runJobs = true;
        } else {
            fprintf(stderr, "Usage: vqmaster [--run-jobs]\n");
            return 255;
        }
    }
    const char* envDir = getenv("VYR_ENVDIR");
    if (envDir == nullptr) {
        return fail("VYR_ENVDIR is not set");
    }
    OwnRows own;
    paramRow* rows = own.rows;
    if (initenv_(rows, nullptr) < 0) {
        return fail(std::string("cannot read vyr.conf: ") + vy_errnoText());
    }
    int port = rows[0].paramValue != nullptr ? atoi(rows[0].paramValue) : 0;
    if (port <= 0 || port > 65535) {
        return fail("VYQ_VQM_PORT is not set to a port");
    }
    std::string dir = rows[1].paramValue != nullptr ? rows[1].paramValue : envDir;
    std::vector<VqmServer::Group> groups;
    std::string path = dir + "/vqmaster.groups";
    std::string error;
    if (access(path.c_str(), F_OK) == 0 && !VqmServer::readGroups(path, &groups, &error)) {
        return fail(error);
    }
    std::vector<VqmServer::Policy> policies;
    path = dir + "/vqmaster.policies";
    if (access(path.c_str(), F_OK) == 0 && !VqmServer::readPolicies(path, &policies, &error)) {
        return fail(error);
    }
    std::vector<VqmServer::Host> hosts;
    std::string hostsPath = dir + "/vqmaster.hosts";
    if (access(hostsPath.c_str(), F_OK) == 0 && !VqmServer::readHosts(hostsPath, &hosts, &error)) {
        return fail(error);
    }
    VqmServer::Options options;
    if (rows[2].paramValue != nullptr && access((dir + "/vyr.shared").c_str(), F_OK) == 0) {
        vysim::SimConf conf;
        if (!vysim::loadConf(conf, "vqmaster")) {
            return 2;
        }
        options.state = conf;
    }
    if (runJobs && !options.state) {
        return fail("--run-jobs needs the stand-in batch system (VYQ_SHAREDIR and vyr.shared)");
    }
    options.runJobs = runJobs;
    // The runners are started from a process that has no threads, made now,
    // before this one has any. Never destroyed: a thread that releases a held
    // job may still launch through it while the process ends, and the
    // launcher ends by itself once this process is gone.
    static auto* const launcher = new vysim::RunnerLauncher();
    if (runJobs) {
        if (!launcher->start(*options.state, error)) {
            return fail(error);
        }
        options.launcher = launcher;
    }
    options.concurrent = true;
    if (runJobs) {
        struct sigaction child {};
        child.sa_handler = onChild;
        child.sa_flags = SA_RESTART | SA_NOCLDSTOP;
        sigaction(SIGCHLD, &child, nullptr);
    }
    options.addresses = standin::localAddresses();
    options.port = port;
    // Never destroyed: the watcher of the run folder and a signal may stop it
    // on another thread while the process ends.
    static VqmServer* const server = new VqmServer(options);
    standin::stopWhenGone(std::string(envDir) + "/vyr.conf", [] { server->stop(); });
    server->setGroups(groups);
    server->setPolicies(policies);
    server->setHosts(hosts);
    g_server = server;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    if (!server->serve(&error)) {
        return fail(error);
    }
    return 0;
}
