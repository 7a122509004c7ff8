#include "batchlib/calls/recordCopies.h"

#include <cstdlib>

#include "batchlib/base/vyLog.h"
#include "batchlib/calls/baseServices.h"

void freeAllocHostInfo(struct allocHostInfo** holder) {
    if (holder == nullptr || *holder == nullptr) {
        return;
    }
    allocHostInfo* info = *holder;
    if (info->hostNames != nullptr) {
        for (int i = 0; i < info->numHosts; ++i) {
            free(info->hostNames[i]);
        }
    }
    free(info->hostNames);
    free(info->numSlots);
    free(info);
    *holder = nullptr;
}

void copyAllocHostInfo(struct allocHostInfo** dst, const struct allocHostInfo* src) {
    static const char* const kFn = "copyAllocHostInfo";
    if (dst == nullptr || src == nullptr) {
        return;
    }
    *dst = nullptr;
    if (src->numHosts <= 0) {
        return;
    }
    auto* info = static_cast<allocHostInfo*>(calloc(1, sizeof(allocHostInfo)));
    if (info != nullptr) {
        info->hostNames = static_cast<char**>(calloc(src->numHosts, sizeof(char*)));
        info->numSlots = static_cast<int*>(calloc(src->numHosts, sizeof(int)));
    }
    if (info == nullptr || info->hostNames == nullptr || info->numSlots == nullptr) {
        vy_syslog(3, "%s: %s() failed, %m.", kFn, "calloc");
        freeAllocHostInfo(&info);
        return;
    }
    info->numHosts = src->numHosts;
    for (int i = 0; i < src->numHosts; ++i) {
        info->hostNames[i] = putstr_(src->hostNames != nullptr ? src->hostNames[i] : nullptr);
        info->numSlots[i] = src->numSlots != nullptr ? src->numSlots[i] : 0;
        if (info->hostNames[i] == nullptr) {
            vy_syslog(3, "%s: %s() failed, %m.", kFn, "calloc");
            freeAllocHostInfo(&info);
            return;
        }
    }
    *dst = info;
}

void copyStinFile(struct stinFileEnt** dst, const struct stinFileEnt* src, int count) {
    if (dst == nullptr || src == nullptr) {
        return;
    }
    *dst = nullptr;
    if (count <= 0) {
        return;
    }
    auto* files = static_cast<stinFileEnt*>(calloc(count, sizeof(stinFileEnt)));
    if (files == nullptr) {
        vy_syslog(3, "%s: %s() failed, %m.", "copyStinFile", "calloc");
        return;
    }
    for (int i = 0; i < count; ++i) {
        files[i] = src[i];
        files[i].host = putstr_(src[i].host);
        files[i].name = putstr_(src[i].name);
        files[i].hash = putstr_(src[i].hash);
    }
    *dst = files;
}

int freeRmtJobCtrlResult(struct rmtJobCtrlResult* entry) {
    if (entry == nullptr) {
        return 0;
    }
    free(entry->rmtCluster);
    free(entry->rmtJobCtrlId);
    free(entry->succJobIdArray);
    free(entry->failJobIdArray);
    free(entry->failReason);
    entry->rmtCluster = nullptr;
    entry->rmtJobCtrlId = nullptr;
    entry->succJobIdArray = nullptr;
    entry->failJobIdArray = nullptr;
    entry->failReason = nullptr;
    entry->numSuccJobId = 0;
    entry->numFailJobId = 0;
    return 0;
}

int freeJobArrayId(struct jobArrayId* entry) {
    if (entry == nullptr) {
        return -1;
    }
    entry->baseID = 0;
    entry->arrayIndex.indexRangeCnt = 0;
    free(entry->arrayIndex.indexRangeStart);
    free(entry->arrayIndex.indexRangeEnd);
    free(entry->arrayIndex.indexRangeStep);
    entry->arrayIndex.indexRangeStart = nullptr;
    entry->arrayIndex.indexRangeEnd = nullptr;
    entry->arrayIndex.indexRangeStep = nullptr;
    return 0;
}

int freeRmtJobCtrlResult2(struct rmtJobCtrlResult2* entry) {
    if (entry == nullptr) {
        return -1;
    }
    free(entry->rmtCluster);
    free(entry->rmtJobCtrlId);
    if (entry->succJobIdArray != nullptr) {
        for (int i = 0; i < entry->numSuccJobId; ++i) {
            freeJobArrayId(&entry->succJobIdArray[i]);
        }
    }
    if (entry->failJobIdArray != nullptr) {
        for (int i = 0; i < entry->numFailJobId; ++i) {
            freeJobArrayId(&entry->failJobIdArray[i]);
        }
    }
    free(entry->succJobIdArray);
    free(entry->failJobIdArray);
    free(entry->failReason);
    entry->rmtCluster = nullptr;
    entry->rmtJobCtrlId = nullptr;
    entry->succJobIdArray = nullptr;
    entry->failJobIdArray = nullptr;
    entry->failReason = nullptr;
    entry->numSuccJobId = 0;
    entry->numFailJobId = 0;
    return 0;
}
