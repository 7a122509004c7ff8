#include "Records.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <sstream>

#include "SimLog.h"

namespace vysim {

namespace {

// The writers take mutable texts (they strip line ends in place); every text
// a record carries is an owned copy, and a missing one the empty text.
class Texts {
  public:
    char* operator()(const std::string& text) {
        m_held.push_back(text);
        return m_held.back().data();
    }

  private:
    // A deque: the texts handed out keep their place as more are added.
    std::deque<std::string> m_held;
};

template <size_t N>
void copyField(char (&field)[N], const std::string& text) {
    snprintf(field, N, "%s", text.c_str());
}

eventRec header(int type) {
    eventRec rec;
    memset(&rec, 0, sizeof rec);
    snprintf(rec.version, sizeof rec.version, "%s", kRecordVersion);
    rec.type = type;
    rec.eventTime = time(nullptr);
    return rec;
}

float cpuSeconds(const struct rusage* usage) {
    if (usage == nullptr) {
        return 0;
    }
    return static_cast<float>(usage->ru_utime.tv_sec + usage->ru_stime.tv_sec) +
           static_cast<float>(usage->ru_utime.tv_usec + usage->ru_stime.tv_usec) / 1e6F;
}

}  // namespace

namespace {

// asked: the place of the one asked host's pointer, alive as long as the record.
void fillNew(Texts& t, jobNewRec& r, const JobEntry& e, const SubmitInfo& s, char** asked) {
    r.jobId = e.id;
    r.userId = static_cast<int>(e.uid);
    copyField(r.userName, e.user);
    r.numProcessors = 1;
    r.maxNumProcessors = 1;
    r.subTime = e.submitTime;
    r.beginTime = e.beginTime;
    r.termTime = s.termTime;
    r.restartPid = 0;
    for (int& limit : r.rLimits) {
        limit = -1;
    }
    r.hostFactor = 1.0F;
    r.umask = 022;
    copyField(r.queue, e.queue);
    copyField(r.fromHost, s.fromHost);
    r.resReq = t(s.resReq);
    r.cwd = t(s.cwd);
    // The option bits of what was given that a restart takes over.
    if (s.named) {
        r.options |= kJobNameOption;
    }
    if (!s.projectName.empty()) {
        r.options |= kProjectOption;
    }
    r.chkpntDir = t(s.chkpntDir);
    if (!s.chkpntDir.empty()) {
        r.options |= kChkpntDirOption;
        r.chkpntPeriod = static_cast<int>(s.chkpntPeriod);
    }
    r.inFile = t(s.inFile);
    r.outFile = t(s.outFile);
    r.errFile = t(s.errFile);
    r.inFileSpool = t("");
    r.commandSpool = t("");
    r.jobSpoolDir = t("");
    r.subHomeDir = t(getenv("HOME") != nullptr ? getenv("HOME") : "");
    r.jobFile = t(std::to_string(e.id));
    *asked = t(s.askedHost);
    r.numAskedHosts = s.askedHost.empty() ? 0 : 1;
    r.askedHosts = s.askedHost.empty() ? nullptr : asked;
    r.dependCond = t(s.depend);
    r.timeEvent = t("");
    r.jobName = t(e.name);
    r.command = t(s.command);
    r.preExecCmd = t(s.preExec);
    r.mailUser = t(s.mailUser);
    r.projectName = t(s.projectName);
    r.schedHostType = t("");
    r.loginShell = t(s.loginShell);
    r.userGroup = t(s.userGroup);
    r.exceptList = t("");
    r.idx = 0;
    r.userPriority = -1;
    r.rsvId = t("");
    r.jobGroup = t("");
    r.extsched = t("");
    r.warningAction = t("");
    r.sla = t(s.sla);
    r.licenseProject = t("");
    r.app = t(s.app);
    r.postExecCmd = t("");
    r.requeueEValues = t("");
    r.notifyCmd = t("");
    r.jobDescription = t("");
    r.srcCluster = t("");
    r.dstCluster = t("");
    r.flow_id = t(s.flowId);
    r.subcwd = t(s.cwd);
    r.outdir = t("");
    r.mgTmpls = t("");
    r.mgVmActions = t("");
    r.allocHostfilePath = t("");
    r.dataGrp = t("");
}

void fillStart(Texts& t, jobStartRec& r, const JobEntry& e, pid_t pid, char** host) {
    r.jobId = e.id;
    r.jStatus = kRun;
    r.jobPid = pid;
    r.jobPGid = pid;
    r.hostFactor = 1.0F;
    *host = t(localHost());
    r.numExHosts = 1;
    r.execHosts = host;
    r.queuePreCmd = t("");
    r.queuePostCmd = t("");
    r.userGroup = t("");
    r.idx = e.idx;
    r.additionalInfo = t("");
    r.effectiveResReq = t("");
    r.srcCluster = t("");
    r.dstCluster = t("");
}

}  // namespace

bool writeNew(const SimConf& conf, const JobEntry& e, const SubmitInfo& s) {
    Texts t;
    eventRec rec = header(EVENT_JOB_NEW);
    char* asked = nullptr;
    fillNew(t, rec.eventLog.jobNewRec, e, s, &asked);
    return appendRecord(conf, rec);
}

bool writeStart(const SimConf& conf, const JobEntry& e, pid_t pid) {
    Texts t;
    eventRec rec = header(EVENT_JOB_START);
    char* host = nullptr;
    fillStart(t, rec.eventLog.jobStartRec, e, pid, &host);
    return appendRecord(conf, rec);
}

std::string chkpntJobDir(const SubmitInfo& s, const JobEntry& e) {
    if (s.chkpntDir.empty()) {
        return std::string();
    }
    const long long id = static_cast<long long>(e.id) | (static_cast<long long>(e.idx) << 32);
    return s.chkpntDir + "/" + std::to_string(id);
}

bool writeChkpntLog(const JobEntry& e, const SubmitInfo& s, pid_t pid) {
    const std::string dir = chkpntJobDir(s, e);
    if (dir.empty()) {
        return true;
    }
    if (mkdir(s.chkpntDir.c_str(), 0700) != 0 && errno != EEXIST) {
        fprintf(stderr, "cannot create %s: %s\n", s.chkpntDir.c_str(), strerror(errno));
        return false;
    }
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        fprintf(stderr, "cannot create %s: %s\n", dir.c_str(), strerror(errno));
        return false;
    }
    Texts t;
    eventRec created = header(EVENT_JOB_NEW);
    char* asked = nullptr;
    fillNew(t, created.eventLog.jobNewRec, e, s, &asked);
    // The element's own record: its name and index, as a restart of it needs.
    created.eventLog.jobNewRec.idx = e.idx;
    eventRec started = header(EVENT_JOB_START);
    char* host = nullptr;
    fillStart(t, started.eventLog.jobStartRec, e, pid, &host);
    std::string first = recordLine(created);
    std::string second = recordLine(started);
    if (first.empty() || second.empty()) {
        fprintf(stderr, "cannot write the checkpoint log of %s\n", dir.c_str());
        return false;
    }
    return replaceFile(dir + "/chklog", first + second);
}

