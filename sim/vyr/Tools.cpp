// Tools of the stand-in that a real cluster's daemons would do on their own:
// posting signal and message records of a job, and rolling the event log
// over into numbered files. They write the cluster's state as its daemons
// do, so only the cluster's own account runs them.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "Commands.h"
#include "JobTable.h"
#include "Records.h"
#include "SimLog.h"

namespace vysim {

namespace {

int appendUsage() {
    fprintf(stderr,
            "Usage: vysim-append [-i index] [-r first-last[:step]]... -s signal job_ID\n"
            "       vysim-append [-i index] -m message_index -d text job_ID\n");
    return 255;
}

bool number(const char* text, int& out) {
    if (text == nullptr || *text == '\0' || strlen(text) > 9 ||
        strspn(text, "0123456789") != strlen(text)) {
        return false;
    }
    out = atoi(text);
    return true;
}

bool readFile(const std::string& path, std::string& out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    out.clear();
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return n == 0;
}

// The highest number of a rolled file, 0 when there is none.
int highestRolled(const SimConf& conf) {
    int highest = 0;
    DIR* dir = opendir(conf.logDir.c_str());
    if (dir == nullptr) {
        return 0;
    }
    const size_t stem = strlen("vyq.events.");
    while (dirent* d = readdir(dir)) {
        if (strncmp(d->d_name, "vyq.events.", stem) == 0) {
            int n = 0;
            if (number(d->d_name + stem, n) && n > highest) {
                highest = n;
            }
        }
    }
    closedir(dir);
    return highest;
}

}  // namespace

// "first-last" or "first-last:step", each a decimal int (the batch system's
// own ranges may span all of them).
bool indexRange(const char* text, IndexRange& range) {
    long long first = 0;
    long long last = 0;
    long long step = 1;
    int used = 0;
    int read = sscanf(text, "%lld-%lld%n:%lld%n", &first, &last, &used, &step, &used);
    if (read < 2 || text[used] != '\0' || first < INT_MIN || first > INT_MAX || last < INT_MIN ||
        last > INT_MAX || step < INT_MIN || step > INT_MAX) {
        return false;
    }
    range = IndexRange{static_cast<int>(first), static_cast<int>(last), static_cast<int>(step)};
    return true;
}

int appendMain(const SimConf& conf, int argc, char** argv) {
    int idx = 0;
    std::vector<IndexRange> ranges;
    int msgIdx = -1;
    std::string signalName;
    std::string text;
    bool haveText = false;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        std::string opt = argv[i];
        if (i + 1 >= argc) {
            return appendUsage();
        }
        const char* value = argv[++i];
        if (opt == "-i" && number(value, idx)) {
            continue;
        }
        if (opt == "-m" && number(value, msgIdx)) {
            continue;
        }
        IndexRange range;
        if (opt == "-r" && indexRange(value, range)) {
            ranges.push_back(range);
            continue;
        }
        if (opt == "-s" && *value != '\0') {
            signalName = value;
            continue;
        }
        if (opt == "-d") {
            text = value;
            haveText = true;
            continue;
        }
        return appendUsage();
    }
    int id = 0;
    if (i + 1 != argc || !number(argv[i], id) || signalName.empty() == (msgIdx < 0) ||
        (msgIdx >= 0 && !haveText) || (!ranges.empty() && signalName.empty())) {
        return appendUsage();
    }
    StateLock lock(conf);
    if (!lock.held()) {
        return 255;
    }
    JobEntry e;
    std::string key =
        idx == 0 ? std::to_string(id) : std::to_string(id) + "." + std::to_string(idx);
    if (!loadEntry(conf, key, e)) {
        fprintf(stderr, "Job <%s>: No matching job found\n", key.c_str());
        return 255;
    }
    // With ranges, the element read (-i) stands for its array in the record.
    bool ok = signalName.empty() ? writeExtMsg(conf, e, msgIdx, text)
                                 : writeSignal(conf, e, signalName, ranges);
    return ok ? 0 : 255;
}

// Under the lock, so that no line is lost or split: the live file's records
// go to a temporary file behind a 35-byte first line; the live file becomes
// file 0; the rolled files move up by one; the temporary file becomes file
// 1; a new live file starts with its header; file 0 goes. With -p the tool
// stops itself (SIGSTOP) while file 0 and the temporary file both exist.
int rollMain(const SimConf& conf, int argc, char** argv) {
    bool pauseMidway = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-p") == 0) {
            pauseMidway = true;
        } else {
            fprintf(stderr, "Usage: vysim-roll [-p]\n");
            return 255;
        }
    }
    StateLock lock(conf);
    if (!lock.held()) {
        return 255;
    }
    const std::string live = conf.eventsFile();
    std::string content;
    if (!readFile(live, content)) {
        fprintf(stderr, "vysim-roll: cannot read %s: %s\n", live.c_str(), strerror(errno));
        return 255;
    }
    // The records begin where the live file's first line says.
    size_t from = 0;
    if (!content.empty() && content[0] == '#') {
        long offset = strtol(content.c_str() + 1, nullptr, 10);
        from = offset > 0 && static_cast<size_t>(offset) <= content.size()
                   ? static_cast<size_t>(offset)
                   : content.find('\n') + 1;
    }
    const std::string temp = live + ".tmp";
    const std::string zero = live + ".0";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        fchmod(fd, 0644);
    }
    std::string rolled = rolledHeader(time(nullptr)) + content.substr(from);
    bool ok =
        fd >= 0 && write(fd, rolled.data(), rolled.size()) == static_cast<ssize_t>(rolled.size());
    if (fd >= 0) {
        ok = close(fd) == 0 && ok;
    }
    if (!ok || rename(live.c_str(), zero.c_str()) != 0) {
        fprintf(stderr, "vysim-roll: cannot roll %s: %s\n", live.c_str(), strerror(errno));
        unlink(temp.c_str());
        return 255;
    }
    if (pauseMidway) {
        raise(SIGSTOP);
    }
    for (int n = highestRolled(conf); n >= 1; --n) {
        std::string from = live + "." + std::to_string(n);
        std::string to = live + "." + std::to_string(n + 1);
        if (rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT) {
            fprintf(stderr, "vysim-roll: cannot rename %s: %s\n", from.c_str(), strerror(errno));
            return 255;
        }
    }
    if (rename(temp.c_str(), (live + ".1").c_str()) != 0 || !replaceFile(live, liveHeader())) {
        fprintf(stderr, "vysim-roll: cannot finish the roll: %s\n", strerror(errno));
        return 255;
    }
    unlink(zero.c_str());
    return 0;
}

}  // namespace vysim
