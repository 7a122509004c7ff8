#include "batch/WKVYRSubmissionMarks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "batch/WKSubmissionSlotFile.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/calls/jobInfoQueries.h"
#include "batchlib/calls/jobInfoReader.h"
#include "common/WKDiskSpace.h"
#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/WKStorageFiles.h"
#include "common/logMessage.h"
#include "flow/WKItemStates.h"
#include "instance/WKInstanceDirectory.h"
#include "instance/WKJobInstance.h"
#include "instance/WKJobNewHook.h"

namespace {

const char* const kSource = "WKVYRSubmissionMarks";
// The job information query's options: jobs in every state, ended ones too.
constexpr int kAllJobs = 0x1;
// The master's answers for a query that matches no job.
constexpr int kNoMatchingJob = 1;
constexpr int kNoMatchingJobNow = 463;

// The whole of a small file (a process's stat line, an earlier release's mark): read with one
// call where it fits, without a stream, which costs more to set up than the
// read itself. False when it cannot be opened or read.
bool readSmallFile(const std::string& path, std::string& text) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    text.clear();
    char buffer[4096];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    (void)close(fd);
    return ok;
}

// The start time of a process since the system's boot (field 22 of its
// stat line), or empty when it is gone or has ended (a zombie).
std::string processStart(pid_t pid) {
    std::string text;
    if (pid <= 0 || !readSmallFile("/proc/" + std::to_string(pid) + "/stat", text)) {
        return std::string();
    }
    // The command (in parentheses) may hold blanks: fields count from the
    // last ")"; the state is field 3.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return std::string();
    }
    size_t at = close + 1;
    std::string field;
    for (int i = 3; i <= 22; ++i) {
        const size_t begin = text.find_first_not_of(" \n", at);
        if (begin == std::string::npos) {
            return i > 3 ? field : std::string();
        }
        at = text.find_first_of(" \n", begin);
        field = text.substr(begin, at == std::string::npos ? std::string::npos : at - begin);
        if (i == 3 && (field == "Z" || field == "X")) {
            return std::string();
        }
    }
    return field;
}

// A process as no other process has been or will be: its id and start time.
std::string stampOf(pid_t pid) {
    return std::to_string(pid) + "." + processStart(pid);
}

// This process of the daemon.
const std::string& processStamp() {
    static const std::string stamp = stampOf(getpid());
    return stamp;
}

// A value on one line of a mark: "\\" and "\n" stand for a backslash and a
// line break.
std::string escaped(const std::string& value) {
    // Appended in runs between the characters that change: a mark holds a
    // job's command and the records of its steps, written for every job.
    std::string text;
    text.reserve(value.size() + 8);
    size_t run = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\' || c == '\n') {
            text.append(value, run, i - run);
            text += c == '\\' ? "\\\\" : "\\n";
            run = i + 1;
        }
    }
    text.append(value, run, std::string::npos);
    return text;
}

std::string unescaped(const std::string& text) {
    std::string value;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
            value += text[i] == 'n' ? '\n' : text[i];
        } else {
            value += text[i];
        }
    }
    return value;
}

const char* const kRecord = "record";

// The lines of a mark, "key value" each, the "record" lines (which repeat)
// in order apart.
void parseMark(const std::string& text, std::map<std::string, std::string>& fields,
               std::vector<std::string>* records = nullptr) {
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t blank = line.find(' ');
        const std::string key = line.substr(0, blank);
        const std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (key != kRecord) {
            fields[key] = value;
        } else if (records != nullptr) {
            records->push_back(unescaped(value));
        }
    }
}

// A mark's records when it holds them all: its "records" line counts them,
// so that a mark without it (an older daemon's) or cut short holds none.
bool heldRecordsOf(std::map<std::string, std::string>& fields, std::vector<std::string>& records) {
    return fields.count("records") != 0 && std::to_string(records.size()) == fields["records"];
}

using Kind = WKSubmissionSlotFile::Kind;

// The files an earlier release wrote: a mark per job in the marks' folder,
// its record of the submission (suffix "%submitted"), a mark being written
// ("%new"), a note of the submitter of a still older one ("%submitter"), and
// the files of marks whose use was over, kept in a folder beside.
const char* const kOlderMarks = "/system/submitting";
const char* const kOlderSpares = "/system/submitting.spare";
const char* const kSubmitted = "%submitted";
const char* const kNew = "%new";
const char* const kSubmitterNote = "%submitter";
const char* const kSubmitterKey = "submitter";

