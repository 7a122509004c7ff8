#include "batchlib/submit/otherParams.h"

#include <errno.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <string>

#include "batchlib/base/funcProfile.h"
#include "batchlib/base/userIdentity.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/calls/exitValues.h"
#include "batchlib/calls/hostQuery.h"
#include "batchlib/calls/infoQueries.h"
#include "batchlib/comm/hostName.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/comm/procLimits.h"
#include "batchlib/comm/sigHelpers.h"
#include "batchlib/comm/taskLists.h"
#include "batchlib/submit/dataRequirement.h"
#include "batchlib/xdr/jobSubReq.h"
#include "batchlib/submit/spoolFiles.h"
#include "batchlib/xdr/submitReply.h"
#include "batchlib/xdr/submitReq.h"

namespace {

enum {
    E_BAD_ARG = 35,
    E_EMPTY_JOB = 40,
    E_BAD_SIG = 41,
    E_BAD_JOB_NAME = 42,
    E_LIB = 53,
    E_SYS = 54,
    E_NOMEM = 55,
    E_WARN_TIME = 187,
    E_WARN_ACTION = 224,
    E_SPOOL_DISABLED = 265,
    E_CWD_LONG = 291,
    E_HOST_FILE_HOSTS = 657,
    E_HOST_FILE_HOSTS_HPC = 685,
    E_MVU_CHKPNT = 600,
    TEXT_MAX = 4094,
    PATH_MAX_ = 4095,
    DEFAULT_TASKS = 2147483646,
    UNLIMITED_TASKS = 2147483647,
};

bool fail(int code) {
    vyqerrno = code;
    return false;
}

bool tooLong() {
    errno = ENAMETOOLONG;
    return fail(E_SYS);
}

bool setText(char** field, const char* value) {
    char* copy = strdup(value != nullptr ? value : "");
    if (copy == nullptr) {
        return fail(E_NOMEM);
    }
    free(*field);
    *field = copy;
    return true;
}

// A marked text that must be given and stay within its bound; the empty
// text when unmarked.
bool setChecked(char** field, bool marked, const char* value, size_t max, int missing = E_BAD_ARG,
                int longCode = E_SYS) {
    if (!marked) {
        return setText(field, nullptr);
    }
    if (value == nullptr) {
        return fail(missing);
    }
    if (strlen(value) > max) {
        return longCode == E_SYS ? tooLong() : (errno = ENAMETOOLONG, fail(longCode));
    }
    return setText(field, value);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The request's command must start with a word unless it starts with a blank.
bool hasFirstWord(const char* command) {
    if (isBlank(command[0])) {
        return true;
    }
    return strcspn(command, "; \t\n&<>|") > 0;
}

// Copies the file into the master's spool area and names the copy in the
// caller's buffer, so that a failed submission can take it back.
bool spool(const char* file, int kind, char* spoolPath) {
    parameterInfo* parameters = vyq_parameterinfo(nullptr, nullptr, 0);
    if (parameters == nullptr) {
        return false;
    }
    const char* disable = getenv("VYQ_DISABLE_DEFAULT_SPOOL_DIR");
    if (disable != nullptr && strcasecmp(disable, "y") == 0 &&
        (parameters->jobSpoolDir == nullptr || parameters->jobSpoolDir[0] == '\0')) {
        return fail(E_SPOOL_DISABLED);
    }
    const char* copied = chUserCopySpoolFile(file, kind);
    if (copied == nullptr) {
        return false;
    }
    snprintf(spoolPath, SPOOL_PATH_SIZE, "%s", copied + SPOOL_PATH_SIZE);
    return true;
}

bool setFiles(jobSubReq* req, submitReq* wire, char* spoolPath) {
    unsigned o = req->options;
    if ((o & VYQ_SUB_JOB_NAME) && (req->jobName == nullptr || strlen(req->jobName) > TEXT_MAX)) {
        return fail(E_BAD_JOB_NAME);
    }
    if (!setChecked(&wire->jobName, o & VYQ_SUB_JOB_NAME, req->jobName, TEXT_MAX)) {
        return false;
    }
    if (!(o & VYQ_SUB_IN_FILE) && (req->options2 & VYQ_SUB2_IN_FILE_SPOOL)) {
        if (!setChecked(&wire->inFile, true, req->inFile, TEXT_MAX) ||
            !spool(wire->inFile, 0, spoolPath) || !setText(&wire->inFileSpool, spoolPath)) {
            return false;
        }
    } else if (!setChecked(&wire->inFile, o & VYQ_SUB_IN_FILE, req->inFile, TEXT_MAX) ||
               !setText(&wire->inFileSpool, nullptr)) {
        return false;
    }
    return setChecked(&wire->mailUser, o & VYQ_SUB_MAIL_USER, req->mailUser, 511) &&
           setChecked(&wire->projectName, o & VYQ_SUB_PROJECT_NAME, req->projectName, 511,
                      E_BAD_ARG, E_BAD_ARG) &&
           setChecked(&wire->outFile, o & VYQ_SUB_OUT_FILE, req->outFile, TEXT_MAX) &&
           setChecked(&wire->errFile, o & VYQ_SUB_ERR_FILE, req->errFile, TEXT_MAX);
}

bool setCheckpoint(jobSubReq* req, submitReq* wire) {
    unsigned o = req->options;
    wire->chkpntPeriod = 0;
    if (o & VYQ_SUB_CHKPNT_PERIOD) {
        if (!(o & VYQ_SUB_CHKPNT_DIR) || req->chkpntPeriod < 0) {
            return fail(E_BAD_ARG);
        }
        wire->chkpntPeriod = req->chkpntPeriod;
    }
    if (!setChecked(&wire->chkpntDir, o & VYQ_SUB_CHKPNT_DIR, req->chkpntDir, 4000)) {
        return false;
    }
    if (o & VYQ_SUB_CHKPNT_DIR) {
        wire->options |= VYQ_SUB_CHKPNT_DIR;
        if (wire->options4 & VYQ_SUB4_NETWORK) {
            return fail(E_MVU_CHKPNT);
        }
    }
    wire->initChkpntPeriod = 0;
    if (req->options3 & VYQ_SUB3_INIT_CHKPNT_PERIOD) {
        if (!(o & VYQ_SUB_CHKPNT_DIR) || req->initChkpntPeriod < 0) {
            return fail(E_BAD_ARG);
        }
        wire->initChkpntPeriod = req->initChkpntPeriod;
    }
    if (req->options3 & VYQ_SUB3_MIG) {
        if (req->migThreshold < 0) {
            return fail(E_BAD_ARG);
        }
        wire->migThreshold = req->migThreshold;
    }
    return true;
}

bool setTasks(jobSubReq* req, submitReq* wire) {
    if (req->numProcessors < 0 || req->maxNumProcessors < req->numProcessors) {
        return fail(E_BAD_ARG);
    }
    if (req->numProcessors == 0 && req->maxNumProcessors == 0) {
        req->options2 |= VYQ_SUB2_TASKS_RESET;
        wire->options2 |= VYQ_SUB2_TASKS_RESET;
        wire->numProcessors = wire->maxNumProcessors = 1;
    } else if (req->numProcessors == DEFAULT_TASKS || req->maxNumProcessors == DEFAULT_TASKS) {
        wire->numProcessors = wire->maxNumProcessors = DEFAULT_TASKS;
    } else {
        wire->numProcessors = req->numProcessors ? req->numProcessors : 1;
        wire->maxNumProcessors = req->maxNumProcessors ? req->maxNumProcessors : 1;
    }
    return true;
}

// The command from the script's start: after the "SCRIPT_" line when the
// text has one.
const char* scriptStart(const char* command) {
    const char* script = strstr(command, "SCRIPT_\n");
    return script != nullptr ? script + strlen("SCRIPT_\n") : command;
}

// The first word of a command: its place and length in the text, and the
// file it names (a word in ' or " runs to the closing quote).
std::string firstCommandWord(const char* text, size_t* at, size_t* length) {
    size_t start = 0;
    while (isBlank(text[start])) {
        ++start;
    }
    size_t end = start;
    std::string word;
    if (text[start] == '\'' || text[start] == '"') {
        const char* close = strchr(text + start + 1, text[start]);
        if (close == nullptr) {
            return "";
        }
        word.assign(text + start + 1, close);
        end = static_cast<size_t>(close - text) + 1;
    } else {
        end = start + strcspn(text + start, "; \t\n&<>|");
        word.assign(text + start, end - start);
    }
    *at = start;
    *length = end - start;
    return word;
}

// The command as it travels: the script part of a "SCRIPT_" text, its
// lines folded into one. A command beyond its room is refused.
bool setCommand(jobSubReq* req, submitReq* wire, char* spoolPath) {
    if (req->command == nullptr) {
        return fail(E_EMPTY_JOB);
    }
    if (strlen(req->command) > PATH_MAX_) {
        vy_syslog(LOG_ERR, "%s: the command is longer than %d characters", "getOtherParams",
                  PATH_MAX_);
        return fail(E_EMPTY_JOB);
    }
    std::string text = req->command;
    const char kScript[] = "SCRIPT_\n";
    size_t start = text.find(kScript);
    if (start != std::string::npos) {
        text.erase(0, start + strlen(kScript));
        size_t end = text.find(kScript);
        if (end != std::string::npos) {
            size_t newline = text.rfind('\n', end);
            text.erase(newline == std::string::npos ? end : newline);
        }
    }
    if (!hasFirstWord(req->command)) {
        return fail(E_EMPTY_JOB);
    }
    if (!setText(&wire->command, text.c_str())) {
        return false;
    }
    foldCommandLines(wire->command);
    if (req->options2 & VYQ_SUB2_NEW_COMMAND) {
        if (req->newCommand == nullptr || !hasFirstWord(req->newCommand)) {
            return fail(E_EMPTY_JOB);
        }
        foldCommandLines(req->newCommand);
        if (!setText(&wire->command, req->newCommand)) {
            return false;
        }
    }
    if (!(req->options2 & VYQ_SUB2_JOB_CMD_SPOOL)) {
        return setText(&wire->commandSpool, nullptr);
    }
    bool modify = req->options & (VYQ_SUB_MODIFY | VYQ_SUB_MODIFY_ONCE);
    const char* spooled = modify && (req->options2 & VYQ_SUB2_NEW_COMMAND)
                              ? req->newCommand
                              : scriptStart(req->command);
    size_t at = 0;
    size_t length = 0;
    std::string file = firstCommandWord(spooled, &at, &length);
    if (file.empty()) {
        return fail(E_EMPTY_JOB);
    }
    if (file.size() > PATH_MAX_) {
        return tooLong();
    }
    return spool(file.c_str(), 1, spoolPath) && setText(&wire->commandSpool, spoolPath);
}

// The task name the command runs: after the view-setting prefix, or its
// first word.
std::string commandName(const char* command) {
    const char kView[] = "vexamrond setview -exec \"cd $VY_SUBCWD;";
    const char* at = strstr(command, kView);
    const char* start = at ? at + strlen(kView) : command;
    size_t n = at ? strcspn(start, " ") : strcspn(start, "; \t\n&<>|");
    return std::string(start, n < 4096 ? n : 4096);
}

bool setHostAndRequirement(jobSubReq* req, submitReq* wire) {
    const char* host = vy_getmyhostname2();
    if (host == nullptr) {
        return fail(E_LIB);
    }
    if (!setText(&wire->fromHost, host)) {
        return false;
    }
    if ((req->options & VYQ_SUB_RES_REQ) && req->resReq != nullptr) {
        return setText(&wire->resReq, req->resReq);
    }
    if (wire->resReq != nullptr) {
        return true;
    }
    char* fromTasks = taskResReq_(commandName(req->command).c_str());
    bool ok = setText(&wire->resReq, fromTasks);
    free(fromTasks);
    return ok;
}

bool setDirectories(jobSubReq* req, submitReq* wire, const vyrAuth* auth) {
    struct passwd* pw = getPwNam_(auth->vyrUserName);
    if (pw == nullptr || pw->pw_dir == nullptr) {
        return fail(E_SYS);
    }
    std::string home = pw->pw_dir;
    if (home.size() > 254) {
        return tooLong();
    }
    bool modify = req->options & (VYQ_SUB_MODIFY | VYQ_SUB_MODIFY_ONCE);
    // The job's folder: -cwd's, else VYQ_JOB_CWD's; each travels in the
    // request's folder field (dropped, -cwd's folder would leave the job in
    // the submission folder).
    const char* jobCwd = nullptr;
    if ((req->options3 & VYQ_SUB3_CWD) && req->cwd != nullptr && *req->cwd != '\0') {
        jobCwd = req->cwd;
    } else if (!(req->options3 & VYQ_SUB3_CWD)) {
        jobCwd = getenv("VYQ_JOB_CWD");
    }
    if (!modify && jobCwd != nullptr && *jobCwd != '\0') {
        req->options3 |= VYQ_SUB3_CWD;
        wire->options3 |= VYQ_SUB3_CWD;
        std::string dir = jobCwd;
        if (!isAbsolutePath(jobCwd)) {
            dir = std::string(wire->cwd ? wire->cwd : "") + "/" + jobCwd;
        }
        if (dir.size() > (isAbsolutePath(jobCwd) ? size_t{PATH_MAX_} : size_t{TEXT_MAX})) {
            return fail(E_CWD_LONG);
        }
        if (!setText(&wire->cwd, dir.c_str())) {
            return false;
        }
    }
    if (wire->cwd != nullptr && stripHomeDirPath(wire->cwd, home.c_str()) != 0) {
        return fail(E_NOMEM);
    }
    if (wire->cwd2 != nullptr && *wire->cwd2 != '\0' &&
        stripHomeDirPath(wire->cwd2, home.c_str()) != 0) {
        return fail(E_NOMEM);
    }
    return setText(&wire->homeDir, home.c_str());
}

bool setSignals(jobSubReq* req, submitReq* wire) {
    wire->sigValue = 0;
    if (req->options & VYQ_SUB_WINDOW_SIG) {
        int index = sigNumToIndex_(req->sigValue);
        if (index < 0 || index > 31) {
            return fail(E_BAD_SIG);
        }
        wire->sigValue = index;
    }
    if (req->warningAction != nullptr && *req->warningAction != '\0' &&
        sigNameToNum_(req->warningAction) < 0) {
        return fail(E_WARN_ACTION);
    }
    if (req->warningTimePeriod != -1 && req->warningTimePeriod <= 0) {
        return fail(E_WARN_TIME);
    }
    return true;
}

bool setRequeueValues(jobSubReq* req, submitReq* wire) {
    free(wire->requeueValues.values);
    wire->requeueValues.values = nullptr;
    wire->requeueValues.numValues = 0;
    if (!(req->options3 & VYQ_SUB3_JOB_REQUEUE)) {
        return setText(&wire->requeueEValues, nullptr);
    }
    if (req->requeueEValues == nullptr) {
        return fail(E_BAD_ARG);
    }
    char* checked = nullptr;
    if (requeueEValuesCheck(&checked, req->requeueEValues, nullptr, "REQUEUE_EXIT_VALUES", 0,
                            EXIT_VALUES_SUBMIT) != 0) {
        free(checked);
        return false;
    }
    free(wire->requeueEValues);
    wire->requeueEValues = checked;
    int count = parseExitValues(&wire->requeueValues.values, checked, nullptr, EXIT_VALUES_SUBMIT);
    if (count < 0) {
        wire->requeueValues.values = nullptr;
        return false;
    }
    wire->requeueValues.numValues = count;
    return true;
}

// The host file's absolute name: as given, or below the submission
// directory, which is kept relative to the home directory.
bool hostFilePath(jobSubReq* req, submitReq* wire, std::string* path) {
    const char* given = req->allocHostfilePath;
    if (isAbsolutePath(given)) {
        *path = given;
    } else if (req->options & (VYQ_SUB_MODIFY | VYQ_SUB_MODIFY_ONCE)) {
        char cwd[PATH_MAX_ + 1];
        if (mygetwd_(cwd) == nullptr) {
            vy_syslog(LOG_ERR, "%s: mygetwd_() failed, %m", "getOtherParams");
            return fail(E_SYS);
        }
        *path = std::string(cwd) + "/" + given;
    } else if (wire->cwd2 == nullptr) {
        *path = given;
    } else if (wire->cwd2[0] == '\0') {
        *path = std::string(wire->homeDir) + "/" + given;
    } else if (isAbsolutePath(wire->cwd2)) {
        *path = std::string(wire->cwd2) + "/" + given;
    } else {
        *path = std::string(wire->homeDir) + "/" + wire->cwd2 + "/" + given;
    }
    return path->size() <= PATH_MAX_ || tooLong();
}

bool setHostFile(jobSubReq* req, submitReq* wire, submitReply* reply) {
    freeAllocHostInfo(&wire->allocHosts);
    if (!(req->options4 & VYQ_SUB4_HOST_FILE) || req->allocHostfilePath == nullptr ||
        req->allocHostfilePath[0] == '\0') {
        return setText(&wire->hostFile, nullptr);
    }
    std::string path;
    if (!hostFilePath(req, wire, &path) || !setText(&wire->hostFile, path.c_str())) {
        return false;
    }
    // The file decides where and on how many slots the job runs: hosts or
    // task counts of the request's own would contradict it.
    bool defaultCounts =
        (wire->numProcessors == DEFAULT_TASKS && wire->maxNumProcessors == DEFAULT_TASKS) ||
        (wire->numProcessors == UNLIMITED_TASKS && wire->maxNumProcessors == UNLIMITED_TASKS);
    bool countsGiven = !defaultCounts && !(req->options2 & VYQ_SUB2_TASKS_RESET);
    if (req->numAskedHosts > 0 || countsGiven) {
        const char* hpc = getenv("VYQ_ENABLE_HPC_ALLOCATION");
        return fail(hpc != nullptr && strcasecmp(hpc, "y") == 0 ? E_HOST_FILE_HOSTS_HPC
                                                                : E_HOST_FILE_HOSTS);
    }
    int line = 0;
    static int site = 0;
    funcTiming_ timing;
    funcTiming_begin_(&timing, &site, 2);
    int slots = readHostFile(wire->hostFile, &wire->allocHosts, &line);
    funcTiming_end_(&timing, "getAllocHosts");
    if (slots < 0 && reply != nullptr) {
        reply->number = line;
    }
    if (slots < 1) {
        return false;
    }
    wire->numProcessors = wire->maxNumProcessors = slots;
    req->options2 &= ~static_cast<unsigned>(VYQ_SUB2_TASKS_RESET);
    wire->options2 &= ~static_cast<unsigned>(VYQ_SUB2_TASKS_RESET);
    return true;
}

bool setDataRequirement(jobSubReq* req, submitReq* wire) {
    if (parseDataReq(req, wire) != 0) {
        return false;
    }
    if (req->options4 & VYQ_SUB4_DATA_USER_GROUP) {
        wire->options4 |= VYQ_SUB4_DATA_USER_GROUP;
        return setText(&wire->dataUserGroup, req->dataGrp);
    }
    return setText(&wire->dataUserGroup, nullptr);
}

bool setTransfers(jobSubReq* req, submitReq* wire) {
    for (int i = 0; i < wire->nxf && wire->xf; ++i) {
        free(wire->xf[i].subFn);
        free(wire->xf[i].execFn);
    }
    free(wire->xf);
    wire->xf = nullptr;
    wire->nxf = 0;
    if (!((req->options & VYQ_SUB_OTHER_FILES) && req->nxf > 0 && req->xf)) {
        return true;
    }
    wire->xf = static_cast<xFile*>(calloc(static_cast<size_t>(req->nxf), sizeof(xFile)));
    if (wire->xf == nullptr) {
        return fail(E_NOMEM);
    }
    for (int i = 0; i < req->nxf; ++i, ++wire->nxf) {
        xFile& to = wire->xf[i];
        to.options = req->xf[i].options;
        if (!setText(&to.subFn, req->xf[i].subFn) || !setText(&to.execFn, req->xf[i].execFn)) {
            ++wire->nxf;
            return false;
        }
    }
    return true;
}

}  // namespace

int isAlphaChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int isAbsolutePath(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    return text[0] == '/' || text[0] == '\\' || (isAlphaChar(text[0]) && text[1] == ':');
}

void foldCommandLines(char* command) {
    char last = '\0';
    for (char* at = command; *at != '\0'; ++at) {
        if (*at == '\n') {
            *at = (last == '\0' || last == ';' || last == '&') ? ' ' : ';';
        }
        if (!isBlank(*at)) {
            last = *at;
        }
    }
    char* end = command + strlen(command);
    while (end > command && isBlank(end[-1])) {
        --end;
    }
    if (end > command && end[-1] == ';') {
        memmove(end - 1, end, strlen(end) + 1);
    }
}

int stripHomeDirPath(char* path, const char* home) {
    if (path == nullptr || home == nullptr) {
        return -1;
    }
    size_t n = strlen(home);
    if (n == 0 || strncmp(path, home, n) != 0) {
        return 0;
    }
    if (path[n] == '\0') {
        path[0] = '\0';
    } else if (path[n] == '/') {
        memmove(path, path + n + 1, strlen(path + n + 1) + 1);
    }
    return 0;
}

char* spooledCommand(const char* command, const char* spoolPath) {
    if (command == nullptr || spoolPath == nullptr) {
        vyqerrno = E_BAD_ARG;
        return nullptr;
    }
    size_t offset = static_cast<size_t>(scriptStart(command) - command);
    size_t at = 0;
    size_t length = 0;
    firstCommandWord(command + offset, &at, &length);
    // The path is the job's program now: quoted, so that whatever the file
    // was called runs as one word.
    std::string quoted = "'";
    for (const char* c = spoolPath; *c != '\0'; ++c) {
        quoted += *c == '\'' ? std::string("'\\''") : std::string(1, *c);
    }
    quoted += "'";
    std::string text = command;
    text.replace(offset + at, length, quoted);
    char* result = strdup(text.c_str());
    if (result == nullptr) {
        vyqerrno = E_NOMEM;
    }
    return result;
}

int getOtherParams(jobSubReq* req, submitReq* wire, submitReply* reply, const vyrAuth* auth,
                   char (*spoolPaths)[SPOOL_PATH_SIZE]) {
    spoolPaths[0][0] = '\0';
    spoolPaths[1][0] = '\0';
    if (!setFiles(req, wire, spoolPaths[0]) || !setCheckpoint(req, wire)) {
        return -1;
    }
    if (!setChecked(&wire->notifyCmd, req->options3 & VYQ_SUB3_RESIZE_NOTIFY_CMD, req->notifyCmd,
                    TEXT_MAX) ||
        !setTasks(req, wire) ||
        !setChecked(&wire->loginShell, req->options & VYQ_SUB_LOGIN_SHELL, req->loginShell, 58,
                    E_BAD_ARG, E_BAD_ARG)) {
        return -1;
    }
    wire->reserved1 = 0;
    if (!setText(&wire->reservedText1, nullptr) || !setText(&wire->reservedBuf, nullptr) ||
        !setCommand(req, wire, spoolPaths[1])) {
        return -1;
    }
    bool aps = (req->options3 & VYQ_SUB3_ABSOLUTE_PRIORITY) && !(req->delOptions3 & 0x4);
    if (!setText(&wire->apsString, aps ? req->apsString : nullptr) ||
        !setHostAndRequirement(req, wire)) {
        return -1;
    }
    mode_t mask = umask(077);
    umask(mask);
    wire->umask = static_cast<int>(mask);
    if (!setTransfers(req, wire) || !setDirectories(req, wire, auth) ||
        !setRequeueValues(req, wire) || !setSignals(req, wire) || !setHostFile(req, wire, reply) ||
        !setDataRequirement(req, wire)) {
        return -1;
    }
    return 0;
}