bool writeStatus(const SimConf& conf, const JobEntry& e, int state, int waitStatus,
                 const struct rusage* usage) {
    Texts t;
    eventRec rec = header(EVENT_JOB_STATUS);
    jobStatusRec& r = rec.eventLog.jobStatusRec;
    r.jobId = e.id;
    r.jStatus = state;
    r.idx = e.idx;
    r.srcCluster = t("");
    r.dstCluster = t("");
    if (state == kDone || state == kExit) {
        r.exitStatus = waitStatus;
        r.cpuTime = cpuSeconds(usage);
        r.endTime = rec.eventTime;
    }
    return appendRecord(conf, rec);
}

bool writeFinish(const SimConf& conf, const JobEntry& e, const SubmitInfo& s,
                 const struct rusage* usage) {
    Texts t;
    eventRec rec = header(EVENT_JOB_FINISH);
    jobFinishRec& r = rec.eventLog.jobFinishRec;
    r.jobId = e.id;
    r.userId = static_cast<int>(e.uid);
    copyField(r.userName, e.user);
    r.numProcessors = 1;
    r.maxNumProcessors = 1;
    r.jStatus = e.state;
    r.submitTime = e.submitTime;
    r.beginTime = e.beginTime;
    r.termTime = s.termTime;
    r.startTime = e.startTime;
    r.endTime = rec.eventTime;
    copyField(r.queue, e.queue);
    copyField(r.fromHost, s.fromHost);
    r.resReq = t(s.resReq);
    r.dependCond = t(s.depend);
    r.preExecCmd = t(s.preExec);
    r.cwd = t(s.cwd);
    r.inFile = t(s.inFile);
    r.outFile = t(s.outFile);
    r.errFile = t(s.errFile);
    r.jobFile = t(std::to_string(e.id));
    r.hostFactor = 1.0F;
    // A job ended before it started ran on no host.
    char* host = t(localHost());
    r.numExHosts = e.startTime != 0 ? 1 : 0;
    r.execHosts = e.startTime != 0 ? &host : nullptr;
    r.cpuTime = cpuSeconds(usage);
    r.jobName = t(e.name);
    r.command = t(s.command);
    r.mailUser = t(s.mailUser);
    r.projectName = t(s.projectName);
    r.exitStatus = e.exitStatus;
    r.loginShell = t(s.loginShell);
    r.timeEvent = t("");
    r.idx = e.idx;
    r.inFileSpool = t("");
    r.commandSpool = t("");
    r.rsvId = t("");
    r.sla = t(s.sla);
    r.licenseProject = t("");
    r.app = t(s.app);
    r.postExecCmd = t("");
    r.jgroup = t("");
    r.requeueEValues = t("");
    r.notifyCmd = t("");
    r.jobDescription = t("");
    r.srcCluster = t("");
    r.dstCluster = t("");
    r.flow_id = t(s.flowId);
    r.outdir = t("");
    r.subcwd = t(s.cwd);
    r.runTime = e.startTime != 0 ? static_cast<int>(rec.eventTime - e.startTime) : 0;
    return appendRecord(conf, rec);
}

