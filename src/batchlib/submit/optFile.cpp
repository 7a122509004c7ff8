#include "batchlib/submit/optFile.h"

#include <ctype.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/lineReader.h"
#include "batchlib/base/threadLayer.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/wordReader.h"
#include "batchlib/comm/fixedIo.h"
#include "batchlib/submit/realUser.h"
#include "batchlib/submit/submitOptions.h"
#include "batchlib/xdr/jobSubReq.h"

// -oo and -eo take a file like -o and -e: as flags they would drop the file
// and leave its name as a stray word.
const char* const OPT_FILE_OPTION_SPEC =
    "E:T:w:f:k:R:m:J:L:u:i:oo:o:eo:e:n:q:b:t:sp:s:c:W:F:D:S:C:M:P:p:v:Ip|Is|I|r|H|x|N|B|h|V|G:X:";

namespace {

const char kFn[] = "parseOptFile_";
const char kChild[] = "readOptFile";

// The child's exit statuses: the text was sent, or refused as too long.
enum { CHILD_SENT = 0, CHILD_TOO_LONG = 3, CHILD_FAILED = 255 };

enum { ARGV_STEP = 40 };

// The argument vector of the last call: entry 0 the constant, the others
// copies that the next call releases.
char** g_argv = nullptr;
int g_argc = 0;
int g_capacity = 0;
char kProgram[] = "vqsub";

bool traced(int classes) {
    return (logclass & classes) != 0;
}

void report(char* errBuf, size_t errSize, const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (errBuf != nullptr && errSize > 0) {
        vsnprintf(errBuf, errSize, format, args);
    } else {
        vfprintf(stderr, format, args);
        fputc('\n', stderr);
    }
    va_end(args);
}

const char* skipBlanks(const char* at) {
    while (*at == ' ' || *at == '\t') {
        ++at;
    }
    return at;
}

// After "#": blanks, "VQSUB", blanks and "-". The position of the "-" and,
// through after, of the character that follows "VQSUB"; null for a line
// that carries no options.
const char* optionStart(const char* afterHash, const char** after) {
    const char* at = skipBlanks(afterHash);
    if (strncmp(at, "VQSUB", 5) != 0) {
        return nullptr;
    }
    *after = at + 5;
    at = skipBlanks(at + 5);
    return *at == '-' ? at : nullptr;
}

// One line of the file into the collected text; false when the text would
// grow beyond the limit.
bool collectLine(char* line, std::string* text) {
    char* at = const_cast<char*>(skipBlanks(line));
    if (*at != '#') {
        return true;
    }
    if (char* escaped = strstr(at, "\\n")) {
        *escaped = '\0';
    }
    const char* after = nullptr;
    const char* dash = optionStart(at + 1, &after);
    if (dash == nullptr) {
        return true;
    }
    if (char* comment = strchr(const_cast<char*>(dash), '#')) {
        *comment = '\0';
    }
    if (text->empty()) {
        text->assign(line);
    } else {
        // A blank between the lines, so that "#VQSUB-J x" never glues its
        // option to the last word of the line before.
        if (*after != ' ') {
            text->push_back(' ');
        }
        text->append(after);
    }
    return text->size() <= OPT_FILE_TEXT_MAX;
}

[[noreturn]] void readOptFile(const char* path, int sock) {
    if (!becomeRealUser_(kChild)) {
        _exit(CHILD_FAILED);
    }
    if (traced(LC_EXEC | LC_TRACE)) {
        vy_syslog(LOG_DEBUG1, "%s: Child tries to open a option file <%s>", kChild, path);
    }
    FILE* file = fopen(path, "re");
    if (file == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%s) failed, %m.", kChild, "fopen", path);
        _exit(CHILD_FAILED);
    }
    std::string text;
    bool fits = true;
    for (char* line = getNextLine_(file, 0); line != nullptr && fits;
         line = getNextLine_(file, 0)) {
        fits = collectLine(line, &text);
    }
    fclose(file);
    if (!fits) {
        vy_syslog(LOG_ERR, "%s: the options of <%s> are longer than %d characters", kChild, path,
                  OPT_FILE_TEXT_MAX);
        _exit(CHILD_TOO_LONG);
    }
    int length = static_cast<int>(text.size());
    bool sent = b_write_fix(sock, reinterpret_cast<char*>(&length), sizeof length) ==
                    static_cast<int>(sizeof length) &&
                (length == 0 || b_write_fix(sock, text.data(), length) == length);
    if (traced(LC_EXEC | LC_TRACE)) {
        vy_syslog(LOG_DEBUG,
                  sent ? "%s: Child succeeded in sending messages to parent"
                       : "%s: Child failed in sending messages to parent",
                  kChild);
    }
    _exit(sent ? CHILD_SENT : CHILD_FAILED);
}

