#include "batchlib/calls/jobInfoReader.h"

#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include <string>

#include "batchlib/base/dbcs.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/wordReader.h"
#include "batchlib/calls/reasonRecords.h"
#include "batchlib/calls/settings.h"
#include "batchlib/calls/valuePairs.h"

hTable* jobReasonCache_ = nullptr;
hTable* jobReasonInfoCache_ = nullptr;
hTable* jobAppTextCache_ = nullptr;
hTable* jobQueueTextCache_ = nullptr;

namespace {

void freeReasonInfoValue(void* value) {
    freeReasonInfo(static_cast<pendingReasonInfo*>(value));
}

// Empties the table (values to the release given) and makes it anew.
void renew(hTable** table, int buckets, void (*release)(void*)) {
    if (*table == nullptr) {
        *table = static_cast<hTable*>(calloc(1, sizeof(hTable)));
        if (*table == nullptr) {
            return;
        }
    } else {
        h_freeTabWith_(*table, release);
    }
    h_initTab(*table, buckets > 0 ? buckets : 1);
}

const char* const kRunJobMarker = "VQRUNJOB[";

}  // namespace

void resetJobInfoCaches_(int all, int reasonInfoBuckets) {
    if (all) {
        renew(&jobReasonCache_, 1000, nullptr);
        renew(&jobAppTextCache_, 1000, nullptr);
        renew(&jobQueueTextCache_, 1000, nullptr);
    }
    renew(&jobReasonInfoCache_, reasonInfoBuckets, freeReasonInfoValue);
}

void condenseHostNames(int count, char** names, const struct jobInfoCond* cond) {
    if (cond == nullptr || cond->groups == nullptr || names == nullptr) {
        return;
    }
    const groupInfoReply& groups = *cond->groups;
    for (int h = 0; h < count; ++h) {
        if (names[h] == nullptr) {
            continue;
        }
        char* at = dbcsStrchr_(names[h], '@');
        const bool remote = at != nullptr;
        // The name is compared without its cluster.
        std::string base = remote ? std::string(names[h], static_cast<size_t>(at - names[h]))
                                  : std::string(names[h]);
        for (int g = 0; g < groups.numGroups; ++g) {
            const groupInfoEnt& group = groups.groups[g];
            if ((group.options & 2) == 0 || group.group == nullptr || group.memberList == nullptr ||
                strcmp(group.memberList, "-") == 0) {
                continue;
            }
            const bool groupRemote = strchr(group.group, '@') != nullptr;
            bool matched = false;
            char* cursor = group.memberList;
            for (char* word = takeNextWord_(&cursor); word != nullptr && !matched;
                 word = takeNextWord_(&cursor)) {
                matched =
                    base == word || (!remote && !groupRemote && strcmp(word, "all") == 0) ||
                    (remote && strcmp(word, "allremote") == 0) ||
                    (isXlSubmissionCluster_() && remote && groupRemote && strcmp(word, "all") == 0);
            }
            if (matched) {
                char* copy = strdup(group.group);
                if (copy != nullptr) {
                    free(names[h]);
                    names[h] = copy;
                }
                break;
            }
        }
    }
}

char* cutRunJobMarker_(const char* text, long long* time, char** user) {
    *time = 0;
    *user = nullptr;
    if (text == nullptr) {
        return nullptr;
    }
    const char* marker = strstr(text, kRunJobMarker);
    if (marker == nullptr) {
        return strdup(text);
    }
    const char* terms = marker + strlen(kRunJobMarker);
    const char* close = dbcsStrchr_(terms, ']');
    std::string inside = close != nullptr ? std::string(terms, static_cast<size_t>(close - terms))
                                          : std::string(terms);
    convert_str2runJobInfo(inside.c_str(), time, user);
    // A new buffer: the head and the tail are joined, never formatted into
    // the text they are taken from.
    std::string joined(text, static_cast<size_t>(marker - text));
    if (close != nullptr) {
        joined += close + 1;
    }
    return strdup(joined.c_str());
}

int64_t jobReasonKey_(const struct jobInfoReply* reply) {
    if (reply->numIntList > 0 && reply->intList != nullptr) {
        return reply->jobId;
    }
    return reply->firstJobId != 0 ? reply->firstJobId : reply->jobId;
}

int takeReasonCodes_(const struct jobInfoReply* reply, int** codes) {
    *codes = nullptr;
    if (reply->numIntList <= 0) {
        return 0;
    }
    if (jobReasonCache_ == nullptr) {
        resetJobInfoCaches_(1, 1);
    }
    std::string key = std::to_string(static_cast<long long>(jobReasonKey_(reply)));
    int isNew = 0;
    hEnt* entry = h_addEnt_(jobReasonCache_, key.c_str(), &isNew);
    if (entry == nullptr) {
        return -1;
    }
    if (isNew) {
        auto* copy = static_cast<int*>(calloc(static_cast<size_t>(reply->numIntList), sizeof(int)));
        if (copy == nullptr) {
            h_removeEnt_(jobReasonCache_, entry);
            return -1;
        }
        if (reply->intList != nullptr) {
            memcpy(copy, reply->intList, static_cast<size_t>(reply->numIntList) * sizeof(int));
        }
        entry->hData = copy;
    }
    *codes = static_cast<int*>(entry->hData);
    return 0;
}

int takeReasonInfo_(const struct jobInfoReply* reply, int version,
                    struct pendingReasonInfo** info) {
    *info = nullptr;
    if (reply->numIntList <= 0 || version < 34) {
        return 0;
    }
    if (jobReasonInfoCache_ == nullptr) {
        resetJobInfoCaches_(0, 1);
    }
    std::string key = std::to_string(static_cast<long long>(jobReasonKey_(reply)));
    if (reply->pending == nullptr) {
        if (reply->firstJobId == 0) {
            return 0;
        }
        hEnt* cached = h_getEnt_(jobReasonInfoCache_, key.c_str());
        *info = cached != nullptr ? static_cast<pendingReasonInfo*>(cached->hData) : nullptr;
        return 0;
    }
    int isNew = 0;
    hEnt* entry = h_addEnt_(jobReasonInfoCache_, key.c_str(), &isNew);
    if (entry == nullptr) {
        return -1;
    }
    if (!isNew) {
        // A second reply of the key: the cached copy goes with its entry.
        freeReasonInfo(static_cast<pendingReasonInfo*>(entry->hData));
        entry->hData = nullptr;
        h_removeEnt_(jobReasonInfoCache_, entry);
        return 0;
    }
    auto* copy = static_cast<pendingReasonInfo*>(calloc(1, sizeof(pendingReasonInfo)));
    if (copy == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "vyq_readjobinfo_cond", "calloc");
        h_removeEnt_(jobReasonInfoCache_, entry);
        return -1;
    }
    if (copyReasonInfo(copy, reply->pending) < 0) {
        // The copy released its block.
        h_removeEnt_(jobReasonInfoCache_, entry);
        return -1;
    }
    entry->hData = copy;
    *info = copy;
    return 0;
}
