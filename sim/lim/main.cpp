// sim/lim: the stand-in load information daemon for a run folder. It reads
// the folder's vyr.conf (VYR_ENVDIR), vyr.shared and cluster file with the
// library's own readers, and serves in the foreground, on UDP and TCP at
// VYR_LIM_PORT, on the loopback address and the local host's IPv4 addresses
// (never the wildcard), until SIGTERM or SIGINT. It names the local host as
// the master, with its own TCP port, serves vyr.conf to request 19, and
// answers the cluster, host, load and resource queries from the two files.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "StandInAddresses.h"
#include "StandInWatch.h"
#include "batchlib/base/confEnv.h"
#include "batchlib/base/sharedConf.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/comm/clusterConf.h"
#include "lim/LimServer.h"

namespace {

LimServer* g_server = nullptr;

void onSignal(int) {
    if (g_server != nullptr) {
        g_server->stop();
    }
}

int fail(const std::string& why) {
    fprintf(stderr, "lim: %s\n", why.c_str());
    return 2;
}

// The first IPv4 address the host name resolves to among those served.
std::string addressOf(const std::string& name, const std::vector<std::string>& served) {
    struct addrinfo hints {};
    hints.ai_family = AF_INET;
    struct addrinfo* chain = nullptr;
    std::string found = "127.0.0.1";
    if (getaddrinfo(name.c_str(), nullptr, &hints, &chain) == 0) {
        for (struct addrinfo* a = chain; a != nullptr; a = a->ai_next) {
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in*>(a->ai_addr)->sin_addr, text,
                      sizeof text);
            if (std::find(served.begin(), served.end(), text) != served.end()) {
                found = text;
                break;
            }
        }
        freeaddrinfo(chain);
    }
    return found;
}

// What the queries answer: the shared file's types, models and resources,
// the cluster file's hosts and administrators.
LimServer::Tables tablesOf(const vyInfo& info, const clusterConf& cluster) {
    LimServer::Tables tables;
    tables.types.clear();
    tables.models.clear();
    for (int i = 0; i < info.nTypes; ++i) {
        tables.types.emplace_back(info.hostTypes[i]);
    }
    for (int i = 0; i < info.nModels; ++i) {
        tables.models.emplace_back(info.hostModels[i], info.cpuFactor[i]);
    }
    for (int i = 0; i < info.nRes; ++i) {
        tables.resources.emplace_back(info.resTable[i].name);
    }
    for (int i = 0; i < cluster.numHosts; ++i) {
        const clusterHostEntry& entry = cluster.hosts[i];
        LimServer::Host host;
        host.name = entry.hostName;
        host.type = entry.hostType != nullptr ? entry.hostType : "";
        host.model = entry.hostModel != nullptr ? entry.hostModel : "";
        host.server = entry.isServer != 0;
        for (int r = 0; r < entry.nRes; ++r) {
            if (entry.resList[r] != nullptr && entry.resList[r][0] != '!') {
                host.resources.emplace_back(entry.resList[r]);
            }
        }
        tables.hosts.push_back(host);
    }
    if (cluster.clinfo != nullptr) {
        tables.manager = cluster.clinfo->managerName;
        for (int i = 0; i < cluster.clinfo->nAdmins; ++i) {
            tables.admins.push_back({cluster.clinfo->admins[i], cluster.clinfo->adminIds != nullptr
                                                                    ? cluster.clinfo->adminIds[i]
                                                                    : -1});
        }
    }
    return tables;
}

}  // namespace

int main() {
    const char* envDir = getenv("VYR_ENVDIR");
    if (envDir == nullptr) {
        return fail("VYR_ENVDIR is not set");
    }
    if (initenv_(nullptr, nullptr) < 0) {
        return fail(std::string("cannot read vyr.conf: ") + vy_errnoText());
    }
    const char* port = genParams_[GP_VYR_LIM_PORT].paramValue;
    if (port == nullptr || atoi(port) <= 0 || atoi(port) > 65535) {
        return fail("VYR_LIM_PORT is not set to a port");
    }
    const char* confDir = genParams_[GP_VYR_CONFDIR].paramValue;
    std::string dir = confDir != nullptr ? confDir : envDir;
    sharedConf* shared = vy_readshared((dir + "/vyr.shared").c_str());
    if (shared == nullptr || shared->numCls < 1) {
        return fail("cannot read vyr.shared: " + std::string(vy_errnoText()));
    }
    LimServer::Options options;
    options.clusterName = shared->clusterNames[0];
    clusterConf* cluster =
        vy_readcluster((dir + "/vyr.cluster." + options.clusterName).c_str(), shared->lsinfo, 0);
    if (cluster == nullptr) {
        return fail("cannot read the cluster file: " + std::string(vy_errnoText()));
    }
    options.tables = tablesOf(*shared->lsinfo, *cluster);
    std::ifstream conf(std::string(envDir) + "/vyr.conf");
    std::stringstream text;
    text << conf.rdbuf();
    options.confFileText = text.str();
    options.addresses = standin::localAddresses();
    options.port = atoi(port);
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    options.masterName = host;
    options.masterAddress = addressOf(host, options.addresses);
    // Never destroyed: the watcher of the run folder and a signal may stop it
    // on another thread while the process ends.
    static LimServer* const server = new LimServer(options);
    g_server = server;
    standin::stopWhenGone(std::string(envDir) + "/vyr.conf", [] { server->stop(); });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::string error;
    if (!server->serve(&error)) {
        return fail(error);
    }
    return 0;
}
