/*
 * Runs the site's submission programs around a submit or a switch, and keeps the temporary folder
 * through which they answer. For a submit, makeCleanToRunEsub or makeCleanToRunEpsub comes first
 * and sets the answer names and flags; runBatchEsub then writes the parameter file, fills the
 * environment and starts the programs through runMEsub_. Answers are opened with
 * openEsubAnswerFile, and removeEsubRunFiles ends the run. runEswitch goes through the whole
 * sequence for a switch by itself. Folder, names and flags belong to the process, so two runs must
 * not overlap.
 */
#include "batchlib/submit/esubRun.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/confServices.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/xdr/nameLists.h"
#include "batchlib/xdr/valuePairs.h"
#include "batchlib/comm/hostName.h"
#include "batchlib/submit/esubAnswers.h"
#include "batchlib/submit/esubMethods.h"
#include "batchlib/submit/esubParams.h"
#include "batchlib/xdr/jobSubReq.h"

// While this or the next flag is set, runBatchEsub leaves the folder in place for the answers to
// be read.
int isSetModifyFile = 0;
int isSetModifyEnvFile = 0;
// When nonzero, the -a text is looked up in the request instead of subAdditional, and runBatchEsub
// sends the process's own output to /dev/null.
int packMode = 0;

namespace {

// writeEsubParams reads pairs 1003 and 1004 by plain number, so those two values must change in
// both places.
enum {
    kMethodListId = 1060,
    kPackAdditionalId = 1004,
    kSwitchJobId = 1003,
    // The longest method list the programs are handed.
    kMethodListMax = 16415,
    kJobTextMax = 511,
};

const char kAbortValue[] = "97";

// An empty folder name means that there is no run. Both answer paths lie inside the folder, so the
// three are cleared together.
std::string g_runDir;
std::string g_paramAnswer;
std::string g_envAnswer;

const char* serverDir() {
    return genParams_[GP_VYR_SERVERDIR].paramValue;
}

bool serverFileExists(const char* name) {
    const char* dir = serverDir();
    if (dir == nullptr) {
        return false;
    }
    struct stat st {};
    return stat((std::string(dir) + "/" + name).c_str(), &st) == 0;
}

// Treats an empty setting like a missing one, so callers have a single case to test.
const char* configured(int row) {
    const char* value = vyqParams[row].paramValue;
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// The run's own folder, made when missing; false when it cannot be made.
bool ensureRunDir() {
    // The remembered folder is used again if it still exists, is no link and belongs to the user;
    // otherwise it is forgotten, not removed, and a new one is made.
    if (!g_runDir.empty()) {
        struct stat st {};
        if (lstat(g_runDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) {
            return true;
        }
        g_runDir.clear();
    }
    const char* tmp = vyTmpDir_ != nullptr && vyTmpDir_[0] != '\0' ? vyTmpDir_ : "/tmp";
    std::string pattern = std::string(tmp) + "/.vyqesub.XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%s) failed, %m.", "runBatchEsub", "mkdtemp", pattern.c_str());
        return false;
    }
    g_runDir = buffer.data();
    return true;
}

// "<folder>/<stem>.<pid>.<uid>[.<host>]"
std::string answerName(const char* stem) {
    std::string name =
        g_runDir + "/" + stem + "." + std::to_string(getpid()) + "." + std::to_string(getuid());
    const char* host = vy_getmyhostname2();
    if (host != nullptr && host[0] != '\0') {
        name += std::string(".") + host;
    }
    return name;
}

// Has to run before g_runDir is cleared: an empty prefix would match whatever path it is given.
void removeIfOurs(const std::string& path) {
    if (!path.empty() && path.compare(0, g_runDir.size(), g_runDir) == 0) {
        unlink(path.c_str());
    }
}

// The configured method list without repeats, in its order.
bool uniqueMethods(const char* value, std::string* out) {
    if (strlen(value) > kMethodListMax) {
        vy_syslog(LOG_ERR, "VYQ_ESUB_METHOD is longer than %d characters; it is ignored.",
                  kMethodListMax);
        fprintf(stderr, "VYQ_ESUB_METHOD is longer than %d characters; it is ignored.\n",
                kMethodListMax);
        return false;
    }
    std::vector<std::string> names;
    std::string text = value;
    size_t at = 0;
    // Entries are compared as a whole and the first place is kept: "a b a c" gives "a b c", while
    // "m(1)" and "m(2)" both stay.
    while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
        size_t end = text.find(' ', at);
        std::string name = text.substr(at, end == std::string::npos ? end : end - at);
        bool seen = false;
        for (const std::string& one : names) {
            seen = seen || one == name;
        }
        if (!seen) {
            names.push_back(name);
        }
        at = end;
    }
    out->clear();
    for (const std::string& name : names) {
        *out += (out->empty() ? "" : " ") + name;
    }
    return true;
}

