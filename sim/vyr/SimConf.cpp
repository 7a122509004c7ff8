#include "SimConf.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "batchlib/base/confEnv.h"

namespace vysim {

namespace {

// Makes the folder and those above it that are missing; the folder is 0755
// whatever the umask, for every user reads the cluster's state.
bool makeDirs(const std::string& path) {
    struct stat there {};
    if (stat(path.c_str(), &there) == 0 && S_ISDIR(there.st_mode)) {
        return true;
    }
    std::string partial;
    std::stringstream parts(path);
    std::string part;
    if (!path.empty() && path[0] == '/') {
        partial = "/";
    }
    while (std::getline(parts, part, '/')) {
        if (part.empty()) {
            continue;
        }
        partial += part;
        if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
        partial += "/";
    }
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && (st.st_mode & 07777) != 0755 && st.st_uid == geteuid()) {
        chmod(path.c_str(), 0755);
    }
    return true;
}

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string word;
    while (in >> word) {
        out.push_back(word);
    }
    return out;
}

bool sameWord(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// The first column of the rows of a section ("Begin NAME" ... "End NAME"),
// below its header row.
std::vector<std::string> sectionFirstColumn(const std::string& path, const char* section) {
    std::vector<std::string> out;
    std::ifstream in(path);
    std::string line;
    bool inside = false;
    bool header = false;
    while (std::getline(in, line)) {
        size_t hash = line.find('#');
        if (hash != std::string::npos) {
            line.erase(hash);
        }
        std::vector<std::string> w = words(line);
        if (w.empty()) {
            continue;
        }
        if (w.size() >= 2 && sameWord(w[0], "Begin") && sameWord(w[1], section)) {
            inside = true;
            header = false;
            continue;
        }
        if (!inside) {
            continue;
        }
        if (sameWord(w[0], "End")) {
            break;
        }
        if (!header) {
            header = true;
            continue;
        }
        out.push_back(w[0]);
    }
    return out;
}

// The names of the line "Administrators = NAME" or "Administrators = (NAME
// ...)" of the ClusterAdmins section.
std::vector<std::string> administratorsOf(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        line.erase(std::min(line.find('#'), line.size()));
        std::vector<std::string> w = words(line);
        if (w.size() >= 2 && sameWord(w[0], "Begin") && sameWord(w[1], "ClusterAdmins")) {
            inside = true;
            continue;
        }
        if (!inside || w.empty()) {
            continue;
        }
        if (sameWord(w[0], "End")) {
            break;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::vector<std::string> key = words(line.substr(0, equals));
        if (key.size() != 1 || !sameWord(key[0], "Administrators")) {
            continue;
        }
        std::string names = line.substr(equals + 1);
        for (char& c : names) {
            c = c == '(' || c == ')' ? ' ' : c;
        }
        return words(names);
    }
    return {};
}

}  // namespace

std::string localHost() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name;
}

bool loadConf(SimConf& conf, const char* program) {
    paramRow table[] = {{"VYR_CONFDIR", nullptr}, {"VYQ_SHAREDIR", nullptr}, {nullptr, nullptr}};
    // A bad line elsewhere in vyr.conf does not stop the rows that were read.
    (void)initenv_(table, nullptr);
    auto take = [](paramRow& row) {
        std::string value = row.paramValue != nullptr ? row.paramValue : "";
        free(row.paramValue);
        row.paramValue = nullptr;
        return value;
    };
    conf.confDir = take(table[0]);
    conf.shareDir = take(table[1]);
    if (conf.confDir.empty() || conf.shareDir.empty()) {
        fprintf(stderr, "%s: VYR_CONFDIR or VYQ_SHAREDIR is not defined in vyr.conf\n", program);
        return false;
    }
    std::vector<std::string> clusters = sectionFirstColumn(conf.confDir + "/vyr.shared", "Cluster");
    if (clusters.empty()) {
        fprintf(stderr, "%s: no cluster is defined in %s/vyr.shared\n", program,
                conf.confDir.c_str());
        return false;
    }
    conf.clusterName = clusters.front();
    const std::string clusterFile = conf.confDir + "/vyr.cluster." + conf.clusterName;
    conf.hosts = sectionFirstColumn(clusterFile, "Host");
    conf.administrators = administratorsOf(clusterFile);
    if (conf.hosts.empty()) {
        conf.hosts.push_back(localHost());
    }
    conf.clusterDir = conf.shareDir + "/" + conf.clusterName;
    conf.logDir = conf.clusterDir + "/logdir";
    conf.stateDir = conf.clusterDir + "/sim";
    // The cluster's state is its own account's alone, as a real cluster's is
    // its administrator's: every user reads it, and what a user's command
    // changes there the master changes for it.
    if (!makeDirs(conf.logDir) || !makeDirs(conf.stateDir) || !makeDirs(conf.jobsDir())) {
        fprintf(stderr, "%s: cannot create %s: %s\n", program, conf.clusterDir.c_str(),
                strerror(errno));
        return false;
    }
    return true;
}

void applyFaults(const SimConf& conf, const std::string& program) {
    std::ifstream in(conf.faultsFile());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string who;
        std::string what;
        if (!(fields >> who >> what) || who[0] == '#' || (who != "*" && who != program)) {
            continue;
        }
        if (what == "down") {
            fprintf(stderr, "VYR is down. Please wait ...\n");
            exit(255);
        }
        if (what == "sleep") {
            unsigned seconds = 0;
            fields >> seconds;
            sleep(seconds);
            return;
        }
        if (what == "hang") {
            for (;;) {
                pause();
            }
        }
        if (what == "exit") {
            int code = 1;
            fields >> code;
            std::string message;
            std::getline(fields, message);
            size_t first = message.find_first_not_of(' ');
            message = first == std::string::npos ? "" : message.substr(first);
            if (!message.empty()) {
                fprintf(stderr, "%s\n", message.c_str());
            }
            exit(code);
        }
    }
}

namespace {

// The words after the program and switch on the first line of the faults
// file that names them ("*" names every program): false when none does.
bool faultLine(const SimConf& conf, const std::string& program, const std::string& what,
               std::istringstream& rest) {
    std::ifstream in(conf.faultsFile());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string who;
        std::string word;
        if (fields >> who >> word && (who == "*" || who == program) && word == what) {
            rest = std::move(fields);
            return true;
        }
    }
    return false;
}

}  // namespace

bool faultSwitch(const SimConf& conf, const std::string& program, const std::string& what) {
    std::istringstream rest;
    return faultLine(conf, program, what, rest);
}

unsigned faultSeconds(const SimConf& conf, const std::string& program, const std::string& what) {
    std::istringstream rest;
    unsigned seconds = 0;
    return faultLine(conf, program, what, rest) && rest >> seconds ? seconds : 0;
}

}  // namespace vysim