// Removes the files of a folder that are named, forces the folder and
// removes it when it is empty then.
void removeFiles(const std::string& folder, const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        (void)unlink((folder + "/" + file).c_str());
    }
    (void)syncFile(folder);
    (void)rmdir(folder.c_str());
}

// Takes the marks an earlier release left into the slot file: written
// there, all of them forced at once, and only then their files removed. A
// crash in between leaves both, and the next start takes in the files whose
// names the slot file lacks. False, errno set, when one cannot be written:
// the files stay, and no mark is written until they are in. A file that
// cannot be read stays where it is, logged, as that release read it: as no
// mark.
bool takeInOlderMarks(const std::string& workDir, WKSubmissionSlotFile& slots) {
    static const char* const kFn = "WKVYRSubmissionMarks::takeInOlderMarks";
    const std::string folder = workDir + kOlderMarks;
    std::vector<std::string> files;
    if (!listDirectory(folder, files)) {
        files.clear();
    }
    // The records first: a mark and a record of one name are a later run's
    // mark and an earlier run's record, and the later entry has the later
    // number.
    std::stable_partition(files.begin(), files.end(),
                          [](const std::string& file) { return endsWith(file, kSubmitted); });
    std::vector<std::string> done;
    size_t taken = 0;
    for (const std::string& file : files) {
        std::string text;
        if (endsWith(file, kNew) || endsWith(file, kSubmitterNote)) {
            done.push_back(file);
            continue;
        }
        if (!readSmallFile(folder + "/" + file, text)) {
            if (errno != ENOENT) {
                logMessage(kSource, 3, "%s: the submission mark %s/%s cannot be read: %m", kFn,
                           folder.c_str(), file.c_str());
            }
            continue;
        }
        const Kind kind = endsWith(file, kSubmitted) ? Kind::kSubmitted : Kind::kMark;
        std::map<std::string, std::string> fields;
        parseMark(text, fields);
        const std::string& name = fields["name"];
        // One cut short before its name read as no mark; one the slot file
        // holds was taken in before a crash.
        if (!name.empty() && !slots.has(name, kind)) {
            std::string note;
            if (kind == Kind::kMark && fields.count(kSubmitterKey) == 0 &&
                readSmallFile(folder + "/" + file + kSubmitterNote, note) && !note.empty()) {
                if (!text.empty() && text.back() != '\n') {
                    text += "\n";
                }
                text += std::string(kSubmitterKey) + " " + note.substr(0, note.find('\n')) + "\n";
            }
            if (!slots.put(name, kind, text, false)) {
                return false;
            }
            ++taken;
        }
        done.push_back(file);
    }
    if (!done.empty()) {
        if (taken > 0 && !slots.sync()) {
            return false;
        }
        logMessage(kSource, 5,
                   "%s: %zu submission marks and records of an earlier release are taken in", kFn,
                   taken);
        removeFiles(folder, done);
    }
    std::vector<std::string> spares;
    if (listDirectory(workDir + kOlderSpares, spares)) {
        removeFiles(workDir + kOlderSpares, spares);
    }
    return true;
}

std::mutex g_slotsMutex;
// The slot file of g_slotsWorkDir.
std::shared_ptr<WKSubmissionSlotFile> g_slots;
std::string g_slotsWorkDir;

