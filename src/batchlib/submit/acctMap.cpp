#include "batchlib/submit/acctMap.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "batchlib/base/lineReader.h"
#include "batchlib/base/userIdentity.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"

namespace {

const char kFn[] = "acctMapGet()";
enum { VYQ_E_NOMEM = 55, MAP_FIELD_MAX = 59, MAP_CHUNK = 256 };

bool tracing() {
    return (logclass & (LC_EXEC | LC_TRACE)) != 0;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

const char* skipBlanks(const char* at) {
    while (isBlank(*at)) {
        ++at;
    }
    return at;
}

char* copyOf(const char* from, const char* to) {
    size_t n = static_cast<size_t>(to - from);
    char* text = static_cast<char*>(malloc(n + 1));
    if (text) {
        memcpy(text, from, n);
        text[n] = '\0';
    }
    return text;
}

// A growing result of 256-byte steps.
struct MapText {
    char* data = nullptr;
    size_t used = 0;
    size_t size = 0;

    bool start() {
        data = static_cast<char*>(malloc(MAP_CHUNK));
        if (data) {
            size = MAP_CHUNK;
            data[0] = '\0';
        }
        return data != nullptr;
    }
    bool append(const char* text, bool commas) {
        size_t n = strnlen(text, MAP_FIELD_MAX);
        if (used + n + 2 > size) {
            size_t grown = size;
            while (used + n + 2 > grown) {
                grown += MAP_CHUNK;
            }
            char* bigger = static_cast<char*>(realloc(data, grown));
            if (!bigger) {
                return false;
            }
            data = bigger;
            size = grown;
        }
        for (size_t i = 0; i < n; ++i) {
            data[used++] = commas && isBlank(text[i]) ? ',' : text[i];
        }
        data[used++] = ' ';
        data[used] = '\0';
        return true;
    }
};

// Owned by the user or the superuser, and nothing for group or others.
bool safelyKept(int fd, uid_t owner) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    return (info.st_uid == owner || info.st_uid == 0) && (info.st_mode & 066) == 0;
}

}  // namespace

int parseAcctMapLine(const char* line, char** host, char** user, char** direction) {
    *host = *user = *direction = nullptr;
    const char* at = skipBlanks(line);
    const char* hostStart = at;
    while (*at && !isBlank(*at)) {
        if (*at == '"') {
            return -1;
        }
        ++at;
    }
    const char* hostEnd = at;
    at = skipBlanks(at);
    if (hostEnd == hostStart || *at == '\0') {
        return -1;
    }
    const char* userStart;
    const char* userEnd;
    if (*at == '"') {
        const char* close = strchr(at + 1, '"');
        if (!close || (close[1] && !isBlank(close[1]))) {
            return -1;
        }
        userStart = skipBlanks(at + 1);
        userEnd = close;
        while (userEnd > userStart && isBlank(userEnd[-1])) {
            --userEnd;
        }
        if (userEnd == userStart) {
            return -1;
        }
        at = close + 1;
    } else {
        userStart = at;
        while (*at && !isBlank(*at)) {
            if (*at == '"') {
                return -1;
            }
            ++at;
        }
        userEnd = at;
    }
    at = skipBlanks(at);
    const char* wordStart = at;
    while (*at && !isBlank(*at)) {
        ++at;
    }
    const char* wordEnd = at;
    if (*skipBlanks(at) != '\0') {
        return -1;
    }
    size_t wordLength = static_cast<size_t>(wordEnd - wordStart);
    bool hasWord = wordLength > 0;
    if (hasWord && !((wordLength == 4 && strncmp(wordStart, "send", 4) == 0) ||
                     (wordLength == 4 && strncmp(wordStart, "recv", 4) == 0))) {
        return -1;
    }
    *host = copyOf(hostStart, hostEnd);
    *user = copyOf(userStart, userEnd);
    *direction = hasWord ? copyOf(wordStart, wordEnd) : nullptr;
    if (!*host || !*user || (hasWord && !*direction)) {
        free(*host);
        free(*user);
        free(*direction);
        *host = *user = *direction = nullptr;
        return -1;
    }
    return 0;
}

char* acctMapRead_(int* error, const char* path, uid_t owner) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (tracing()) {
            if (access(path, F_OK) != 0) {
                vy_syslog(LOG_DEBUG, "%s: %s doesn't exist", kFn, path);
            } else {
                vy_syslog(LOG_DEBUG, "%s: Fail to open file <%s>", kFn, path);
            }
        }
        return nullptr;
    }
    if (!safelyKept(fd, owner)) {
        vy_syslog(LOG_ERR, "%s: Permissions on .vyrhosts incorrect.", kFn);
        close(fd);
        return nullptr;
    }
    FILE* file = fdopen(fd, "r");
    if (!file) {
        close(fd);
        return nullptr;
    }
    MapText result;
    if (!result.start()) {
        fclose(file);
        *error = 1;
        vyqerrno = VYQ_E_NOMEM;
        return nullptr;
    }
    int lineNum = 0;
    char* line;
    while ((line = takeNextLine_(file, &lineNum, 1)) != nullptr) {
        char* host;
        char* user;
        char* direction;
        if (parseAcctMapLine(line, &host, &user, &direction) != 0) {
            if (tracing()) {
                vy_syslog(LOG_DEBUG, "%s: invalid line <%s> in file <%s>", kFn, line, path);
            }
            continue;
        }
        bool take = true;
        if (direction && strcmp(direction, "recv") == 0) {
            if (tracing()) {
                vy_syslog(LOG_DEBUG, "%s: Ignore line <%s> in file <%s>", kFn, line, path);
            }
            take = false;
        } else if (strcmp(user, "+") == 0) {
            take = false;
        }
        bool ok = !take || (result.append(host, false) && result.append(user, true));
        free(host);
        free(user);
        free(direction);
        if (!ok) {
            fclose(file);
            free(result.data);
            *error = 1;
            vyqerrno = VYQ_E_NOMEM;
            return nullptr;
        }
    }
    fclose(file);
    return result.data;
}

char* acctMapGet(int* error, const char* user) {
    struct passwd* pw = getPwNam_(user);
    if (!pw || !pw->pw_dir) {
        if (tracing()) {
            vy_syslog(LOG_DEBUG, "%s: Fail to get password dir for user %s", kFn, user);
        }
        return nullptr;
    }
    size_t size = strlen(pw->pw_dir) + sizeof "/.vyrhosts";
    char* path = static_cast<char*>(malloc(size));
    if (!path) {
        *error = 1;
        vyqerrno = VYQ_E_NOMEM;
        return nullptr;
    }
    snprintf(path, size, "%s/.vyrhosts", pw->pw_dir);
    uid_t owner = pw->pw_uid;
    char* result = acctMapRead_(error, path, owner);
    free(path);
    return result;
}