bool prepareArgv() {
    if (g_argv == nullptr) {
        g_argv = static_cast<char**>(calloc(ARGV_STEP, sizeof(char*)));
        if (g_argv == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "parseLine_", "malloc");
            return false;
        }
        g_capacity = ARGV_STEP;
    }
    for (int i = 1; i < g_argc; ++i) {
        free(g_argv[i]);
        g_argv[i] = nullptr;
    }
    g_argv[0] = kProgram;
    g_argv[1] = nullptr;
    g_argc = 1;
    return true;
}

bool pushArg(const char* word) {
    if (g_argc + 2 > g_capacity) {
        char** grown =
            static_cast<char**>(realloc(g_argv, sizeof(char*) * (g_capacity + ARGV_STEP)));
        if (grown == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "parseLine_", "realloc");
            return false;
        }
        g_argv = grown;
        g_capacity += ARGV_STEP;
    }
    char* copy = strdup(word);
    if (copy == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "parseLine_", "malloc");
        return false;
    }
    g_argv[g_argc++] = copy;
    g_argv[g_argc] = nullptr;
    return true;
}

// The single quote when the rest holds one with no double quote before it.
char quoteFor(const char* rest) {
    const char* single = strchr(rest, '\'');
    if (single == nullptr) {
        return '"';
    }
    const char* dbl = strchr(rest, '"');
    return dbl == nullptr || dbl > single ? '\'' : '"';
}

}  // namespace

char** optFileArgv_(int* argc) {
    if (argc != nullptr) {
        *argc = g_argc;
    }
    return g_argv;
}

jobSubReq* parseLine_(const char* line, jobSubReq* req, char* errBuf, size_t errSize) {
    if (!prepareArgv()) {
        report(errBuf, errSize, "%s: %s() failed, %s.", "parseLine_", "malloc", strerror(errno));
        return nullptr;
    }
    const char* at = skipBlanks(line);
    const char* after = nullptr;
    const char* dash = *at == '#' ? optionStart(at + 1, &after) : nullptr;
    if (dash != nullptr) {
        std::string rest(dash);
        char* cursor = &rest[0];
        for (;;) {
            char quote = quoteFor(cursor);
            char* word = getDelimitedValue_(&cursor, quote, quote);
            if (word == nullptr || word[0] == '#') {
                break;
            }
            if (!pushArg(word)) {
                report(errBuf, errSize, "%s: %s() failed, %s.", "parseLine_", "realloc",
                       strerror(errno));
                return nullptr;
            }
        }
    }
    if (g_argc < 2) {
        return req;
    }
    subMasks masks{~req->options, ~req->options2, ~req->options3, ~req->options4,
                   ~getOptions5(req->submitExt)};
    optind = 1;
    if (parseSubmitOptions(g_argc, g_argv, OPT_FILE_OPTION_SPEC, req, masks, errBuf, errSize) ==
        -1) {
        return nullptr;
    }
    return req;
}

jobSubReq* parseOptFile_(const char* path, jobSubReq* req, char* errBuf, size_t errSize) {
    if (traced(LC_SCHED | LC_EXEC | LC_TRACE)) {
        vy_syslog(LOG_DEBUG, "%s: Entering this routine...", kFn);
    }
    if (path == nullptr || req == nullptr || access(path, F_OK) != 0) {
        report(errBuf, errSize, "%s: %s(%s) failed.", kFn, "access", path != nullptr ? path : "");
        return nullptr;
    }
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) < 0) {
        report(errBuf, errSize, "%s: %s() failed.", kFn, "socketpair");
        vyqerrno = 54;
        return nullptr;
    }
    pid_t pid = forkWithEnds_(ends);
    if (pid < 0) {
        report(errBuf, errSize, "%s: %s() failed, %s.", kFn, "fork", strerror(errno));
        vyqerrno = 54;
        return nullptr;
    }
    if (pid == 0) {
        readOptFile(path, ends[1]);
    }
    int status = waitChildExit_(pid);
    if (status < 0) {
        close(ends[0]);
        vyqerrno = 54;
        return nullptr;
    }
    if (status != CHILD_SENT) {
        if (traced(LC_EXEC | LC_TRACE)) {
            vy_syslog(LOG_DEBUG, "%s: child failed!", kFn);
        }
        if (status == CHILD_TOO_LONG) {
            report(errBuf, errSize, "%s: The embedded options are longer than %d characters", path,
                   OPT_FILE_TEXT_MAX);
        }
        close(ends[0]);
        return nullptr;
    }
    int length = 0;
    if (b_read_fix(ends[0], reinterpret_cast<char*>(&length), sizeof length) !=
            static_cast<int>(sizeof length) ||
        length < 0 || length > OPT_FILE_TEXT_MAX) {
        close(ends[0]);
        return nullptr;
    }
    if (length == 0) {
        close(ends[0]);
        return req;
    }
    std::string text(static_cast<size_t>(length), '\0');
    bool whole = b_read_fix(ends[0], &text[0], length) == length;
    close(ends[0]);
    if (!whole) {
        return nullptr;
    }
    return parseLine_(text.c_str(), req, errBuf, errSize);
}