// The slot file of QN_WORK_DIR, opened (made when missing) at its first use
// with the marks an earlier release left taken in; with again, opened anew
// (it was removed under the daemon). None when QN_WORK_DIR is not set, or
// the file cannot be opened or the older marks taken in (errno set): tried
// again at the next use.
std::shared_ptr<WKSubmissionSlotFile> slotFile(bool again = false) {
    std::string workDir;
    if (!WKSettings::QN_WORK_DIR.read(workDir) || workDir.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(g_slotsMutex);
    if (!again && g_slots != nullptr && g_slotsWorkDir == workDir) {
        return g_slots;
    }
    g_slots.reset();
    (void)makeStorageDirectory(workDir + "/system");
    auto slots = std::make_shared<WKSubmissionSlotFile>(WKVYRSubmissionMarks::slotFileOf(workDir));
    if (!slots->usable()) {
        errno = slots->openError();
        return nullptr;
    }
    if (!takeInOlderMarks(workDir, *slots)) {
        return nullptr;
    }
    g_slots = slots;
    g_slotsWorkDir = workDir;
    return slots;
}

// The name's mark, else its record of the submission, handed to take until
// take finds there what it wants: false when neither has it.
bool readSubmission(const std::string& name,
                    const std::function<bool(std::map<std::string, std::string>& fields,
                                             std::vector<std::string>& records)>& take) {
    const std::shared_ptr<WKSubmissionSlotFile> slots = slotFile();
    if (slots == nullptr) {
        return false;
    }
    for (const Kind kind : {Kind::kMark, Kind::kSubmitted}) {
        WKSubmissionSlotFile::Entry entry;
        std::map<std::string, std::string> fields;
        std::vector<std::string> records;
        if (!slots->get(name, kind, entry)) {
            continue;
        }
        parseMark(entry.text, fields, &records);
        if (fields["name"] == name && take(fields, records)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string WKVYRSubmissionMarks::slotFileOf(const std::string& workDir) {
    return workDir + "/system/submitting.slots";
}

bool WKVYRSubmissionMarks::write(const std::string& name, const std::string& batchName,
                                 const std::string& command, const std::string& workDir,
                                 const std::vector<std::string>& records, int run) {
    static const char* const kFn = "WKVYRSubmissionMarks::write";
    std::string text = "process " + processStamp() + "\nsince " +
                       std::to_string(static_cast<long long>(time(nullptr))) + "\nbatch " +
                       batchName + "\nname " + name + "\ncommand " + escaped(command) +
                       "\nworkdir " + escaped(workDir) + "\nrun " + std::to_string(run) + "\n";
    if (!records.empty()) {
        text += "records " + std::to_string(records.size()) + "\n";
        for (const std::string& record : records) {
            text += std::string(kRecord) + " " + escaped(record) + "\n";
        }
    }
    std::shared_ptr<WKSubmissionSlotFile> slots = slotFile();
    bool ok = slots != nullptr && slots->put(name, Kind::kMark, text);
    if (!ok && slots != nullptr && slots->gone()) {
        // Removed under the daemon, with the marks it held: made again.
        slots = slotFile(true);
        ok = slots != nullptr && slots->put(name, Kind::kMark, text);
    }
    const int reason = errno;
    // On a full disk every job's submission waits here, tried again and
    // again: the failure is said once a minute, not at every try.
    static std::mutex failuresMutex;
    static WKRepeatedFailure failures;
    std::lock_guard<std::mutex> guard(failuresMutex);
    if (!ok) {
        if (failures.failed()) {
            std::string workDirSetting;
            (void)WKSettings::QN_WORK_DIR.read(workDirSetting);
            logMessage(kSource, 3,
                       "%s: cannot write the submission mark of <%s> into %s: %s; the job is "
                       "submitted once its mark is written",
                       kFn, name.c_str(), slotFileOf(workDirSetting).c_str(), strerror(reason));
        }
        return false;
    }
    failures.succeeded();
    return true;
}

bool WKVYRSubmissionMarks::read(const std::string& name, Mark& mark) {
    const std::shared_ptr<WKSubmissionSlotFile> slots = slotFile();
    WKSubmissionSlotFile::Entry entry;
    if (slots == nullptr || !slots->get(name, Kind::kMark, entry)) {
        return false;
    }
    std::map<std::string, std::string> fields;
    std::vector<std::string> records;
    parseMark(entry.text, fields, &records);
    mark = Mark();
    mark.heldRecords = heldRecordsOf(fields, records);
    if (mark.heldRecords) {
        mark.records.swap(records);
    }
    mark.batchName = fields["batch"];
    // A mark an earlier release cut short.
    if (fields["name"] != name || fields.count("since") == 0 || mark.batchName.empty()) {
        return false;
    }
    mark.since = static_cast<time_t>(atoll(fields["since"].c_str()));
    mark.run = atoi(fields["run"].c_str());
    mark.leftOver = fields["process"] != processStamp();
    return true;
}

bool WKVYRSubmissionMarks::readOfRun(const std::string& name, int run, Mark& mark) {
    if (!read(name, mark)) {
        return false;
    }
    if (mark.run < run) {
        logMessage(kSource, 5,
                   "WKVYRSubmissionMarks::readOfRun: the submission mark of job <%s> is of its run "
                   "%d, not of its run %d; the job is submitted",
                   name.c_str(), mark.run, run);
        mark = Mark();
        return false;
    }
    return true;
}

void WKVYRSubmissionMarks::settle(const std::string& name) {
    // Without a mark (taken in already, or none written) an earlier record
    // stays as it is.
    if (const std::shared_ptr<WKSubmissionSlotFile> slots = slotFile()) {
        (void)slots->settle(name);
    }
}

void WKVYRSubmissionMarks::installHooks() {
    // Installed once: an agent made later (the other-batch agent is made on
    // first use) must not assign them while the controller calls them.
    static std::once_flag installed;
    std::call_once(installed, [] {
        jobNewTakenHook() = [](const std::string& name) { settle(name); };
        submittedFieldsHook() = [](const std::string& name, std::string& command,
                                   std::string& workDir) {
            return submittedFields(name, command, workDir);
        };
        jobRunEndedHook() = [](const std::string& name) { forgetRun(name); };
    });
}

void WKVYRSubmissionMarks::forgetRun(const std::string& name) {
    if (const std::shared_ptr<WKSubmissionSlotFile> slots = slotFile()) {
        (void)slots->drop(name, Kind::kSubmitted);
    }
}

void WKVYRSubmissionMarks::dropEnded() {
    static const char* const kFn = "WKVYRSubmissionMarks::dropEnded";
    const std::shared_ptr<WKSubmissionSlotFile> slots = slotFile();
    if (slots == nullptr) {
        return;
    }
    for (const std::string& name : slots->names(Kind::kSubmitted)) {
        const long id = atol(name.substr(0, name.find(':')).c_str());
        bool instanceFound = false;
        Ref<WKJobInstance> job;
        try {
            job = WKInstanceDirectory::get().findJob(id, name, instanceFound);
        } catch (const WKException& e) {
            // Storage that cannot be read now says nothing of the job's end.
            e.log();
            continue;
        }
        const int state = job != nullptr ? job->getState() : WKJobState::Unknown;
        // A job whose instance is gone, or that has ended, has no run left
        // that a restart could derive records for.
        if (id > 0 && (!instanceFound || state == WKJobState::Done || state == WKJobState::Exit ||
                       state == WKJobState::Killed)) {
            logMessage(kSource, 6, "%s: job <%s> has ended; its record of the submission goes", kFn,
                       name.c_str());
            forgetRun(name);
        }
    }
}

bool WKVYRSubmissionMarks::submittedFields(const std::string& name, std::string& command,
                                           std::string& workDir) {
    return readSubmission(
        name, [&](std::map<std::string, std::string>& fields, std::vector<std::string>&) {
            if (fields.count("command") == 0) {
                return false;
            }
            command = unescaped(fields["command"]);
            workDir = unescaped(fields["workdir"]);
            return true;
        });
}

bool WKVYRSubmissionMarks::submittedRecords(const std::string& name,
                                            std::vector<std::string>& records) {
    return readSubmission(
        name, [&](std::map<std::string, std::string>& fields, std::vector<std::string>& held) {
            if (!heldRecordsOf(fields, held)) {
                return false;
            }
            records.swap(held);
            return true;
        });
}

void WKVYRSubmissionMarks::remove(const std::string& name) {
    if (const std::shared_ptr<WKSubmissionSlotFile> slots = slotFile()) {
        (void)slots->drop(name, Kind::kMark);
    }
}

long long WKVYRSubmissionMarks::startTicks() {
    // The kernel counts a process's start on the boot-time clock and gives
    // it in whole ticks, the nanoseconds divided down.
    static const long long nanosecondsPerTick = 1000000000LL / sysconf(_SC_CLK_TCK);
    struct timespec now {};
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
        return -1;
    }
    return (static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec) / nanosecondsPerTick;
}

void WKVYRSubmissionMarks::noteSubmitter(const std::string& name, pid_t pid,
                                         long long startedFrom) {
    const std::shared_ptr<WKSubmissionSlotFile> slots = slotFile();
    // A mark taken in meanwhile (the job's New came first) needs none.
    if (slots == nullptr || !slots->has(name, Kind::kMark)) {
        return;
    }
    const std::string stamp = startedFrom >= 0 && startTicks() == startedFrom
                                  ? std::to_string(pid) + "." + std::to_string(startedFrom)
                                  : stampOf(pid);
    (void)slots->noteSubmitter(name, stamp);
}

bool WKVYRSubmissionMarks::submitterRuns(const std::string& name) {
    const std::shared_ptr<WKSubmissionSlotFile> slots = slotFile();
    WKSubmissionSlotFile::Entry entry;
    // Without a mark no submission waits for its command.
    if (slots == nullptr || !slots->get(name, Kind::kMark, entry)) {
        return false;
    }
    std::string stamp = entry.submitter;
    if (stamp.empty()) {
        // An earlier release's line of its mark.
        std::map<std::string, std::string> fields;
        parseMark(entry.text, fields);
        stamp = fields[kSubmitterKey];
    }
    const pid_t pid = static_cast<pid_t>(atol(stamp.c_str()));
    return stamp.find('.') != std::string::npos && stamp != processStamp() &&
           stampOf(pid) == stamp && !processStart(pid).empty();
}

WKVYRSubmissionMarks::Found WKVYRSubmissionMarks::findBatchJob(const std::string& batchName,
                                                               time_t since,
                                                               const std::vector<int>& earlier,
                                                               int64_t& jobId) {
    static const char* const kFn = "WKVYRSubmissionMarks::findBatchJob";
    // The library keeps the one query it has open in process-wide state.
    static std::mutex queryLock;
    std::lock_guard<std::mutex> guard(queryLock);
    const std::string name = batchName.substr(0, batchName.find('['));
    vyqerrno = 0;
    jobInfoHeadHolder* holder =
        vyq_startjobinfo_holder(0, name.c_str(), "all", nullptr, nullptr, kAllJobs);
    if (holder == nullptr) {
        if (vyqerrno == kNoMatchingJob || vyqerrno == kNoMatchingJobNow) {
            return Found::kNone;
        }
        logMessage(kSource, 3, "%s: the batch system cannot be asked for job <%s>: %s", kFn,
                   name.c_str(), vyq_sysmsg());
        return Found::kCannotAsk;
    }
    Found found = Found::kNone;
    // The holder's count is not filled in; the head has the number of jobs.
    int more = holder->head != nullptr ? holder->head->numJobs : 0;
    while (more > 0) {
        jobInfoRec* rec = vyq_readjobinfo(&more);
        if (rec == nullptr) {
            logMessage(kSource, 3, "%s: the batch system's record of job <%s> cannot be read: %s",
                       kFn, name.c_str(), vyq_sysmsg());
            // A job not read may be the one: better wait than submit twice.
            found = Found::kCannotAsk;
            break;
        }
        const std::string recName = rec->jobName != nullptr ? rec->jobName : "";
        const time_t submitted = rec->submitTime != 0 ? rec->submitTime : rec->field62;
        // The job number without the element, which the id's high word holds.
        const int64_t number = static_cast<int64_t>(static_cast<uint32_t>(rec->jobId));
        if (recName.substr(0, recName.find('[')) != name || submitted < since ||
            std::find(earlier.begin(), earlier.end(), number) != earlier.end()) {
            continue;
        }
        // Ids grow: the last job of the name is this run's, an earlier run's
        // job of the same second notwithstanding.
        if (found == Found::kNone || number > jobId) {
            jobId = number;
            found = Found::kJob;
        }
    }
    (void)vyq_endjobinfo();
    return found;
}

bool WKVYRSubmissionMarks::faultDue(bool running) {
    static std::atomic<int> submissions{0};
    // The daemon's environment, which nothing changes: read once, not at
    // every submission.
    static const std::string fault = [] {
        std::string text;
        return WKEnvironment::WK_FAULT_KILL_AFTER_SUBMIT.read(text) ? text : std::string();
    }();
    if (fault.empty() || running != (fault.find("running") != std::string::npos)) {
        return false;
    }
    return ++submissions == atoi(fault.c_str());
}
