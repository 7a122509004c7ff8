// The follower's job-id map with its journal and snapshot, and the list of
// jobs killed with requeue.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "batch/WKVYRJobEventGenerator.h"
#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKFile.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "common/logMessage.h"
#include "flow/WKEventDef.h"

namespace {

const char* const kSource = "WKVYRJobEventGenerator";

// The lines of the map are built within this many bytes.
const size_t kLineLimit = 2048;
// The longest job name read back from a line.
const size_t kNameLimit = 2048;

std::string mapLine(int id, const std::string& name) {
    char line[kLineLimit];
    snprintf(line, sizeof line, "%d %s", id, name.c_str());
    return line;
}

// A line of the map: a job id, one blank and the name up to the next white
// space (at most kNameLimit characters), read within the line. False when
// either is missing.
bool parseMapLine(const std::string& line, int& id, std::string& name) {
    const char* text = line.c_str();
    char* end = nullptr;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (end == text || errno != 0 || value < INT32_MIN || value > INT32_MAX) {
        return false;
    }
    const char* at = end;
    while (*at == ' ' || *at == '\t') {
        ++at;
    }
    size_t length = strcspn(at, " \t\r\n\v\f");
    if (length == 0) {
        return false;
    }
    id = static_cast<int>(value);
    name.assign(at, length < kNameLimit ? length : kNameLimit);
    return true;
}

}  // namespace

bool WKVYRJobEventGenerator::addJob(int jobId, const std::string& jobName) {
    static const char* const kFn = "WKVYRJobEventGenerator::addJob";
    MutexGuard guard(m_jobMutex);
    logMessage(kSource, 9, "%s: Add id: %d, jobName: %s", kFn, jobId, jobName.c_str());
    (void)mapJob(jobId, jobName, true);
    // While the journal cannot be written its lines wait, in order; the
    // position is not saved past their records until they are written.
    m_unjournalled.push_back(mapLine(jobId, jobName));
    return m_journalFailure.due() && writeJournal();
}

bool WKVYRJobEventGenerator::journalWritten() {
    MutexGuard guard(m_jobMutex);
    return m_unjournalled.empty() || (m_journalFailure.due() && writeJournal());
}

bool WKVYRJobEventGenerator::writeJournal() {
    static const char* const kFn = "WKVYRJobEventGenerator::addJob";
    // The journal stays open between jobs; it is closed after any failure
    // (the next job opens it again) and when a snapshot replaces it. While
    // it stays open, the daemon alone appends to it: its end is known, and
    // not asked of the file system for every job.
    const bool opened = m_jobIdMapAppend.isClosed();
    const long before = opened ? WKFile::appendStart(m_jobIdMapFile) : m_jobIdMapEnd;
    bool written = !opened || m_jobIdMapAppend.open(m_jobIdMapFile, WKFile::APPEND);
    long added = 0;
    for (size_t i = 0; written && i < m_unjournalled.size(); ++i) {
        written = m_jobIdMapAppend.writeString(m_unjournalled[i].c_str());
        added += static_cast<long>(m_unjournalled[i].size()) + 1;
    }
    written = written && m_jobIdMapAppend.flush();
    if (written) {
        m_jobIdMapEnd = before >= 0 ? before + added : -1;
        if (m_jobIdMapEnd < 0) {
            // Not known: the next job asks the file again.
            (void)m_jobIdMapAppend.close();
        }
        m_unjournalled.clear();
        m_journalFailure.succeeded();
        return true;
    }
    int saved = errno;
    (void)m_jobIdMapAppend.close();
    // A line cut short would join the next one written: the journal is cut
    // back to its whole lines, and every waiting line is written again. A
    // file shorter than its end as known holds none of these lines.
    if (before >= 0 && WKFile::appendStart(m_jobIdMapFile) > before &&
        !WKFile::cutBack(m_jobIdMapFile, before)) {
        logMessage(kSource, 3, "%s: cannot cut %s back to %ld: %m", kFn, m_jobIdMapFile.c_str(),
                   before);
    }
    if (m_journalFailure.failed()) {
        WKI18NMsg msg(26201, 3);
        msg << 1304 << "write file" << m_jobIdMapFile;
        std::string text = msg.getText();
        errno = saved;
        logMessage(kSource, 4, "%s: %s: %m; %zu lines wait for room", kFn, text.c_str(),
                   m_unjournalled.size());
    }
    return false;
}

bool WKVYRJobEventGenerator::removeJob(int jobId, const std::string& jobName) {
    static const char* const kFn = "WKVYRJobEventGenerator::removeJob";
    MutexGuard guard(m_jobMutex);
    logMessage(kSource, 9, "%s: Remove id: %d, jobName: %s", kFn, jobId, jobName.c_str());
    auto found = m_jobIdMap.find(jobId);
    if (found != m_jobIdMap.end() && found->second != jobName) {
        logMessage(kSource, 6, "%s: Found a mismatch, remove %d %s", kFn, jobId,
                   found->second.c_str());
        unmapJob(found);
    }
    return true;
}

