#include "batch/WKVYRSubmissionMarks.h"

#include <dirent.h>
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
// A file name stays well below the file system's limit: a longer name is
// cut and followed by its hash (the mark names the job in full inside).
constexpr size_t kLongestFileName = 200;

// The whole of a small file (a process's stat line, a mark): read with one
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

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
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

// The lines of a mark file, "key value" each, the "record" lines (which
// repeat) in order apart; false when it cannot be read.
bool readMarkFile(const std::string& path, std::map<std::string, std::string>& fields,
                  std::vector<std::string>* records = nullptr) {
    std::string text;
    if (!readSmallFile(path, text)) {
        return false;
    }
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
    return true;
}

// A mark's records when it holds them all: its "records" line counts them,
// so that a mark without it (an older daemon's) or cut short holds none.
bool heldRecordsOf(std::map<std::string, std::string>& fields, std::vector<std::string>& records) {
    return fields.count("records") != 0 && std::to_string(records.size()) == fields["records"];
}

const char* const kSubmitted = "%submitted";
// A note of the submitter of an older daemon, a file of its own beside the
// mark; the submitter is now a line of the mark.
const char* const kSubmitterNote = "%submitter";
const char* const kSubmitterKey = "submitter";

// The marks' folder of a work directory, made once and held open: its forced
// writes go through this descriptor, and nothing makes or looks up the
// folders again for every job.
struct Folder final {
    // The QN_WORK_DIR it is the folder of.
    std::string workDir;
    std::string path;
    int fd = -1;
    // A sync of a file of the folder keeps the file's new name too.
    bool nameKept = false;
    Folder() = default;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder() {
        if (fd >= 0) {
            (void)close(fd);
        }
    }
};

std::mutex g_folderMutex;
std::shared_ptr<const Folder> g_folder;

// The folder of QN_WORK_DIR, made when missing; with again, made and opened
// anew (it was removed under the daemon). None when QN_WORK_DIR is not set.
std::shared_ptr<const Folder> marksFolder(bool again = false) {
    std::string workDir;
    if (!WKSettings::QN_WORK_DIR.read(workDir) || workDir.empty()) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(g_folderMutex);
    // Asked several times for every job: the folder's names are made only
    // when the work directory is another.
    if (!again && g_folder != nullptr && g_folder->workDir == workDir) {
        return g_folder;
    }
    const std::string system = workDir + "/system";
    const std::string path = system + "/submitting";
    (void)makeStorageDirectory(system);
    (void)makeStorageDirectory(path);
    auto folder = std::make_shared<Folder>();
    folder->workDir = workDir;
    folder->path = path;
    folder->fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder->fd < 0) {
        // Not kept: the next use tries to make it again.
        return folder;
    }
    folder->nameKept = fileSyncKeepsItsName(folder->fd);
    g_folder = folder;
    return folder;
}

// The files of marks whose use is over, kept to be written again. A job's
// mark is a file made for it and removed once its run is over; on ext4 the
// making costs several times what a rename does (the allocator looks at
// every inode removed lately), and the removal frees it again: the two were
// a third of what a batch job cost the daemon. So a mark's file, once let
// go, is renamed into the spare folder beside the marks' folder (never into
// it: whatever reads the marks takes each file there for one), and the next
// mark is written into a spare and renamed into place as a new file would
// be. A spare holds an earlier mark or part of one, and is never read; a
// crash at any step leaves either a spare (nothing submitted yet, or the
// mark's use over) or the mark in place.
constexpr size_t kMostSpares = 512;

struct Spares final {
    std::mutex mutex;
    // The spare folder the names are of; empty until it was listed.
    std::string folder;
    std::vector<std::string> names;
    // The next name to give a spare: above every one listed.
    unsigned long next = 1;
    // Names handed out for renames still under way.
    size_t coming = 0;
};

Spares g_spares;

std::string spareFolderOf(const std::string& marks) {
    return marks + ".spare";
}

// Lists the spare folder (made when missing) unless it is the one listed.
// Under the spares' mutex.
void loadSpares(const std::string& folder) {
    if (g_spares.folder == folder) {
        return;
    }
    g_spares.names.clear();
    g_spares.next = 1;
    std::vector<std::string> names;
    if (!makeStorageDirectory(folder) || !listDirectory(folder, names)) {
        return;
    }
    for (const std::string& name : names) {
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        g_spares.next = std::max(g_spares.next, std::stoul(name) + 1);
        if (g_spares.names.size() < kMostSpares) {
            g_spares.names.push_back(name);
        }
    }
    g_spares.folder = folder;
}

// A spare of the marks' folder, open for writing: -1 when there is none, or
// none that opens (the folder went: it is listed again next time).
int takeSpare(const std::string& marks, std::string& path) {
    const std::string folder = spareFolderOf(marks);
    std::lock_guard<std::mutex> guard(g_spares.mutex);
    loadSpares(folder);
    while (!g_spares.names.empty()) {
        path = folder + "/" + g_spares.names.back();
        g_spares.names.pop_back();
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            return fd;
        }
        if (errno == ENOENT && access(folder.c_str(), F_OK) != 0) {
            g_spares.folder.clear();
            break;
        }
    }
    return -1;
}

