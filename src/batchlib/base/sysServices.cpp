/*
 * Formats times into caller or per-thread buffers and wraps the dlopen family for site libraries.
 * timeText_ lends its thread's buffer to timeTextInto_, which cuts pieces out of the asctime_r
 * text by fixed offsets. loadLib_ passes a file to dlopen only after libraryTrusted_ has accepted
 * the owner and mode of both file and folder.
 */
#include "batchlib/base/sysServices.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "batchlib/base/vyLog.h"

void timeTextInto_(int /*ignored*/, int kind, time_t when, char* buffer, size_t size) {
    // A buffer too small for one character and the terminator is left untouched, not even
    // terminated.
    if (buffer == nullptr || size < 2) {
        return;
    }
    struct tm local {};
    localtime_r(&when, &local);
    char ctext[64];
    if (asctime_r(&local, ctext) == nullptr) {
        ctext[0] = '\0';
    }
    const char* start = ctext;
    size_t length = strlen(ctext);
    switch (kind) {
        case 1:
            length = 24;
            break;
        case 2:
            // Skips the weekday and its blank: "Tue Mar  5 10:00:00 2024" becomes the 20
            // characters "Mar  5 10:00:00 2024".
            start = ctext + 4;
            length = 20;
            break;
        case 3:
            length = 19;
            break;
        case 4:
            start = ctext + 4;
            length = 12;
            break;
        case 5:
            // tm_mon counts from 0 and tm_year from 1900, so 2, 5 and 124 give "03/05/2024".
            snprintf(buffer, size, "%.2d/%.2d/%.4d", local.tm_mon + 1, local.tm_mday,
                     local.tm_year + 1900);
            return;
        case 6:
            snprintf(buffer, size, "%.2d:%.2d:%.2d", local.tm_hour, local.tm_min, local.tm_sec);
            return;
        default:
            break;
    }
    size_t available = strlen(start);
    if (length > available) {
        length = available;
    }
    // Keeps one byte for the terminator: kind 1 into 10 bytes copies 9 of its 24 characters.
    if (length > size - 1) {
        length = size - 1;
    }
    memcpy(buffer, start, length);
    buffer[length] = '\0';
}

const char* timeText_(int ignored, int kind, time_t when) {
    thread_local char text[80];
    timeTextInto_(ignored, kind, when, text, sizeof text);
    return text;
}

int libraryTrusted_(const char* path, const char* caller) {
    // Code loaded into the daemon runs as the daemon: only its own user or
    // root may have put it there, and no one else may change it.
    auto trusted = [](const char* name) {
        struct stat info {};
        return stat(name, &info) == 0 && (info.st_uid == 0 || info.st_uid == geteuid()) &&
               (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    };
    // "lib/a.so" gives "lib", "/a.so" gives "/" and "a.so" gives ".". The folder counts too,
    // because whoever may write there can replace the file. path must not be null.
    std::string folder = path;
    size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    if (trusted(path) && trusted(folder.c_str())) {
        return 1;
    }
    vy_syslog(LOG_ERR,
              "%s: library %s or its folder is not owned by root or this user, or is writable "
              "by others; not loaded",
              caller != nullptr ? caller : "loadLib_", path);
    return 0;
}

void* loadLib_(const char* path) {
    struct stat info {};
    // The stat comes first so that a missing file fails without the ownership message in the log.
    if (path == nullptr || stat(path, &info) != 0 || !libraryTrusted_(path, "loadLib_")) {
        return nullptr;
    }
    return dlopen(path, RTLD_LAZY | RTLD_GLOBAL);
}

// A null handle must not reach dlsym: glibc takes it as RTLD_DEFAULT and would search the whole
// process.
void* getLibSymbol_(void* handle, const char* name) {
    return handle != nullptr && name != nullptr ? dlsym(handle, name) : nullptr;
}

void unloadLib_(void* handle) {
    if (handle != nullptr) {
        dlclose(handle);
    }
}

const char* getLibError_(void) {
    // dlerror clears the text as it hands it out, so a second call in a row gives "".
    const char* text = dlerror();
    return text != nullptr ? text : "";
}
