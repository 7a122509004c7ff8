#include "batchlib/calls/nameLists.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "batchlib/base/vyLog.h"
#include "batchlib/calls/baseServices.h"

namespace {

nameList g_compressed2;

void clearNameList(nameList& list) {
    if (list.names != nullptr) {
        for (int i = 0; i < list.listSize; ++i) {
            free(list.names[i]);
        }
    }
    free(list.names);
    free(list.counter);
    list = nameList{};
}

}  // namespace

struct nameList* vyq_compressStrList2(char** list, int count) {
    clearNameList(g_compressed2);
    if (count <= 0) {
        return &g_compressed2;
    }
    if (list == nullptr) {
        return nullptr;
    }
    g_compressed2.names = static_cast<char**>(calloc(count, sizeof(char*)));
    g_compressed2.counter = static_cast<int*>(calloc(count, sizeof(int)));
    if (g_compressed2.names == nullptr || g_compressed2.counter == nullptr) {
        vy_syslog(3, "%s: %s() failed, %m.", "vyq_compressStrList2", "calloc");
        clearNameList(g_compressed2);
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        if (list[i] == nullptr) {
            continue;
        }
        int at = 0;
        while (at < g_compressed2.listSize && strcmp(g_compressed2.names[at], list[i]) != 0) {
            ++at;
        }
        if (at == g_compressed2.listSize) {
            g_compressed2.names[at] = putstr_(list[i]);
            if (g_compressed2.names[at] == nullptr) {
                vy_syslog(3, "%s: %s() failed, %m.", "vyq_compressStrList2", "calloc");
                clearNameList(g_compressed2);
                return nullptr;
            }
            ++g_compressed2.listSize;
        }
        ++g_compressed2.counter[at];
    }
    return &g_compressed2;
}

const char* jobId2Str(int64_t jobId) {
    static char text[32];
    int number = static_cast<int>(static_cast<uint32_t>(jobId & 0xffffffff));
    int index = static_cast<int>((static_cast<uint64_t>(jobId) >> 32) & 0x7fffffff);
    if (jobId == -1 || index == 0) {
        snprintf(text, sizeof text, "%d", number);
    } else {
        snprintf(text, sizeof text, "%d[%d]", number, index);
    }
    return text;
}

const char* jobId2LongStr(int64_t jobId) {
    static char text[32];
    snprintf(text, sizeof text, "%lld", static_cast<long long>(jobId));
    return text;
}

void scaleRLimitsKB(int* limits, int toKB) {
    if (limits == nullptr) {
        return;
    }
    static const int kSizeLimits[] = {1, 2, 3, 4, 5, 8};
    for (int i : kSizeLimits) {
        if (limits[i] <= 0) {
            continue;
        }
        if (toKB != 0) {
            limits[i] >>= 10;
        } else {
            long long bytes = static_cast<long long>(limits[i]) << 10;
            limits[i] = bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes);
        }
    }
}
