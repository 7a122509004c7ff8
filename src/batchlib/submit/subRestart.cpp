/*
 * Restarts a checkpointed job by rebuilding its submission from the log in its checkpoint folder.
 * subRestart forks a child that takes on the real user's identity, finds the folder, reads the
 * record lines and sends them over a socket pair; the parent parses them, merges the old job's
 * parameters into the wire request and sends that. The child's writes and the parent's reads
 * follow one fixed order: folder, status, edata, new-job line, start line, external scheduler
 * line. A change on one side has to be made on the other.
 */
#include "batchlib/submit/subRestart.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/confEnv.h"
#include "batchlib/base/threadLayer.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/calls/exitValues.h"
#include "batchlib/comm/fixedIo.h"
#include "batchlib/comm/sigHelpers.h"
#include "batchlib/comm/siteProgs.h"
#include "batchlib/events/eventRec.h"
#include "batchlib/submit/esubRun.h"
#include "batchlib/submit/jobInfoFile.h"
#include "batchlib/submit/realUser.h"
#include "batchlib/submit/submitCall.h"
#include "batchlib/submit/userContext.h"
#include "batchlib/xdr/jobSubReq.h"
#include "batchlib/xdr/recordCopies.h"
#include "batchlib/xdr/submitReply.h"
#include "batchlib/xdr/submitReq.h"
#include "batchlib/xdr/valuePairs.h"

namespace {

const char kFn[] = "subRestart";

enum {
    E_USER = 16,
    E_NO_READ = 17,
    E_CHKLOG = 32,
    E_SYS = 54,
    E_NOMEM = 55,
    // The longest text the child sends of one record line.
    LINE_MAX_BYTES = 1 << 20,
};

// The child's report before the records: a failure and its error numbers.
struct ChildStatus {
    int failed;
    int sysErrno;
    int libErrno;
    int batchErrno;
};

bool traced() {
    return (logclass & (LC_EXEC | LC_TRACE)) != 0;
}

// A decimal job id, 64 bits, nothing else.
bool isJobId(const char* text, int64_t* id) {
    // The first-digit test is needed because strtoll would also take leading blanks and a sign.
    // "123" passes; "", "+5" and "12a" do not, nor does a number too big for 64 bits, which
    // strtoll reports through errno.
    if (text == nullptr || *text < '0' || *text > '9') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    long long value = strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0') {
        return false;
    }
    if (id != nullptr) {
        *id = value;
    }
    return true;
}