// The parameter file of one run: created new, private, never through a link.
FILE* createParamFile(std::string* path) {
    struct timeval now {};
    gettimeofday(&now, nullptr);
    *path = g_runDir + "/.vyqsubparm." + std::to_string(getpid()) + "." +
            std::to_string(static_cast<unsigned>(now.tv_sec)) + "." +
            std::to_string(static_cast<unsigned>(now.tv_usec)) + "." + std::to_string(getuid());
    const char* host = vy_getmyhostname2();
    if (host != nullptr && host[0] != '\0') {
        *path += std::string(".") + host;
    }
    // O_EXCL turns an existing name into an error instead of overwriting it. On failure the path
    // is still filled in, for the caller's message.
    int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return nullptr;
    }
    FILE* file = fdopen(fd, "w");
    // Without a stream the descriptor is still ours to close, and the empty file goes too.
    if (file == nullptr) {
        close(fd);
        unlink(path->c_str());
    }
    return file;
}

std::string commandNameSetting() {
    paramRow table[] = {{"VYQ_SUB_COMMANDNAME", nullptr}, {nullptr, nullptr}};
    std::string value;
    if (readConfKeys(table, nullptr) == 0 && table[0].paramValue != nullptr) {
        value = table[0].paramValue;
    }
    free(table[0].paramValue);
    return value;
}

// Lasts for the rest of the process. The copies dup2 makes do not carry O_CLOEXEC, so programs
// started later inherit them.
void redirectToNull() {
    int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "runBatchEsub", "open");
        return;
    }
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    close(fd);
}

// Changes this process's environment, which the programs inherit, so it must run before runMEsub_.
void setRunEnvironment(const std::string& paramFile, int mode) {
    setenv("VYQ_SUB_ABORT_VALUE", kAbortValue, 1);
    setenv("VYQ_SUB_PARM_FILE", paramFile.c_str(), 1);
    if (mode == 2) {
        setenv("VYQ_SWITCH_ABORT_VALUE", kAbortValue, 1);
        setenv("VYQ_SWITCH_PARM_FILE", paramFile.c_str(), 1);
    }
    const struct {
        int row;
        const char* name;
    } copied[] = {
        {VYQ_ESUB_METHOD, "VYQ_ESUB_METHOD"},
        {VYQ_ESWITCH_METHOD, "VYQ_ESWITCH_METHOD"},
        {VYQ_SUB_ADDITIONAL_REMOVAL_FROM_PARAMFILE, "VYQ_SUB_ADDITIONAL_REMOVAL_FROM_PARAMFILE"}};
    for (const auto& one : copied) {
        if (configured(one.row) != nullptr) {
            setenv(one.name, configured(one.row), 1);
        }
    }
    // A VYQ_SWITCH left by an earlier runEswitch in this process would otherwise reach the
    // programs of a submit.
    if (mode != 2) {
        unsetenv("VYQ_SWITCH");
    }
}

}  // namespace

// Empty when no answer file is set. The pointer serves until the names are next changed or
// cleared.
const char* esubParamAnswerFile(void) {
    return g_paramAnswer.c_str();
}

const char* esubEnvAnswerFile(void) {
    return g_envAnswer.c_str();
}

// Accepts just direct entries of the run folder. With the folder /tmp/x, /tmp/x/a passes, while
// /tmp/xy/a and /tmp/x/a/b are refused. The caller closes the stream.
FILE* openEsubAnswerFile(const char* path) {
    if (path == nullptr || path[0] == '\0' || g_runDir.empty() ||
        strncmp(path, g_runDir.c_str(), g_runDir.size()) != 0 || path[g_runDir.size()] != '/' ||
        strchr(path + g_runDir.size() + 1, '/') != nullptr) {
        return nullptr;
    }
    // O_NONBLOCK keeps the open from waiting if the name is a FIFO.
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return nullptr;
    }
    // Looks at the open descriptor, not the path, so the file checked is the one that is read.
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
        vy_syslog(LOG_WARNING, "%s: %s is not a regular file of the user; it is ignored.",
                  "openEsubAnswerFile", path);
        close(fd);
        return nullptr;
    }
    FILE* file = fdopen(fd, "r");
    if (file == nullptr) {
        close(fd);
    }
    return file;
}

