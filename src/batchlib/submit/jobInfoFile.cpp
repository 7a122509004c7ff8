#include "batchlib/submit/jobInfoFile.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/lineReader.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/procHelpers.h"
#include "batchlib/comm/siteProgs.h"
#include "batchlib/submit/esubRun.h"
#include "batchlib/submit/subEnv.h"
#include "batchlib/submit/userContext.h"
#include "batchlib/xdr/jobSubReq.h"

extern char** environ;

namespace {

enum { VYQ_E_NOMEM = 55, DELTA_ROOM = 50 };
const size_t GROW_MIN = 4096;
const char kVersion[] = "34";

const char* const kNeverWritten[] = {
    "VYQ_JOBID=",
    "VYQ_HOSTS=",
    "VYQ_QUEUE=",
    "VYQ_JOBNAME=",
    "VYQ_TRAPSIGS=",
    "VYQ_JOBFILENAME=",
    "VYQ_RESTART=",
    "VYQ_EXIT_PRE_ABORT=",
    "VYQ_EXIT_REQUEUE=",
    "VY_JOBPID=",
    "VYQ_INTERACTIVE=",
    "VYQ_ACCT_MAP=",
    "VYQ_JOB_STARTER=",
    "VYQ_EVENT_ATTRIB=",
    "VYR_VERSION=",
    "VYQ_SUB_",
    "VYQ_JOBGROUP=",
    "VYQ_INTERACTIVE_SSH=",
    "VYQ_XJOB_SSH=",
    "VYQ_INTERACTIVE_TTY=",
    "VIRTUAL_HOSTNAME=",
    "HOME=",
    "PWD=",
    "USER=",
};

char** g_changed = nullptr;

bool tracing() {
    return (logclass & (LC_EXEC | LC_TRACE)) != 0;
}

bool startsWith(const char* text, const char* prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

bool neverWritten(const char* entry, int interactive) {
    for (const char* prefix : kNeverWritten) {
        if (startsWith(entry, prefix)) {
            return true;
        }
    }
    return !interactive && (startsWith(entry, "TERMCAP=") || startsWith(entry, "TERM="));
}

bool isShellName(const char* name, size_t n) {
    if (n == 0 || !(isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) {
        return false;
    }
    for (size_t i = 1; i < n; ++i) {
        if (!(isalnum(static_cast<unsigned char>(name[i])) || name[i] == '_')) {
            return false;
        }
    }
    return true;
}

// The bytes a value takes between its quotes: each quote becomes '\''.
size_t quotedLength(const char* value) {
    size_t n = 0;
    for (const char* at = value; *at; ++at) {
        n += *at == '\'' ? 4 : 1;
    }
    return n;
}

// Room for n more bytes and the terminator, growing by at least 4096.
bool reserve(lenData* jf, int length, int* capacity, size_t n) {
    size_t need = static_cast<size_t>(length) + n + 1;
    if (need <= static_cast<size_t>(*capacity)) {
        return true;
    }
    size_t grown = static_cast<size_t>(*capacity) + (n > GROW_MIN ? n : GROW_MIN);
    if (grown < need) {
        grown = need;
    }
    char* bigger = static_cast<char*>(realloc(jf->data, grown));
    if (bigger == nullptr) {
        vyqerrno = VYQ_E_NOMEM;
        return false;
    }
    jf->data = bigger;
    *capacity = static_cast<int>(grown);
    return true;
}

void put(lenData* jf, int* length, const char* bytes, size_t n) {
    memcpy(jf->data + *length, bytes, n);
    *length += static_cast<int>(n);
    jf->data[*length] = '\0';
}

void putText(lenData* jf, int* length, const char* text) {
    put(jf, length, text, strlen(text));
}

void putQuoted(lenData* jf, int* length, const char* value) {
    for (const char* at = value; *at; ++at) {
        if (*at == '\'') {
            put(jf, length, "'\\''", 4);
        } else {
            put(jf, length, at, 1);
        }
    }
}

// NAME='value'; export NAME
bool putVariable(lenData* jf, int* length, int* capacity, const char* name, size_t nameLength,
                 const char* value) {
    size_t n = 2 * nameLength + quotedLength(value) + 13;
    if (!reserve(jf, *length, capacity, n)) {
        return false;
    }
    put(jf, length, name, nameLength);
    putText(jf, length, "='");
    putQuoted(jf, length, value);
    putText(jf, length, "'; export ");
    put(jf, length, name, nameLength);
    putText(jf, length, "\n");
    return true;
}

void failWith(lenData* jf) {
    free(jf->data);
    jf->data = nullptr;
    jf->len = 0;
    vyqerrno = VYQ_E_NOMEM;
}

bool writeEnvironment(jobSubReq* req, lenData* jf, int* length, int* capacity, int* entries) {
    int interactive = (req->options & VYQ_SUB_INTERACTIVE) != 0;
    hTable* table = req->env != nullptr ? subEnvTable_() : nullptr;
    if (table == nullptr) {
        for (char** at = environ; at != nullptr && *at != nullptr; ++at, ++*entries) {
            if (addEnvToJobInfoFile(jf, *at, length, capacity, interactive) != 0) {
                return false;
            }
        }
        return true;
    }
    hWalk walk;
    for (hEnt* e = h_walkFirst_(table, &walk); e != nullptr; e = h_walkNext_(&walk), ++*entries) {
        std::string entry = e->keyname;
        if (e->hData != nullptr) {
            entry += "=";
            entry += static_cast<const char*>(e->hData);
        }
        if (addEnvToJobInfoFile(jf, entry.c_str(), length, capacity, interactive) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

int addEnvToJobInfoFile(lenData* jf, const char* entry, int* length, int* capacity,
                        int interactive) {
    static const char kFn[] = "addEnvToJobInfoFile()";
    if (tracing()) {
        vy_syslog(LOG_DEBUG, "%s: environment variable <%s>", kFn, entry);
    }
    if (neverWritten(entry, interactive)) {
        return 0;
    }
    char* copy = strdup(entry);
    if (copy == nullptr) {
        failWith(jf);
        return -1;
    }
    const char* fixed = startsWith(copy, "DISPLAY=") ? fixDisplayVar_(copy) : copy;
    const char* equal = strchr(fixed, '=');
    size_t nameLength = equal ? static_cast<size_t>(equal - fixed) : strlen(fixed);
    const char* value = equal ? equal + 1 : "";
    if (equal == nullptr) {
        vy_syslog(LOG_DEBUG, "%s: environment variable <%s> doesn't have '='", kFn, entry);
    }
    bool ok = true;
    if (!isShellName(fixed, nameLength)) {
        vy_syslog(LOG_INFO, "%s: environment variable <%.*s> is no shell name; not written", kFn,
                  static_cast<int>(nameLength), fixed);
    } else {
        ok = putVariable(jf, length, capacity, fixed, nameLength, value);
    }
    free(copy);
    if (!ok) {
        failWith(jf);
        return -1;
    }
    return 0;
}

void appendEdata(lenData* jf, const lenData* edata) {
    int count = edata != nullptr && edata->len > 0 ? edata->len : 0;
    int length = static_cast<int>(strlen(jf->data));
    length += sprintf(jf->data + length, "# VYQATCH: edata\n%d\n", count);
    if (count > 0) {
        memcpy(jf->data + length + 1, edata->data, static_cast<size_t>(count));
    }
    jf->len = length + count + 1;
}

int createJobInfoFile(jobSubReq* req, lenData* jf) {
    static const char kFn[] = "createJobInfoFile";
    if (tracing()) {
        vy_syslog(LOG_DEBUG, "%s: Entering this routine...", kFn);
    }
    jf->len = 0;
    jf->data = nullptr;
    const char* command = req->command != nullptr ? req->command : "";
    const lenData* edata = submitEdata_();
    int edataCount = edata->len > 0 ? edata->len : 0;
    char* map = takeAcctMapText_();
    size_t estimate = strlen(command) + static_cast<size_t>(edataCount) + 339 + strlen(kVersion);
    if (map != nullptr) {
        estimate += quotedLength(map) + 38;
    }
    int capacity = static_cast<int>(estimate < GROW_MIN ? GROW_MIN : estimate);
    jf->data = static_cast<char*>(malloc(static_cast<size_t>(capacity)));
    if (jf->data == nullptr) {
        free(map);
        vyqerrno = VYQ_E_NOMEM;
        return -1;
    }
    int length = 0;
    jf->data[0] = '\0';
    putText(jf, &length, "#! /bin/sh\n\n");
    if (map != nullptr) {
        putText(jf, &length, "VYQ_ACCT_MAP='");
        putQuoted(jf, &length, map);
        putText(jf, &length, "'; export VYQ_ACCT_MAP\n");
        free(map);
    }
    putText(jf, &length, "VYR_VERSION='");
    putText(jf, &length, kVersion);
    putText(jf, &length, "'; export VYR_VERSION\n");

    int entries = 0;
    if (!writeEnvironment(req, jf, &length, &capacity, &entries)) {
        if (jf->data != nullptr) {
            failWith(jf);
        }
        return -1;
    }
    size_t tail = strlen(command) + static_cast<size_t>(edataCount) + 226;
    if (!reserve(jf, length, &capacity, tail)) {
        failWith(jf);
        return -1;
    }
    if (tracing()) {
        vy_syslog(LOG_DEBUG, "%s: length=%d capacity=%d command=%d entries=%d", kFn, length,
                  capacity, static_cast<int>(strlen(command)), entries);
    }
    putText(jf, &length, "$VYQ_TRAPSIGS\n$VYQ_RCP1\n$VYQ_RCP2\n$VYQ_RCP3\n");
    putText(jf, &length, "# VYQATCH: User input\n");
    putText(jf, &length, command);
    putText(jf, &length, "\nExitStat=$?\nwait\n# VYQATCH: End user input\ntrue\n");
    putText(jf, &length, "exit `expr $? \"|\" $ExitStat`\n");
    appendEdata(jf, edata);
    return 0;
}

int readEsubDeltaEnvNames(void) {
    releaseEsubDeltaEnv(nullptr);
    size_t room = DELTA_ROOM;
    char** names = static_cast<char**>(calloc(room + 1, sizeof(char*)));
    if (names == nullptr) {
        vyqerrno = VYQ_E_NOMEM;
        return -1;
    }
    // The esub's answers live in its run's private folder; only a regular
    // file of the real user there is read.
    const char* path = esubEnvAnswerFile();
    FILE* file = path != nullptr && *path != '\0' ? openEsubAnswerFile(path) : nullptr;
    if (file == nullptr) {
        g_changed = names;
        setEsubDeltaEnvNames_(g_changed);
        return 0;
    }
    size_t count = 0;
    int lineNum = 0;
    char* line;
    while ((line = takeNextLine_(file, &lineNum, 1)) != nullptr) {
        const char* start = line + strspn(line, " \t");
        size_t n = strcspn(start, " \t=!@#$%^&*()");
        if (n == 0) {
            continue;
        }
        if (count == room) {
            char** bigger = static_cast<char**>(realloc(names, (2 * room + 1) * sizeof(char*)));
            if (bigger == nullptr) {
                break;
            }
            names = bigger;
            memset(names + room, 0, (room + 1) * sizeof(char*));
            room *= 2;
        }
        names[count] = strndup(start, n);
        if (names[count] == nullptr) {
            break;
        }
        ++count;
    }
    bool complete = line == nullptr;
    fclose(file);
    g_changed = names;
    if (!complete) {
        releaseEsubDeltaEnv(nullptr);
        vyqerrno = VYQ_E_NOMEM;
        return -1;
    }
    setEsubDeltaEnvNames_(g_changed);
    return 0;
}

void releaseEsubDeltaEnv(char*** list) {
    if (g_changed != nullptr) {
        if (esubDeltaEnvNames_() == g_changed) {
            setEsubDeltaEnvNames_(nullptr);
        }
        for (char** at = g_changed; *at != nullptr; ++at) {
            free(*at);
        }
        free(g_changed);
        g_changed = nullptr;
    }
    if (list != nullptr && *list != nullptr) {
        for (char** at = *list; *at != nullptr; ++at) {
            unsetenv(*at);
            free(*at);
        }
        free(*list);
        *list = nullptr;
    }
}