bool WKVYRJobEventGenerator::removeJob(const std::string& jobName) {
    static const char* const kFn = "WKVYRJobEventGenerator::removeJob";
    MutexGuard guard(m_jobMutex);
    logMessage(kSource, 9, "%s: Remove: jobName: %s", kFn, jobName.c_str());
    auto ids = m_jobIdsOfName.find(jobName);
    if (ids != m_jobIdsOfName.end() && !ids->second.empty()) {
        logMessage(kSource, 9, "%s: Found a match", kFn);
        unmapJob(m_jobIdMap.find(*ids->second.begin()));
    }
    return true;
}

bool WKVYRJobEventGenerator::mapJob(int jobId, const std::string& jobName, bool replace) {
    auto entry = m_jobIdMap.find(jobId);
    if (entry != m_jobIdMap.end()) {
        if (!replace) {
            return false;
        }
        unmapJob(entry);
    }
    m_jobIdMap.emplace(jobId, jobName);
    m_jobIdsOfName[jobName].insert(jobId);
    return true;
}

void WKVYRJobEventGenerator::unmapJob(std::map<int, std::string>::iterator entry) {
    if (entry == m_jobIdMap.end()) {
        return;
    }
    auto ids = m_jobIdsOfName.find(entry->second);
    if (ids != m_jobIdsOfName.end()) {
        ids->second.erase(entry->first);
        if (ids->second.empty()) {
            m_jobIdsOfName.erase(ids);
        }
    }
    m_jobIdMap.erase(entry);
}

std::string WKVYRJobEventGenerator::getJobName(int jobId) {
    MutexGuard guard(m_jobMutex);
    auto found = m_jobIdMap.find(jobId);
    if (found == m_jobIdMap.end()) {
        logMessage(kSource, 10, "WKVYRJobEventGenerator::getJobName: key: %d, jobName: NULL",
                   jobId);
        return std::string();
    }
    logMessage(kSource, 10, "WKVYRJobEventGenerator::getJobName: key: %d, jobName: %s", jobId,
               found->second.c_str());
    return found->second;
}

std::map<int, std::string> WKVYRJobEventGenerator::jobIdMap() {
    MutexGuard guard(m_jobMutex);
    return m_jobIdMap;
}

bool WKVYRJobEventGenerator::persistKillRequeueJobList() {
    static const char* const kFn = "WKVYRJobEventGenerator::persistKillRequeueJobList";
    std::string updateFile = m_killRequeueFile + ".update";
    try {
        {
            WKArchive archive(updateFile, 1);
            archive << m_killRequeueJobList;
            archive.close();
        }
        if (WKFile::renameFile(updateFile, m_killRequeueFile, false) != 0) {
            int saved = errno;
            WKI18NMsg msg(26232, 3);
            msg << updateFile << m_killRequeueFile;
            std::string text = msg.getText();
            errno = saved;
            logMessage(kSource, 3, "%s: %s: %m", kFn, text.c_str());
            (void)unlink(updateFile.c_str());
            return false;
        }
        return true;
    } catch (const WKException&) {
        // The caller logs the failure (once a minute while it repeats).
        (void)unlink(updateFile.c_str());
        return false;
    }
}

void WKVYRJobEventGenerator::loadKillRequeueJobList() {
    static const char* const kFn = "WKVYRJobEventGenerator::loadKillRequeueJobList";
    if (WKFile::isRegularFile(m_killRequeueFile)) {
        try {
            WKArchive archive(m_killRequeueFile, 0);
            archive >> m_killRequeueJobList;
        } catch (const WKException& e) {
            WKI18NMsg msg(26231, 4);
            logMessage(kSource, 4, "%s: %s", kFn, msg.getText().c_str());
            e.log();
        }
    }
    logMessage(kSource, 9, "%s: m_killRequeueJobList size <%d>", kFn,
               static_cast<int>(m_killRequeueJobList.size()));
}

void WKVYRJobEventGenerator::loadJobIdMap() {
    // The reader starts over outside the map's lock: it asks the flow
    // manager, whose lock comes first.
    if (!readJobIdMap()) {
        m_eventsFile.refresh();
    }
}