std::string lastComponent(const char* path) {
    std::string text = path != nullptr ? path : "";
    // "/ck/12/" gives "12". The size test keeps a lone "/" from being emptied before the search;
    // its last component is then the empty string.
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    size_t slash = text.find_last_of('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

bool extSchedulerEnabled() {
    paramRow conf[] = {{"VYR_ENABLE_EXTSCHEDULER", nullptr}, {nullptr, nullptr}};
    bool enabled = false;
    if (initenv_(conf, getenv("VYR_ENVDIR")) >= 0 && conf[0].paramValue != nullptr) {
        enabled =
            strcasecmp(conf[0].paramValue, "y") == 0 || strcasecmp(conf[0].paramValue, "yes") == 0;
    }
    free(conf[0].paramValue);
    return enabled;
}

bool sendBlock(int fd, const void* data, int length) {
    return b_write_fix(fd, static_cast<char*>(const_cast<void*>(data)), length) == length;
}

// The length goes first, so an empty text is a lone zero and the reader stays in step with the
// stream.
bool sendText(int fd, const std::string& text) {
    int length = static_cast<int>(text.size());
    return sendBlock(fd, &length, sizeof length) &&
           (length == 0 || sendBlock(fd, text.data(), length));
}

// The edata as a byte count and the bytes: they are bytes, not text.
bool sendEdata(int fd, const lenData& edata) {
    int length = edata.len > 0 && edata.data != nullptr ? edata.len : 0;
    return sendBlock(fd, &length, sizeof length) &&
           (length == 0 || sendBlock(fd, edata.data, length));
}

bool readBlock(int fd, void* data, int length) {
    return b_read_fix(fd, static_cast<char*>(data), length) == length;
}

bool readText(int fd, std::string* text) {
    int length = 0;
    // The length is checked before the buffer is made from it: at most 1048576 bytes, and not
    // negative. A short read counts as failure.
    if (!readBlock(fd, &length, sizeof length) || length < 0 || length > LINE_MAX_BYTES) {
        return false;
    }
    text->assign(static_cast<size_t>(length), '\0');
    return length == 0 || readBlock(fd, &(*text)[0], length);
}

// The next record line of the checkpoint log, comments and blank lines
// passed over; false at the end or for a line beyond the limit.
bool nextRecordLine(FILE* file, std::string* line) {
    char* buffer = nullptr;
    size_t size = 0;
    ssize_t got;
    bool found = false;
    // getline grows the buffer as needed and reuses it between rounds, so the one free after the
    // loop is enough, also after a failed read.
    while ((got = getline(&buffer, &size, file)) >= 0) {
        if (got == 0 || buffer[0] == '#' || buffer[0] == '\n') {
            continue;
        }
        // An oversized line ends the search instead of being skipped, since readText on the other
        // side would refuse it.
        if (got > LINE_MAX_BYTES) {
            break;
        }
        line->assign(buffer, static_cast<size_t>(got));
        found = true;
        break;
    }
    free(buffer);
    return found;
}

int recordType(const std::string& line) {
    eventRec* rec = static_cast<eventRec*>(calloc(1, sizeof(eventRec)));
    if (rec == nullptr) {
        return -1;
    }
    // The line is parsed in full just to learn its type; -1 stands for a line that does not parse
    // or for no memory. freeLogRec releases what the record points at, and the record itself needs
    // its own free.
    int type = vyq_readeventrecord(line.c_str(), rec) == 0 ? rec->type : -1;
    freeLogRec(rec);
    free(rec);
    return type;
}

[[noreturn]] void childFails(int fd, int batchErrno) {
    // errno is captured before any other call can change it. Exit code 0 means the report got
    // through, not that the work succeeded: the parent learns of the failure from the status
    // block. _exit keeps the child from running the parent's exit handlers or flushing its copied
    // stdio buffers.
    ChildStatus status{1, errno, vyerrno, batchErrno};
    vyqerrno = batchErrno;
    _exit(sendBlock(fd, &status, sizeof status) ? 0 : 255);
}

// The child: the job's folder, then the status, then the record lines (the
// new-job record, the start record and the external scheduler text's
// record, empty when absent).
[[noreturn]] void readChkpntLog(int fd, const char* given, bool extSched) {
    struct linger lingering {
        1, 5
    };
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lingering, sizeof lingering);
    char dir[CHKPNT_DIR_SIZE] = {0};
    // The identity changes before any path is touched, so the folder and the log are opened with
    // the real user's rights. On failure the still empty folder goes out first, because the parent
    // reads that block before the status.
    if (!becomeRealUser_(kFn)) {
        sendBlock(fd, dir, sizeof dir);
        childFails(fd, E_USER);
    }
    int found = findChkpntJobDir(given, dir);
    if (!sendBlock(fd, dir, sizeof dir)) {
        _exit(255);
    }
    if (found != 0) {
        childFails(fd, E_CHKLOG);
    }
    std::string path = std::string(dir) + "/chklog";
    vy_syslog(LOG_DEBUG1, "%s: Child tries to open chklog file <%s>", kFn, path.c_str());
    FILE* file = fopen(path.c_str(), "re");
    if (file == nullptr) {
        // Permission denied gives 17, another open failure 32.
        childFails(fd, errno == EACCES ? E_NO_READ : E_CHKLOG);
    }
    std::string created;
    if (!nextRecordLine(file, &created) || recordType(created) != EVENT_JOB_NEW) {
        fclose(file);
        childFails(fd, E_CHKLOG);
    }
    vy_syslog(LOG_DEBUG1, "%s: Child got job log from chklog file", kFn);
    std::string started;
    std::string extra;
    bool haveStart = nextRecordLine(file, &started) && recordType(started) == EVENT_JOB_START;
    // The third line is optional: one of another type is dropped, and an empty text tells the
    // parent there was none. Without the external scheduler it is not read at all.
    if (haveStart && extSched && nextRecordLine(file, &extra) &&
        recordType(extra) != EVENT_JOB_EXT_MSG) {
        extra.clear();
    }
    fclose(file);
    if (!haveStart) {
        // No status block has been sent at this point, so the parent's read of it fails and the
        // caller gets vyqerrno 54.
        _exit(255);
    }
    ChildStatus ok{0, 0, 0, 0};
    const lenData* edata = submitEdata_();
    bool sent = sendBlock(fd, &ok, sizeof ok) && sendEdata(fd, *edata) && sendText(fd, created) &&
                sendText(fd, started) && sendText(fd, extra);
    if (traced()) {
        vy_syslog(sent ? LOG_DEBUG1 : LOG_DEBUG,
                  sent ? "%s: Child succeeded in sending messages to parent"
                       : "%s: Child failed in sending messages to parent",
                  kFn);
    }
    _exit(sent ? 0 : 255);
}

// What the parent received: the folder and the parsed records.
struct Received {
    char dir[CHKPNT_DIR_SIZE] = {0};
    eventRec* created = nullptr;
    eventRec* started = nullptr;
    std::string extsched;
    // Releases the records on whichever path subRestart leaves by. A Received must not be copied,
    // or both copies would free the same records.
    ~Received() {
        for (eventRec* rec : {created, started}) {
            if (rec != nullptr) {
                freeLogRec(rec);
                free(rec);
            }
        }
    }
};

// The caller owns the result and frees it in two steps, freeLogRec and then free. A line that
// parses but has another type is refused with 32, like one that does not parse.
eventRec* parsed(const std::string& line, int type) {
    eventRec* rec = static_cast<eventRec*>(calloc(1, sizeof(eventRec)));
    if (rec == nullptr) {
        vyqerrno = E_NOMEM;
        return nullptr;
    }
    if (vyq_readeventrecord(line.c_str(), rec) != 0 || rec->type != type) {
        freeLogRec(rec);
        free(rec);
        vyqerrno = E_CHKLOG;
        return nullptr;
    }
    return rec;
}

// The edata the child sent, into the process-wide record the job
// information file takes it from.
bool readEdata(int fd) {
    int length = 0;
    if (!readBlock(fd, &length, sizeof length) || length < 0 || length > LINE_MAX_BYTES) {
        return false;
    }
    char* data = nullptr;
    if (length > 0) {
        data = static_cast<char*>(malloc(static_cast<size_t>(length)));
        if (data == nullptr || !readBlock(fd, data, length)) {
            free(data);
            return false;
        }
    }
    // The old edata is replaced only once the new bytes are all in, so a broken stream leaves it
    // as it was. A count of 0 leaves null data.
    lenData* edata = submitEdata_();
    free(edata->data);
    edata->data = data;
    edata->len = length;
    return true;
}

// Reads the child's stream; false with vyqerrno set.
bool receive(int fd, bool extSched, Received* got) {
    ChildStatus status{};
    if (!readBlock(fd, got->dir, sizeof got->dir) || !readBlock(fd, &status, sizeof status)) {
        vyqerrno = E_SYS;
        return false;
    }
    // The folder arrives as a raw block, so a terminator is forced before it is used as text.
    got->dir[sizeof got->dir - 1] = '\0';
    if (status.failed) {
        // The child's three error numbers become this process's own, as if the failed call had
        // been made here.
        errno = status.sysErrno;
        vyerrno = status.libErrno;
        vyqerrno = status.batchErrno;
        return false;
    }
    std::string created;
    std::string started;
    std::string extra;
    if (!readEdata(fd) || !readText(fd, &created) || !readText(fd, &started) ||
        !readText(fd, &extra)) {
        vyqerrno = E_SYS;
        return false;
    }
    vy_syslog(LOG_DEBUG1, "%s: Parent got the job log from child", kFn);
    got->created = parsed(created, EVENT_JOB_NEW);
    // The start line is parsed only after the new-job line succeeded, which leaves vyqerrno with
    // the first failure. A record already parsed is released by ~Received.
    got->started = got->created != nullptr ? parsed(started, EVENT_JOB_START) : nullptr;
    if (got->started == nullptr) {
        return false;
    }
    if (extSched && !extra.empty()) {
        eventRec* rec = parsed(extra, EVENT_JOB_EXT_MSG);
        // A scheduler record that does not parse is left out and does not fail the restart.
        if (rec != nullptr) {
            got->extsched =
                rec->eventLog.jobExtMsgRec.desc != nullptr ? rec->eventLog.jobExtMsgRec.desc : "";
            freeLogRec(rec);
            free(rec);
        }
    }
    return true;
}

bool given(const char* text) {
    return text != nullptr && *text != '\0';
}

// The wire's own copy of a text within its limit; false with vyqerrno 32 for
// a longer text, 55 without memory.
bool setText(char** field, const char* value, size_t limit) {
    // Null becomes "", so after a true return the field is not null. limit counts characters
    // without the terminator, and SIZE_MAX means no limit. The old text is freed after the copy is
    // made, so value may point at the field's own text.
    const char* text = value != nullptr ? value : "";
    if (strlen(text) > limit) {
        vyqerrno = E_CHKLOG;
        return false;
    }
    char* copy = strdup(text);
    if (copy == nullptr) {
        vyqerrno = E_NOMEM;
        return false;
    }
    free(*field);
    *field = copy;
    return true;
}

// A spooled file's name as the restarted job finds it: a name the old
// record keeps relative to its spool folder is joined to that folder.
std::string inSpoolFolder(const char* folder, const char* name) {
    // "/spool/a" and "in.txt" give "/spool/a/in.txt"; an absolute name, or one with no folder,
    // comes back unchanged. Null becomes the empty string.
    if (!given(name) || name[0] == '/' || !given(folder)) {
        return name != nullptr ? name : "";
    }
    std::string path = folder;
    if (path.back() != '/') {
        path += '/';
    }
    return path + name;
}

// The job name of the restarted job: an array's name keeps only the element
// the checkpoint folder names; a job group's path keeps its last part.
std::string restartedName(const char* old, const char* givenPath) {
    std::string name = old != nullptr ? old : "";
    size_t open = name.find('[');
    std::string path = givenPath != nullptr ? givenPath : "";
    // For "arr[1-10]" and a path ending in "/12884901895" the name is cut to "arr". The id's upper
    // half is 12884901895 >> 32 = 3 and its lower half 7, so the result is "arr[3]". If the path
    // does not end in a job id, the name stays "arr".
    if (open != std::string::npos && name.find('-', open) != std::string::npos &&
        path.find('/') != std::string::npos) {
        name.resize(open);
        int64_t id = 0;
        if (isJobId(lastComponent(givenPath).c_str(), &id)) {
            int index = static_cast<int>((static_cast<uint64_t>(id) >> 32) & 0x7fffffff);
            name += "[" + std::to_string(index) + "]";
        }
    }
    size_t slash = name.find('/');
    // Only a name with exactly one slash is shortened: "/n" and "g/n" become "n", while "/g/n" is
    // kept whole.
    if (slash != std::string::npos && name.find('/', slash + 1) == std::string::npos) {
        name = name.substr(slash + 1);
    }
    return name;
}

// A text copied back into the library's private copy of the request. The
// caller's own record never points at the wire's texts: they are gone when
// the call returns.
bool giveBack(char** field, const char* wireText) {
    // Call this only when the request is a private copy, as the old text is freed.
    char* copy = strdup(wireText != nullptr ? wireText : "");
    if (copy == nullptr) {
        vyqerrno = E_NOMEM;
        return false;
    }
    free(*field);
    *field = copy;
    return true;
}

// The old job's parameters merged into the wire request under the restart's
// own options; false with vyqerrno 32 (a field beyond its limit) or 55.
bool merge(jobSubReq* req, submitReq* wire, const Received& got, bool extSched, int copied) {
    const jobNewRec& old = got.created->eventLog.jobNewRec;
    const jobStartRec& start = got.started->eventLog.jobStartRec;
    const unsigned oldOptions = static_cast<unsigned>(old.options);
    const unsigned oldOptions2 = static_cast<unsigned>(old.options2);
    const unsigned oldOptions3 = static_cast<unsigned>(old.options3);
    // Preset for the plain "return false" lines below, so a bad value reports 32. The line that
    // clears it stands at the very end.
    vyqerrno = E_CHKLOG;

    // In a restart req->command holds the checkpoint path; the real command comes from the old
    // record further down.
    std::string name = restartedName(old.jobName, req->command);
    if (!setText(&wire->jobName, name.c_str(), 4095)) {
        return false;
    }
    if (oldOptions & VYQ_SUB_JOB_NAME) {
        wire->options |= VYQ_SUB_JOB_NAME;
        if (copied) {
            req->options |= VYQ_SUB_JOB_NAME;
            if (!giveBack(&req->jobName, wire->jobName)) {
                return false;
            }
        }
    }
    if (!(req->options & VYQ_SUB_QUEUE)) {
        if (!setText(&wire->queue, old.queue, 58)) {
            return false;
        }
        wire->options |= VYQ_SUB_QUEUE;
    }
    if (given(old.licenseProject)) {
        if (!setText(&wire->licenseProject, old.licenseProject, 58)) {
            return false;
        }
        wire->options2 |= VYQ_SUB2_LICENSE_PROJECT;
    }
    if (given(old.app)) {
        if (!setText(&wire->app, old.app, 58)) {
            return false;
        }
        wire->options3 |= VYQ_SUB3_APP;
    }
    // A requirement given with the restart replaces the old one; otherwise the old text goes in,
    // with its option bit only if the old job had it.
    if ((req->options & VYQ_SUB_RES_REQ) && req->resReq != nullptr) {
        if (!setText(&wire->resReq, req->resReq, SIZE_MAX)) {
            vyqerrno = E_NOMEM;
            return false;
        }
    } else {
        if (!setText(&wire->resReq, old.resReq, SIZE_MAX)) {
            return false;
        }
        wire->options |= oldOptions & VYQ_SUB_RES_REQ;
    }
    if (old.numProcessors < 0 || old.maxNumProcessors < 0) {
        return false;
    }
    wire->numProcessors = req->numProcessors = old.numProcessors;
    wire->maxNumProcessors = req->maxNumProcessors = old.maxNumProcessors;
    struct {
        char** field;
        const char* value;
        size_t limit;
        unsigned bit;
    } files[] = {{&wire->inFile, old.inFile, 4094, VYQ_SUB_IN_FILE},
                 {&wire->outFile, old.outFile, 4094, VYQ_SUB_OUT_FILE},
                 {&wire->errFile, old.errFile, 4094, VYQ_SUB_ERR_FILE}};
    // An unset file is sent as an empty text without its option bit; the bit comes from the old
    // job, not from the text.
    for (auto& f : files) {
        if (!setText(f.field, f.value, f.limit)) {
            return false;
        }
        wire->options |= oldOptions & f.bit;
    }
    wire->options2 |= oldOptions2 & (VYQ_SUB2_OVERWRITE_OUT_FILE | VYQ_SUB2_OVERWRITE_ERR_FILE |
                                     VYQ_SUB2_IN_FILE_SPOOL | VYQ_SUB2_JOB_CMD_SPOOL);
    // The old job's spooled copies stay in its spool folder; the restarted
    // job reads them there.
    if (old.jobSpoolDir != nullptr && strlen(old.jobSpoolDir) > 4094) {
        return false;
    }
    // The limit applies to the joined path: a folder of 4094 characters leaves no room for a name
    // after the "/", and the restart fails with 32.
    if (!setText(&wire->inFileSpool, inSpoolFolder(old.jobSpoolDir, old.inFileSpool).c_str(),
                 4095) ||
        !setText(&wire->commandSpool, inSpoolFolder(old.jobSpoolDir, old.commandSpool).c_str(),
                 4095) ||
        !setText(&wire->command, old.command, 4094)) {
        return false;
    }
    if (old.userPriority > 0) {
        wire->userPriority = old.userPriority;
    }
    wire->chkpntPeriod = old.chkpntPeriod;
    wire->options |= (oldOptions & VYQ_SUB_CHKPNT_PERIOD) | VYQ_SUB_CHKPNT_DIR;
    // The old folder is only measured. What goes out is the folder the child found, so a
    // checkpoint that was moved restarts from its present place.
    if ((old.chkpntDir != nullptr && strlen(old.chkpntDir) > 4094) ||
        !setText(&wire->chkpntDir, got.dir, 4094)) {
        vyqerrno = E_CHKLOG;
        return false;
    }
    wire->initChkpntPeriod = old.initChkpntPeriod;
    wire->migThreshold = old.migThreshold;
    wire->options3 |= oldOptions3 & (VYQ_SUB3_INIT_CHKPNT_PERIOD | VYQ_SUB3_MIG);
    if (!setText(&wire->reservedBuf, old.jobFile, 254)) {
        return false;
    }
    wire->umask = old.umask;
    if (!setText(&wire->cwd, old.cwd, 4094) || !setText(&wire->homeDir, old.subHomeDir, 254)) {
        return false;
    }
    wire->options3 |= oldOptions3 & VYQ_SUB3_CWD;
    // An index above 31 fails the merge, and a negative one is sent as 0, the same as no signal.
    int signal = old.sigValue > 0 ? sigNumToIndex_(old.sigValue) : 0;
    if (signal > 31) {
        vyqerrno = E_CHKLOG;
        return false;
    }
    wire->sigValue = signal < 0 ? 0 : signal;
    struct {
        char** field;
        const char* value;
        unsigned bit;
    } optional[] = {{&wire->mailUser, old.mailUser, VYQ_SUB_MAIL_USER},
                    {&wire->projectName, old.projectName, VYQ_SUB_PROJECT_NAME},
                    {&wire->loginShell, old.loginShell, VYQ_SUB_LOGIN_SHELL}};
    // Unlike the files above, the bit follows from the text being there, not from the old job's
    // options.
    for (auto& o : optional) {
        if (given(o.value)) {
            if (!setText(o.field, o.value, SIZE_MAX)) {
                return false;
            }
            wire->options |= o.bit;
        }
    }
    if (copied && given(old.projectName) && !giveBack(&req->projectName, wire->projectName)) {
        return false;
    }
    // A job group asked for with the restart keeps its place; the same rule holds for the job
    // description below.
    if (given(old.jobGroup) && !(req->options2 & VYQ_SUB2_JOB_GROUP)) {
        if (!setText(&wire->jobGroup, old.jobGroup, SIZE_MAX)) {
            return false;
        }
        wire->options2 |= VYQ_SUB2_JOB_GROUP;
    }
    if ((oldOptions3 & VYQ_SUB3_JOB_REQUEUE) && given(old.requeueEValues)) {
        char* checked = nullptr;
        if (requeueEValuesCheck(&checked, old.requeueEValues, nullptr, "REQUEUE_EXIT_VALUES", 0,
                                EXIT_VALUES_SUBMIT) != 0) {
            free(checked);
            vyqerrno = E_CHKLOG;
            return false;
        }
        requeueExitValue* values = nullptr;
        int count = parseExitValues(&values, checked, nullptr, EXIT_VALUES_SUBMIT);
        if (count < 0) {
            free(checked);
            vyqerrno = E_CHKLOG;
            return false;
        }
        // From here the wire owns both the text and the parsed values, so its earlier ones are
        // freed first.
        free(wire->requeueEValues);
        wire->requeueEValues = checked;
        free(wire->requeueValues.values);
        wire->requeueValues.values = values;
        wire->requeueValues.numValues = count;
        wire->options3 |= VYQ_SUB3_JOB_REQUEUE;
    }
    if (given(old.notifyCmd)) {
        if (!setText(&wire->notifyCmd, old.notifyCmd, SIZE_MAX)) {
            return false;
        }
        wire->options3 |= oldOptions3 & VYQ_SUB3_RESIZE_NOTIFY_CMD;
    }
    if (given(old.postExecCmd)) {
        if (!setText(&wire->postExecCmd, old.postExecCmd, 4094)) {
            return false;
        }
        wire->options3 |= oldOptions3 & VYQ_SUB3_POST_EXEC;
    }
    if (old.nxf > 0 && old.xf != nullptr) {
        xFile* copy = copyXFiles_(old.xf, old.nxf, strdup);
        if (copy == nullptr) {
            vyqerrno = E_NOMEM;
            return false;
        }
        // The old list is freed by its own count, so this comes before nxf is overwritten.
        freeXFiles_(wire->nxf, &wire->xf);
        wire->xf = copy;
        wire->nxf = old.nxf;
        wire->options |= VYQ_SUB_OTHER_FILES;
    }
    if (!setText(&wire->reservedText1, old.schedHostType, SIZE_MAX)) {
        return false;
    }
    wire->runtimeEstimation = old.runtimeEstimation;
    wire->options3 |= oldOptions3 & VYQ_SUB3_RUNTIME_ESTIMATION_ACC;
    wire->options3 |= oldOptions3 & VYQ_SUB3_RUNTIME_ESTIMATION_PERC;
    // A job with either of these two options is sent as interactive as well.
    if (oldOptions3 & (VYQ_SUB3_XFJOB | VYQ_SUB3_XFJOB_EXCLUSIVE)) {
        wire->options |= VYQ_SUB_INTERACTIVE;
        wire->options3 |= oldOptions3 & (VYQ_SUB3_XFJOB | VYQ_SUB3_XFJOB_EXCLUSIVE);
    }
    if (given(old.jobDescription) && !(req->options3 & VYQ_SUB_JOB_DESCRIPTION)) {
        if (!setText(&wire->jobDescription, old.jobDescription, SIZE_MAX)) {
            return false;
        }
        wire->options3 |= VYQ_SUB_JOB_DESCRIPTION;
    }
    if (given(old.outdir)) {
        if (!setText(&wire->outDir, old.outdir, 4094)) {
            return false;
        }
        wire->options4 |= VYQ_SUB4_OUTDIR;
    }
    if (given(old.allocHostfilePath)) {
        if (!setText(&wire->hostFile, old.allocHostfilePath, 4094)) {
            return false;
        }
    }
    if (old.allocHosts != nullptr) {
        copyAllocHostInfo(&wire->allocHosts, old.allocHosts);
        wire->options4 |= VYQ_SUB4_HOST_FILE;
    }
    for (int i = 0; old.submitExt != nullptr && i < old.submitExt->numPairs; ++i) {
        addValuePair(&wire->submitExt, static_cast<int>(old.submitExt->ids[i]),
                     old.submitExt->values[i]);
    }
    if (extSched && !got.extsched.empty()) {
        if (!setText(&wire->extsched, got.extsched.c_str(), SIZE_MAX)) {
            return false;
        }
        wire->options2 |= VYQ_SUB2_EXTSCHED;
    }
    if (given(old.warningAction)) {
        if (!setText(&wire->warningAction, old.warningAction, SIZE_MAX)) {
            return false;
        }
        wire->options2 |= VYQ_SUB_JOB_WARNING_ACTION;
    }
    if (old.warningTimePeriod > 0) {
        wire->warningTimePeriod = old.warningTimePeriod;
        wire->options2 |= VYQ_SUB_JOB_ACTION_WARNING_TIME;
    }
    // The job restarts where it ran: its process and first execution host.
    if (start.numExHosts < 1 || start.execHosts == nullptr ||
        !setText(&wire->fromHost, start.execHosts[0], 62)) {
        vyqerrno = E_CHKLOG;
        return false;
    }
    wire->reserved1 = start.jobPid;
    // Clears the preset error, also one left by a scheduler record that did not parse.
    vyqerrno = 0;
    return true;
}

}  // namespace

