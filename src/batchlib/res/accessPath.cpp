#include "batchlib/res/accessPath.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include "batchlib/base/vyList.h"
#include "batchlib/base/vyLog.h"

namespace {

constexpr int kPathMax = 8192;

bool fileLogOn() {
    return (logclass & LC_FILE) != 0;
}

// 1 when the effective group or one of the supplementary groups is the
// file's, 0 when not, -1 when the groups cannot be read.
int inFileGroup(const char* fn, gid_t fileGroup) {
    if (getegid() == fileGroup) {
        return 1;
    }
    int count = getgroups(0, nullptr);
    if (count < 0) {
        if (fileLogOn()) {
            vy_syslog(LOG_DEBUG, "%s: getgroups() failed, errno=%d", fn, errno);
        }
        return -1;
    }
    if (count == 0) {
        return 0;
    }
    auto* groups = static_cast<gid_t*>(calloc(static_cast<size_t>(count), sizeof(gid_t)));
    if (groups == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", fn, "calloc");
        return -1;
    }
    count = getgroups(count, groups);
    if (count < 0) {
        if (fileLogOn()) {
            vy_syslog(LOG_DEBUG, "%s: getgroups() failed, errno=%d", fn, errno);
        }
        free(groups);
        return -1;
    }
    int found = 0;
    for (int i = 0; i < count && found == 0; ++i) {
        found = groups[i] == fileGroup ? 1 : 0;
    }
    free(groups);
    return found;
}

// The folders one call made, in the order made.
struct madeDir {
    vyListEntry* forw;
    vyListEntry* back;
    char* path;
};

void freeMadeDir(vyListEntry* entry) {
    auto* dir = reinterpret_cast<madeDir*>(entry);
    free(dir->path);
    free(dir);
}

bool recordMade(vyList* made, const char* path) {
    auto* dir = static_cast<madeDir*>(calloc(1, sizeof(madeDir)));
    if (dir == nullptr || (dir->path = strdup(path)) == nullptr) {
        free(dir);
        return false;
    }
    listInsertEntryAtBack(made, reinterpret_cast<vyListEntry*>(dir));
    return true;
}

// Removes what the call made, the newest first.
void undoMade(vyList* made) {
    for (vyListEntry* entry = made->back; entry != reinterpret_cast<vyListEntry*>(made);
         entry = entry->back) {
        rmdir(reinterpret_cast<madeDir*>(entry)->path);
    }
}

enum MakeResult { kMade, kThere, kFailed, kNoMemory };

MakeResult makeOne(const char* dir, int mode, vyList* made) {
    if (mkdir(dir, static_cast<mode_t>(mode)) != 0) {
        return errno == EEXIST ? kThere : kFailed;
    }
    return recordMade(made, dir) ? kMade : kNoMemory;
}

// Makes one missing folder of the path; false with the reason in the text.
bool makeStep(const char* dir, int mode, vyList* made, char* errText, int* count) {
    static const char fn[] = "createFullPathEx_";
    switch (makeOne(dir, mode, made)) {
        case kMade:
            ++*count;
            return true;
        case kThere:
            return true;
        case kFailed:
            sprintf(errText, "%s: mkdir() failed, error=%s, %s mode=%d", fn, strerror(errno), dir,
                    mode);
            return false;
        case kNoMemory:
            break;
    }
    sprintf(errText, "%s: %s() failed.", fn, "calloc");
    return false;
}

void trim(char* text) {
    size_t length = strlen(text);
    while (length > 0 && isspace(static_cast<unsigned char>(text[length - 1]))) {
        text[--length] = '\0';
    }
    size_t lead = 0;
    while (isspace(static_cast<unsigned char>(text[lead]))) {
        ++lead;
    }
    memmove(text, text + lead, length - lead + 1);
}

}  // namespace