bool writeSignal(const SimConf& conf, const JobEntry& e, const std::string& symbol,
                 const std::vector<IndexRange>& ranges) {
    Texts t;
    eventRec rec = header(EVENT_JOB_SIGNAL);
    jobSignalRec& r = rec.eventLog.jobSignalRec;
    r.userId = static_cast<int>(getuid());
    r.jobId = e.id;
    r.signalSymbol = t(symbol);
    r.idx = e.idx;
    std::vector<int> firsts;
    std::vector<int> lasts;
    std::vector<int> steps;
    for (const IndexRange& range : ranges) {
        firsts.push_back(range.first);
        lasts.push_back(range.last);
        steps.push_back(range.step);
    }
    if (!ranges.empty()) {
        r.idx = -1;
        r.arrayIndex.indexRangeCnt = static_cast<int>(ranges.size());
        r.arrayIndex.indexRangeStart = firsts.data();
        r.arrayIndex.indexRangeEnd = lasts.data();
        r.arrayIndex.indexRangeStep = steps.data();
    }
    copyField(r.userName, e.user);
    r.srcCluster = t("");
    r.dstCluster = t("");
    r.jStatus = e.state;
    return appendRecord(conf, rec);
}

bool writeExtMsg(const SimConf& conf, const JobEntry& e, int msgIdx, const std::string& text) {
    Texts t;
    eventRec rec = header(EVENT_JOB_EXT_MSG);
    jobExtMsgRec& r = rec.eventLog.jobExtMsgRec;
    r.jobId = e.id;
    r.idx = e.idx;
    r.msgIdx = msgIdx;
    r.desc = t(text);
    r.userId = static_cast<int>(getuid());
    r.dataSize = 0;
    r.postTime = rec.eventTime;
    r.fileName = t("");
    copyField(r.userName, e.user);
    return appendRecord(conf, rec);
}

}  // namespace vysim
