#include "batchlib/base/libServices.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

void timeTextInto_(int /*ignored*/, int kind, time_t when, char* buffer, size_t size) {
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

void* loadLib_(const char* path) {
    return path != nullptr ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
}

void* getLibSymbol_(void* handle, const char* name) {
    return handle != nullptr && name != nullptr ? dlsym(handle, name) : nullptr;
}

void unloadLib_(void* handle) {
    if (handle != nullptr) {
        dlclose(handle);
    }
}

const char* getLibError_(void) {
    const char* text = dlerror();
    return text != nullptr ? text : "";
}