// The file of a mark or record whose use is over: a spare now, or removed
// when there are spares enough. A file that is not there is no fault.
void letGo(const std::string& marks, const std::string& path) {
    const std::string folder = spareFolderOf(marks);
    std::string name;
    {
        std::lock_guard<std::mutex> guard(g_spares.mutex);
        loadSpares(folder);
        if (g_spares.folder == folder && g_spares.names.size() + g_spares.coming < kMostSpares) {
            name = std::to_string(g_spares.next++);
            ++g_spares.coming;
        }
    }
    if (name.empty()) {
        (void)unlink(path.c_str());
        return;
    }
    // Renamed without the mutex: the switchboard's threads let records go
    // side by side.
    const bool kept = rename(path.c_str(), (folder + "/" + name).c_str()) == 0;
    const int error = errno;
    std::lock_guard<std::mutex> guard(g_spares.mutex);
    --g_spares.coming;
    if (kept) {
        if (g_spares.folder == folder) {
            g_spares.names.push_back(name);
        }
    } else if (error != ENOENT || access(path.c_str(), F_OK) == 0) {
        // The spare folder went, or will not take it.
        g_spares.folder.clear();
        (void)unlink(path.c_str());
    }
}

// Renames the written mark (fd, open on `from`) over its name and forces it
// to the disk with its name. Renamed before the sync: one forced write then
// commits both where the file system keeps a renamed file's name with the
// file; elsewhere the folder is forced too. A crash of the system before this
// returns may leave the name with an empty or short file: nothing was
// submitted yet, and such a mark reads as none, or as one whose job the
// batch system is asked for and does not know.
// renamed tells whether the name holds the file, forced or not.
bool putInPlaceDurably(int fd, const std::string& from, const std::string& to, const Folder& folder,
                       bool& renamed) {
    renamed = renameRetrying(from, to) == 0;
    if (!renamed || fsync(fd) != 0) {
        return false;
    }
    return folder.nameKept || (folder.fd >= 0 ? fsync(folder.fd) == 0 : syncFile(folder.path));
}