int findChkpntJobDir(const char* dir, char* result) {
    // Emptied first, so a failure leaves a valid empty string; the child sends result even then.
    // The buffer must hold CHKPNT_DIR_SIZE bytes.
    result[0] = '\0';
    if (dir == nullptr || *dir == '\0') {
        vyqerrno = E_CHKLOG;
        return -1;
    }
    std::string path = dir;
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    std::string found;
    // Two forms are accepted: "/ck/123/" names the job's folder itself and gives "/ck/123", while
    // "/ck" is listed and gives "/ck/123" if the entry found is a job id.
    if (isJobId(lastComponent(path.c_str()).c_str(), nullptr)) {
        found = path;
    } else {
        DIR* listing = opendir(path.c_str());
        if (listing == nullptr) {
            vyqerrno = E_CHKLOG;
            return -1;
        }
        // The last entry listed; the folder's own "." and ".." are never the
        // job's.
        std::string last;
        while (struct dirent* entry = readdir(listing)) {
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
                last = entry->d_name;
            }
        }
        closedir(listing);
        if (!isJobId(last.c_str(), nullptr)) {
            vyqerrno = E_CHKLOG;
            return -1;
        }
        found = path + "/" + last;
    }
    // The >= keeps one byte for the terminator, so snprintf below cannot cut the path.
    if (found.size() >= CHKPNT_DIR_SIZE) {
        vyqerrno = E_CHKLOG;
        return -1;
    }
    snprintf(result, CHKPNT_DIR_SIZE, "%s", found.c_str());
    return 0;
}