void removeEsubRunFiles(void) {
    if (!g_runDir.empty()) {
        removeIfOurs(g_paramAnswer);
        removeIfOurs(g_envAnswer);
        // Whatever else the programs left in the folder goes with it.
        if (rmdir(g_runDir.c_str()) != 0 && errno == ENOTEMPTY) {
            if (DIR* dir = opendir(g_runDir.c_str())) {
                while (struct dirent* entry = readdir(dir)) {
                    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
                        // What cannot be unlinked is tried as a folder, which works if it is
                        // empty.
                        if (unlinkat(dirfd(dir), entry->d_name, 0) != 0) {
                            unlinkat(dirfd(dir), entry->d_name, AT_REMOVEDIR);
                        }
                    }
                }
                closedir(dir);
            }
            rmdir(g_runDir.c_str());
        }
    }
    g_runDir.clear();
    g_paramAnswer.clear();
    g_envAnswer.clear();
}

void makeCleanToRunEsub(void) {
    // Comes first so that the run gets a new folder and answers to an earlier request are not
    // taken for this one's.
    removeEsubRunFiles();
    if (!ensureRunDir()) {
        isSetModifyFile = isSetModifyEnvFile = 0;
        setenv("VYQ_SUB_MODIFY_FILE", "", 1);
        setenv("VYQ_SUB_MODIFY_ENVFILE", "", 1);
        setenv("VYQ_SUB_POST", "N", 1);
        return;
    }
    g_paramAnswer = answerName(".vyqsubdeltaparm");
    g_envAnswer = answerName(".vyqsubdeltaenv");
    setenv("VYQ_SUB_MODIFY_FILE", g_paramAnswer.c_str(), 1);
    setenv("VYQ_SUB_MODIFY_ENVFILE", g_envAnswer.c_str(), 1);
    isSetModifyFile = isSetModifyEnvFile = 1;
    setenv("VYQ_SUB_POST", "N", 1);
}

// No answers are taken after a submission, so both flags are 0 and runBatchEsub removes the folder
// itself. vyqerrno is passed on as it stands, so call this before something else changes it.
void makeCleanToRunEpsub(const char* jobId, const char* queue) {
    removeEsubRunFiles();
    setenv("VYQ_SUB_MODIFY_FILE", "", 1);
    setenv("VYQ_SUB_MODIFY_ENVFILE", "", 1);
    isSetModifyFile = isSetModifyEnvFile = 0;
    setenv("VYQ_SUB_POST", "Y", 1);
    setenv("VYQ_SUB_JOB_ID", jobId != nullptr ? jobId : "", 1);
    setenv("VYQ_SUB_JOB_QUEUE", queue != nullptr ? queue : "", 1);
    setenv("VYQ_SUB_JOB_ERR", std::to_string(vyqerrno).c_str(), 1);
}

// More than a test: before a submission it also stores the configured methods in the request,
// unless a list is already there. An overlong list is not stored, yet the result is still 1.
int isEsubRequired(struct jobSubReq* req, int post) {
    const char* methods = configured(VYQ_ESUB_METHOD);
    if (methods != nullptr) {
        if (post == 0 && req != nullptr && getValuePair(req->submitExt, kMethodListId) == nullptr) {
            std::string unique;
            if (uniqueMethods(methods, &unique)) {
                addValuePair(&req->submitExt, kMethodListId, unique.c_str());
            }
        }
        return 1;
    }
    if (packMode) {
        if (req != nullptr && getValuePair(req->submitExt, kPackAdditionalId) != nullptr) {
            return 1;
        }
    } else if (subAdditional != nullptr) {
        return 1;
    }
    return serverFileExists(post ? "epsub" : "esub") ? 1 : 0;
}