// The name's mark, else its record of the submission, read and handed to take
// until take finds there what it wants: false when neither has it.
bool readSubmission(const std::string& name,
                    const std::function<bool(std::map<std::string, std::string>& fields,
                                             std::vector<std::string>& records)>& take) {
    const std::string dir = WKVYRSubmissionMarks::folder();
    if (dir.empty()) {
        return false;
    }
    const std::string path = dir + "/" + WKVYRSubmissionMarks::fileName(name);
    for (const std::string& file : {path, path + kSubmitted}) {
        std::map<std::string, std::string> fields;
        std::vector<std::string> records;
        if (readMarkFile(file, fields, &records) && fields["name"] == name &&
            take(fields, records)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string WKVYRSubmissionMarks::folder() {
    const std::shared_ptr<const Folder> folder = marksFolder();
    return folder != nullptr ? folder->path : std::string();
}

std::string WKVYRSubmissionMarks::fileName(const std::string& name) {
    std::string file;
    for (unsigned char c : name) {
        if (isalnum(c) != 0 || c == '.' || c == '_' || c == ':' || c == '-') {
            file += static_cast<char>(c);
        } else {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", c);
            file += hex;
        }
    }
    // "." and ".." are no files of ours.
    if (!file.empty() && file[0] == '.') {
        file.replace(0, 1, "%2E");
    }
    if (file.size() > kLongestFileName) {
        char hash[24];
        snprintf(hash, sizeof hash, "~%zx", std::hash<std::string>()(name));
        file = file.substr(0, kLongestFileName - 24) + hash;
    }
    return file;
}

bool WKVYRSubmissionMarks::write(const std::string& name, const std::string& batchName,
                                 const std::string& command, const std::string& workDir,
                                 const std::vector<std::string>& records, int run) {
    static const char* const kFn = "WKVYRSubmissionMarks::write";
    std::shared_ptr<const Folder> dir = marksFolder();
    if (dir == nullptr) {
        logMessage(kSource, 3, "%s: QN_WORK_DIR is not set; no mark for <%s>", kFn, name.c_str());
        return false;
    }
    const std::string file = "/" + fileName(name);
    std::string path = dir->path + file;
    std::string temporary;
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
    // Written into a spare where there is one, as into a new file: what the
    // spare held beyond the mark goes before it takes the mark's name.
    int fd = takeSpare(dir->path, temporary);
    const bool reused = fd >= 0;
    if (!reused) {
        temporary = path + "%new";
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    if (fd < 0 && errno == ENOENT) {
        // The folder went since it was made: made again.
        std::shared_ptr<const Folder> again = marksFolder(true);
        if (again != nullptr) {
            dir = again;
            path = dir->path + file;
            temporary = path + "%new";
            fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        }
    }
    int reason = fd < 0 ? errno : 0;
    bool renamed = false;
    bool ok = fd >= 0 && writeAll(fd, text) &&
              (!reused || ftruncate(fd, static_cast<off_t>(text.size())) == 0) &&
              putInPlaceDurably(fd, temporary, path, *dir, renamed);
    if (fd >= 0) {
        reason = ok ? 0 : errno;
        ok = close(fd) == 0 && ok;
        reason = reason != 0 ? reason : errno;
    }
    // On a full disk every job's submission waits here, tried again and
    // again: the failure is said once a minute, not at every try.
    static std::mutex failuresMutex;
    static WKRepeatedFailure failures;
    std::lock_guard<std::mutex> guard(failuresMutex);
    if (!ok) {
        if (failures.failed()) {
            logMessage(kSource, 3,
                       "%s: cannot write the submission mark %s: %s; the job is submitted once "
                       "its mark is written",
                       kFn, path.c_str(), strerror(reason));
        }
        // Neither the temporary file nor a mark that may not have reached
        // the disk stays: the submission waits for a mark that did.
        (void)unlink((renamed ? path : temporary).c_str());
        return false;
    }
    failures.succeeded();
    return true;
}

bool WKVYRSubmissionMarks::read(const std::string& name, Mark& mark) {
    const std::string dir = folder();
    std::map<std::string, std::string> fields;
    std::vector<std::string> records;
    if (dir.empty() || !readMarkFile(dir + "/" + fileName(name), fields, &records)) {
        return false;
    }
    mark = Mark();
    mark.heldRecords = heldRecordsOf(fields, records);
    if (mark.heldRecords) {
        mark.records.swap(records);
    }
    mark.batchName = fields["batch"];
    // A mark cut short, or another name's behind a shortened file name.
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
    const std::string dir = folder();
    if (!dir.empty()) {
        const std::string path = dir + "/" + fileName(name);
        // Without a mark (taken in already, or none written) an earlier
        // record stays as it is. The submitter's line goes with the mark.
        (void)rename(path.c_str(), (path + kSubmitted).c_str());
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
    const std::string dir = folder();
    if (!dir.empty()) {
        letGo(dir, dir + "/" + fileName(name) + kSubmitted);
    }
}

void WKVYRSubmissionMarks::dropEnded() {
    static const char* const kFn = "WKVYRSubmissionMarks::dropEnded";
    const std::string dir = folder();
    DIR* listing = dir.empty() ? nullptr : opendir(dir.c_str());
    if (listing == nullptr) {
        return;
    }
    std::vector<std::string> records;
    std::vector<std::string> notes;
    while (const struct dirent* entry = readdir(listing)) {
        const std::string file = entry->d_name;
        if (file.size() > strlen(kSubmitted) && endsWith(file, kSubmitted)) {
            records.push_back(file);
        } else if (file.size() > strlen(kSubmitterNote) && endsWith(file, kSubmitterNote)) {
            notes.push_back(file);
        }
    }
    closedir(listing);
    // An older daemon's note of a submitter outlives the mark it was beside;
    // one whose mark is gone tells nothing any more.
    for (const std::string& note : notes) {
        struct stat info {};
        const std::string mark = dir + "/" + note.substr(0, note.size() - strlen(kSubmitterNote));
        if (lstat(mark.c_str(), &info) != 0 && errno == ENOENT) {
            (void)unlink((dir + "/" + note).c_str());
        }
    }
    for (const std::string& file : records) {
        std::map<std::string, std::string> fields;
        if (!readMarkFile(dir + "/" + file, fields)) {
            continue;
        }
        const std::string& name = fields["name"];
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
    const std::string dir = folder();
    if (!dir.empty()) {
        letGo(dir, dir + "/" + fileName(name));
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
    const std::string dir = folder();
    if (dir.empty()) {
        return;
    }
    // A line of the mark, not a file of its own that every job would make
    // and remove; not forced to the disk: a crash of the system ends the
    // submitter too. A mark taken in meanwhile (the job's New came first)
    // needs none: the open finds no mark then.
    const int fd = open((dir + "/" + fileName(name)).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
        const std::string stamp = startedFrom >= 0 && startTicks() == startedFrom
                                      ? std::to_string(pid) + "." + std::to_string(startedFrom)
                                      : stampOf(pid);
        (void)writeAll(fd, std::string(kSubmitterKey) + " " + stamp + "\n");
        (void)close(fd);
    }
}

bool WKVYRSubmissionMarks::submitterRuns(const std::string& name) {
    const std::string dir = folder();
    if (dir.empty()) {
        return false;
    }
    const std::string path = dir + "/" + fileName(name);
    std::map<std::string, std::string> fields;
    std::string stamp;
    // Without a mark no submission waits for its command.
    if (!readMarkFile(path, fields)) {
        return false;
    }
    if (fields.count(kSubmitterKey) != 0) {
        stamp = fields[kSubmitterKey];
    } else {
        // An older daemon's note beside its mark.
        if (!readSmallFile(path + kSubmitterNote, stamp) || stamp.empty()) {
            return false;
        }
        stamp = stamp.substr(0, stamp.find('\n'));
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