bool WKVYRJobEventGenerator::readJobIdMap() {
    static const char* const kFn = "WKVYRJobEventGenerator::loadJobIdMap";
    MutexGuard guard(m_jobMutex);
    bool oldRead = false;
    if (WKFile::isRegularFile(m_oldJobIdMapFile)) {
        try {
            WKArchive archive(m_oldJobIdMapFile, 0);
            std::map<int, std::string> old;
            archive >> old;
            for (const auto& entry : old) {
                (void)mapJob(entry.first, entry.second, false);
            }
            oldRead = true;
        } catch (const WKException&) {
        }
    }
    if (!oldRead) {
        logMessage(kSource, 7, "%s: unable to read <%s>", kFn, m_oldJobIdMapFile.c_str());
    }
    WKFile file;
    if (!file.open(m_jobIdMapFile, WKFile::READ)) {
        logMessage(kSource, 7, "%s: unable to read <%s>", kFn, m_jobIdMapFile.c_str());
        if (!oldRead) {
            logMessage(kSource, 7, "%s: read all VYR events", kFn);
            return false;
        }
        return true;
    }
    std::set<int> stored;
    if (WKFlowInstanceStorageBase* storage = WKFlowInstanceStorageBase::getFlowInstanceStorage()) {
        std::vector<int> ids;
        storage->getAllInstanceIds(ids);
        stored.insert(ids.begin(), ids.end());
    }
    std::string line;
    while (line.clear(), file.readLine(line)) {
        // A last line without its line end is a write that a crash cut short:
        // the job it names was never handed to anybody, so it is passed over
        // rather than taken for a broken map.
        if (line.back() != '\n' && file.eof()) {
            logMessage(kSource, 6, "%s: unterminated last line <%s> ignored", kFn, line.c_str());
            break;
        }
        int id = 0;
        std::string name;
        if (!parseMapLine(line, id, name)) {
            WKI18NMsg msg(26234, 3);
            msg << line;
            logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
            (void)file.close();
            return false;
        }
        if (stored.count(static_cast<int>(WKEventDef::getInstanceId(name))) == 0) {
            logMessage(kSource, 6, "%s: Job %s does not exist. Skip.", kFn, name.c_str());
            continue;
        }
        (void)mapJob(id, name, true);
    }
    if (!file.close()) {
        WKI18NMsg msg(26015, 4);
        msg << 339 << "close file";
        logMessage(kSource, 4, "%s: %s: %m", kFn, msg.getText().c_str());
    }
    return true;
}

void WKVYRJobEventGenerator::loadLatchEvent() {
    m_proxies.loadLatchFiles();
}

void WKVYRJobEventGenerator::doPrepare() {
    static const char* const kFn = "WKVYRJobEventGenerator::doPrepare";
    MutexGuard guard(m_jobMutex);
    logMessage(kSource, 9, "%s: Entered...", kFn);
    WKFile file;
    if (!file.open(m_jobIdMapUpdateFile, WKFile::WRITE)) {
        logMessage(kSource, 7, "%s: Unable to open <%s> for write: %m", kFn,
                   m_jobIdMapUpdateFile.c_str());
        WKStorageException e(6003, 0);
        e << m_jobIdMapUpdateFile;
        e.log();
        throw e;
    }
    for (const auto& entry : m_jobIdMap) {
        if (!file.writeString(mapLine(entry.first, entry.second).c_str())) {
            std::string reason = strerror(errno);
            logMessage(kSource, 7, "%s: Unable to write to <%s>: %m", kFn,
                       m_jobIdMapUpdateFile.c_str());
            (void)file.close();
            WKStorageException e(6004, 3);
            e << m_jobIdMapUpdateFile << reason;
            e.log();
            throw e;
        }
    }
    if (!file.close()) {
        logMessage(kSource, 7, "%s: Unable to close <%s>: %m", kFn, m_jobIdMapUpdateFile.c_str());
        WKStorageException e(6085, 3);
        e << m_jobIdMapUpdateFile;
        e.log();
        throw e;
    }
    logMessage(kSource, 9, "%s: Finished...", kFn);
}

void WKVYRJobEventGenerator::doCommit() {
    static const char* const kFn = "WKVYRJobEventGenerator::doCommit";
    MutexGuard guard(m_jobMutex);
    logMessage(kSource, 9, "%s: Entered...", kFn);
    // The open journal would keep writing to the file the snapshot replaces.
    if (!m_jobIdMapAppend.close()) {
        WKI18NMsg msg(26201, 3);
        msg << 1314 << "close file" << m_jobIdMapFile;
        logMessage(kSource, 3, "%s: %s: %m", kFn, msg.getText().c_str());
    }
    if (WKFile::renameFile(m_jobIdMapUpdateFile, m_jobIdMapFile, false) != 0) {
        logMessage(kSource, 9, "%s: Unable to rename <%s>: %m", kFn, m_jobIdMapFile.c_str());
        WKStorageException e(6221, 3);
        e << m_jobIdMapUpdateFile << m_jobIdMapFile;
        e.log();
        throw e;
    }
    // The whole map is in the file now, the lines that waited for room too.
    m_unjournalled.clear();
    m_journalFailure.succeeded();
    (void)unlink(m_oldJobIdMapFile.c_str());
    logMessage(kSource, 9, "%s: Finished...", kFn);
}

void WKVYRJobEventGenerator::doAbort() {
    static const char* const kFn = "WKVYRJobEventGenerator::doAbort";
    logMessage(kSource, 9, "%s: Entered...", kFn);
    (void)unlink(m_jobIdMapUpdateFile.c_str());
    logMessage(kSource, 9, "%s: Finished...", kFn);
}