int my_access(const char* path, int mode, int retries) {
    static const char fn[] = "my_access";
    if ((logclass & LC_TRACE) != 0) {
        vy_syslog(LOG_DEBUG2, "%s: enter...", fn);
    }
    if (path == nullptr) {
        return -1;
    }
    if (retries < 0) {
        retries = 0;
    }
    uid_t ruid = getuid();
    uid_t euid = geteuid();
    gid_t rgid = getgid();
    gid_t egid = getegid();
    if (fileLogOn()) {
        vy_syslog(LOG_DEBUG2, "%s: the file or directory to check accessiblity is %s", fn, path);
        vy_syslog(LOG_DEBUG, "%s:real uid=%d, real gid=%d, effective uid=%d, effective gid=%d", fn,
                  static_cast<int>(ruid), static_cast<int>(rgid), static_cast<int>(euid),
                  static_cast<int>(egid));
    }
    if (ruid == euid && rgid == egid) {
        if (fileLogOn()) {
            vy_syslog(LOG_DEBUG, "%s: effective uid/gid is equal to real uid/gid, using access()",
                      fn);
        }
        for (int i = 0; i <= retries; ++i) {
            if (access(path, mode) == 0) {
                return 0;
            }
        }
        return -1;
    }
    struct stat st {};
    bool found = false;
    for (int i = 0; i <= retries && !found; ++i) {
        found = stat(path, &st) == 0;
    }
    if (!found) {
        if (fileLogOn()) {
            vy_syslog(LOG_DEBUG, "%s: stat() failed, errno=%d", fn, errno);
        }
        return -1;
    }
    if (fileLogOn()) {
        vy_syslog(LOG_DEBUG,
                  "%s: The owner of the file or directory <%s> is %d, the group is %d, "
                  "the mode is %o",
                  fn, path, static_cast<int>(st.st_uid), static_cast<int>(st.st_gid),
                  static_cast<unsigned>(st.st_mode));
    }
    unsigned want = static_cast<unsigned>(mode) & 7U;
    if (want == 0) {
        return 0;
    }
    if (euid == 0 && ((want & 1U) == 0 || (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)) {
        return 0;
    }
    unsigned bits;
    if (st.st_uid == euid) {
        bits = (st.st_mode >> 6) & 7U;
    } else {
        int member = inFileGroup(fn, st.st_gid);
        if (member < 0) {
            return -1;
        }
        bits = member == 1 ? (st.st_mode >> 3) & 7U : st.st_mode & 7U;
    }
    return (bits & want) == want ? 0 : -1;
}

int createFullPathEx_(const char* path, char* errText, int mode) {
    static const char fn[] = "createFullPathEx_";
    if (path == nullptr || errText == nullptr || path[0] == '\0' || strlen(path) > kPathMax) {
        return -1;
    }
    errText[0] = '\0';
    char whole[kPathMax + 1];
    strcpy(whole, path);
    size_t length = strlen(whole);
    if (length > 1 && (whole[length - 1] == '/' || whole[length - 1] == '\\')) {
        whole[--length] = '\0';
    }
    vyList* made = listCreate("Directory_List");
    if (made == nullptr) {
        sprintf(errText, "%s: %s() failed.", fn, "calloc");
        return -1;
    }
    int count = 0;
    bool failed = false;
    struct stat st {};
    for (size_t i = 1; i < length && !failed; ++i) {
        if (whole[i] != '/') {
            continue;
        }
        whole[i] = '\0';
        if (stat(whole, &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                // stat worked, so errno says nothing; the reason is the kind.
                sprintf(errText, "%s: stat failed, error=%s, %s", fn, strerror(ENOTDIR), whole);
                failed = true;
            }
        } else {
            failed = !makeStep(whole, mode, made, errText, &count);
        }
        whole[i] = '/';
    }
    if (!failed) {
        if (stat(whole, &st) != 0) {
            failed = !makeStep(whole, mode, made, errText, &count);
        } else if (!S_ISDIR(st.st_mode)) {
            failed = true;
        }
    }
    if (!failed && my_access(whole, 7, 0) != 0) {
        sprintf(errText, "%s: my_access(%s) failed, error=%s", fn, whole, strerror(EACCES));
        failed = true;
    }
    if (failed) {
        undoMade(made);
    }
    listDestroy(made, freeMadeDir);
    return failed ? -1 : count;
}

int createFullPathEx(const char* path, char* errText, int mode) {
    return createFullPathEx_(path, errText, mode);
}

int createFullPath_(const char* path, char* errText) {
    return createFullPathEx_(path, errText, 0700);
}

void textBeforeMarker_(char* text, const char* marker) {
    if (text == nullptr || marker == nullptr) {
        return;
    }
    char* at = strstr(text, marker);
    if (at == nullptr) {
        return;
    }
    *at = '\0';
    trim(text);
}

void textAfterMarker_(char* text, const char* marker) {
    if (text == nullptr || marker == nullptr) {
        return;
    }
    char* at = strstr(text, marker);
    if (at == nullptr) {
        return;
    }
    memmove(text, at + strlen(marker), strlen(at + strlen(marker)) + 1);
    trim(text);
}