// -1 means that the parameter file could not be created or that runMEsub_ gave -2. A missing
// mesub, an incomplete parameter file and other failures still give 0. The caller frees out->data.
int runBatchEsub(esubOutput* out, struct jobSubReq* req, int mode) {
    const char* fn = "runBatchEsub";
    if (out != nullptr) {
        out->len = 0;
        out->data = nullptr;
    }
    const char* quote = configured(VYQ_ESUB_SINGLE_QUOTE);
    std::string commandName = commandNameSetting();
    // The mode points into commandName, which must therefore live until the file is written.
    esubWriteMode how{mode, quote != nullptr && strcasecmp(quote, "y") == 0, packMode,
                      commandName.empty() ? nullptr : commandName.c_str()};
    if (packMode) {
        redirectToNull();
    }
    if (!serverFileExists("mesub")) {
        return 0;
    }
    std::string path;
    FILE* file = ensureRunDir() ? createParamFile(&path) : nullptr;
    if (file == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%s) failed, %m.", fn, "fopen", path.c_str());
        vyqerrno = 54;
        return -1;
    }
    int written = writeEsubParams(file, req, &how);
    // Saved because fclose may change errno. Its own result counts too, since buffered lines may
    // reach the file only then.
    int savedErrno = errno;
    if (fclose(file) != 0 || written != 0) {
        if (written == 0) {
            savedErrno = errno;
        }
        vy_syslog(LOG_ERR,
                  "Writing to %s failed: %s. The job will be submitted, but no changes in esub "
                  "will apply, if applicable.",
                  path.c_str(), strerror(savedErrno));
    }
    setRunEnvironment(path, mode);
    esubOutput ignored{0, nullptr};
    esubOutput* collected = out != nullptr ? out : &ignored;
    int rc = runMEsub_(collected, nullptr);
    free(ignored.data);
    unlink(path.c_str());
    if (rc == -2) {
        vyqerrno = 120;
        removeEsubRunFiles();
        return -1;
    }
    if (rc < 0 && (logclass & LC_TRACE)) {
        vy_syslog(LOG_DEBUG, vyFmtM_("%s: runEsub_() failed %d: %M"), fn, rc);
    }
    // Without answers to read the folder has served its run.
    if (!isSetModifyFile && !isSetModifyEnvFile && mode != 2) {
        // A switch is exempt: it does not set the flags, and runEswitch still needs the folder.
        removeEsubRunFiles();
    }
    return 0;
}

// Returns 1 when there is nothing to run, 0 with a new text in *queueOut that the caller frees,
// and -1 on failure.
int runEswitch(const struct eswitchReq* job, char** queueOut) {
    if (!serverFileExists("eswitch") && switchAdditional == nullptr &&
        configured(VYQ_ESWITCH_METHOD) == nullptr) {
        return 1;
    }
    std::string jobText;
    if (job->count > 0) {
        jobIdRanges ranges{static_cast<int>(job->jobId), job->count, job->starts, job->ends,
                           job->steps};
        char* text = jobIdIndexText(&ranges);
        if (text == nullptr) {
            return -1;
        }
        jobText = text;
        free(text);
    } else {
        jobText = jobId2Str(job->jobId);
    }
    jobText = jobText.substr(0, kJobTextMax);
    jobSubReq req{};
    req.queue = strdup(job->queue != nullptr ? job->queue : "");
    if (req.queue == nullptr) {
        fprintf(stderr, "Unable to allocate memory for jobSubReq\n");
        return -1;
    }
    addValuePair(&req.submitExt, kSwitchJobId, jobText.c_str());
    // A list that is still null shows that the pair could not be stored.
    if (req.submitExt == nullptr) {
        fprintf(stderr, "Unable to allocate memory for jobSubReq->submitExt\n");
        free(req.queue);
        return -1;
    }
    removeEsubRunFiles();
    int result = -1;
    if (ensureRunDir()) {
        g_paramAnswer = answerName(".vyqsubdeltaparm");
        setenv("VYQ_SWITCH_MODIFY_FILE", g_paramAnswer.c_str(), 1);
        setenv("VYQ_SUB_MODIFY_FILE", g_paramAnswer.c_str(), 1);
        setenv("VYQ_SWITCH", "Y", 1);
        esubOutput out{0, nullptr};
        // esubModifyJobOption may put another text in req.queue. The old one is then freed here
        // and the new one at the end; unchanged, it must be freed just once.
        char* target = req.queue;
        if (runBatchEsub(&out, &req, 2) == 0) {
            esubModifyJobOption(&req, 2);
            if (req.queue != target) {
                free(target);
            }
            *queueOut = strdup(req.queue != nullptr ? req.queue : "");
            result = *queueOut != nullptr ? 0 : -1;
        }
        free(out.data);
    }
    // Has to wait until esubModifyJobOption has run, as the answers go with the folder.
    removeEsubRunFiles();
    free(req.queue);
    freeValuePairs(&req.submitExt);
    return result;
}