// req->command is the checkpoint folder, not a command. The wire request may be partly filled
// after a failure and keeps the merged texts after a success; they are not released here.
int64_t subRestart(jobSubReq* req, submitReq* wire, submitReply* reply, vyrAuth* auth, int mode,
                   int copied) {
    const bool extSched = extSchedulerEnabled();
    if (traced()) {
        vy_syslog(LOG_DEBUG, "%s: Entering this routine...", kFn);
    }
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) < 0) {
        vyqerrno = E_SYS;
        return -1;
    }
    makeCleanToRunEsub();
    pid_t pid = forkWithEnds_(ends);
    if (pid < 0) {
        vyqerrno = E_SYS;
        return -1;
    }
    if (pid == 0) {
        // readChkpntLog does not return, so the child never reaches the parent's code below.
        readChkpntLog(ends[1], req->command, extSched);
    }
    Received got;
    // The stream is read before the wait: a record line can exceed the socket buffer, and a child
    // blocked in its write would never exit.
    bool received = receive(ends[0], extSched, &got);
    // Closing before the wait also matters: if receive gave up early, a child still writing gets
    // an error instead of blocking for good.
    close(ends[0]);
    int saved = vyqerrno;
    int status = waitChildExit_(pid);
    vyqerrno = saved;
    if (!received) {
        if (traced()) {
            vy_syslog(LOG_DEBUG, "%s: Parent failed in receiving messages from child", kFn);
        }
        return -1;
    }
    if (status != 0) {
        vyqerrno = E_SYS;
        return -1;
    }
    if (!merge(req, wire, got, extSched, copied)) {
        return -1;
    }
    if (mode != 1) {
        return -1;
    }
    lenData jf{0, nullptr};
    if (createJobInfoFile(req, &jf) != 0) {
        return -1;
    }
    free(wire->opaque);
    // The wire holds jf.data just for the send. It is freed and cleared right after, so no later
    // clean-up of the wire meets a dangling pointer.
    wire->opaque = jf.data;
    wire->opaqueLen = jf.len;
    int64_t result = send_batch(wire, reply, auth);
    free(wire->opaque);
    wire->opaque = nullptr;
    wire->opaqueLen = 0;
    // Any value of VQSUB_QUIET, even an empty one, silences the message.
    if (result > 0 && getenv("VQSUB_QUIET") == nullptr) {
        prtSubmitted(req, result, reply);
    }
    return result;
}
