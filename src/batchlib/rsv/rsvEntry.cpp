#include "batchlib/rsv/rsvEntry.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "batchlib/base/hashTable.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/rsv/rsvWindow.h"
#include "batchlib/calexpr/dayKey.h"

int freeRsvAllocList(struct rsvExecInfo** info) {
    if (info == nullptr || *info == nullptr) {
        return 0;
    }
    int result = 0;
    rsvExecInfo* exec = *info;
    for (int i = 0; exec->events != nullptr && i < exec->numEvents; ++i) {
        rsvExecEvent& event = exec->events[i];
        if (event.hasOffset && event.kind != RSV_EXEC_PRE && event.kind != RSV_EXEC_POST) {
            result = -1;
        }
        free(event.offset);
        event.offset = nullptr;
    }
    free(exec->events);
    free(exec->command);
    free(exec);
    *info = nullptr;
    return result;
}

namespace {

RsvPlannerHooks g_hooks{};

void freeJobs(vyList* jobs) {
    if (jobs != nullptr) {
        listDestroy(jobs, nullptr);
    }
}

}  // namespace

void RsvPlanner_setHooks(const RsvPlannerHooks* hooks) {
    g_hooks = hooks != nullptr ? *hooks : RsvPlannerHooks{};
}

RsvPlannerHooks* RsvPlanner_getHooks(void) {
    return &g_hooks;
}

void* rsvAlloc_(size_t count, size_t size, const char* label) {
    if (g_hooks.allocate != nullptr) {
        return g_hooks.allocate(count, size, label);
    }
    return calloc(count, size);
}

char* rsvStrdup_(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    if (g_hooks.copyText != nullptr) {
        return g_hooks.copyText(text);
    }
    return strdup(text);
}

RsvHostData* rsvHostData_(const char* host) {
    if (host == nullptr || g_hooks.hostByName == nullptr) {
        return nullptr;
    }
    return g_hooks.hostByName(host);
}

char* rsvOfficialName_(const char* host) {
    if (host == nullptr || g_hooks.officialName == nullptr) {
        return nullptr;
    }
    return g_hooks.officialName(host);
}

int rsvHostLimit_(const RsvHostData* data) {
    return data->maxJobs == RSV_NO_LIMIT ? data->numCpus : data->maxJobs;
}

int rsvPerUserLimit_(void) {
    int limit = g_hooks.rsvPerUser != nullptr ? g_hooks.rsvPerUser() : 0;
    return limit >= 1 && limit <= 10000 ? limit : 100;
}

RsvTimeTbl* RsvTimeTbl_new(const char* entriesPath) {
    auto* table = static_cast<RsvTimeTbl*>(rsvAlloc_(1, sizeof(RsvTimeTbl), "RsvTimeTbl_new"));
    if (table == nullptr) {
        vyqerrno = 55;
        return nullptr;
    }
    table->nameTbl = static_cast<hTable*>(calloc(1, sizeof(hTable)));
    table->plannerLists = static_cast<hTable*>(calloc(1, sizeof(hTable)));
    if (table->nameTbl == nullptr || table->plannerLists == nullptr) {
        free(table->nameTbl);
        free(table->plannerLists);
        free(table);
        vyqerrno = 55;
        return nullptr;
    }
    h_initTab(table->nameTbl, 37);
    h_initTab(table->plannerLists, 37);
    if (entriesPath != nullptr) {
        table->entriesPath = strdup(entriesPath);
        const char* dot = strrchr(entriesPath, '.');
        if (dot != nullptr) {
            size_t keep = static_cast<size_t>(dot - entriesPath) + 1;
            table->idsPath = static_cast<char*>(malloc(keep + 4));
            if (table->idsPath != nullptr) {
                memcpy(table->idsPath, entriesPath, keep);
                memcpy(table->idsPath + keep, "ids", 4);
            }
        } else {
            table->idsPath = strdup("");
        }
    } else {
        table->entriesPath = strdup("");
        table->idsPath = strdup("");
    }
    if (table->entriesPath == nullptr || table->idsPath == nullptr) {
        RsvTimeTbl_free(table);
        vyqerrno = 55;
        return nullptr;
    }
    return table;
}

void RsvTimeTbl_free(RsvTimeTbl* table) {
    if (table == nullptr) {
        return;
    }
    if (table->plannerLists != nullptr) {
        h_freeTabWith_(table->plannerLists, [](void* value) {
            listDestroy(static_cast<vyList*>(value), [](vyListEntry* planner) {
                free(reinterpret_cast<ResPlanner*>(planner)->name);
                free(planner);
            });
        });
        free(table->plannerLists);
    }
    if (table->nameTbl != nullptr) {
        // Record copies made for trial changes share their texts with the
        // originals: the records alone go here.
        h_freeTabWith_(table->nameTbl, nullptr);
        free(table->nameTbl);
    }
    free(table->entriesPath);
    free(table->idsPath);
    free(table);
}

RsvEnt* RsvEnt_new(int options, const char* name, const char* timeWindow) {
    auto* entry = static_cast<RsvEnt*>(rsvAlloc_(1, sizeof(RsvEnt), "RsvEnt_new"));
    if (entry == nullptr) {
        vyqerrno = 55;
        return nullptr;
    }
    entry->version = strdup(RSV_ENTRY_VERSION);
    entry->rsvReqTime = time(nullptr);
    entry->options = options;
    entry->name = strdup(name != nullptr ? name : "");
    entry->timeWindow = strdup(timeWindow != nullptr ? timeWindow : "");
    entry->nextInstance = strdup("");
    entry->params.timeStamp = strdup("");
    if (entry->version == nullptr || entry->name == nullptr || entry->timeWindow == nullptr ||
        entry->nextInstance == nullptr || entry->params.timeStamp == nullptr) {
        RsvEnt_destroy(entry);
        free(entry);
        vyqerrno = 55;
        return nullptr;
    }
    entry->duration = RsvTimeWindow_duration_(entry->timeWindow);
    return entry;
}

void RsvAlloc_free(RsvAlloc** slot, int count) {
    if (slot == nullptr || *slot == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        free((*slot)[i].host);
    }
    free(*slot);
    *slot = nullptr;
}

void RsvEnt_destroy(RsvEnt* entry) {
    if (entry == nullptr) {
        return;
    }
    free(entry->version);
    free(entry->rsvId);
    free(entry->name);
    free(entry->timeWindow);
    RsvAlloc_free(&entry->alloc, entry->numReses);
    entry->numReses = 0;
    freeJobs(entry->jobs);
    entry->jobs = nullptr;
    entry->numJobs = 0;
    freeRsvAllocList(&entry->execCmd);
    if (entry->disabledDurations != nullptr) {
        listDestroy(entry->disabledDurations, nullptr);
    }
    free(entry->nextInstance);
    free(entry->description);
    free(entry->rsvUnit);
    for (int i = 0; i < entry->numUsers; ++i) {
        free(entry->users[i]);
    }
    free(entry->users);
    entry->numUsers = 0;
    freeParamList(&entry->params);
    free(entry->params.timeStamp);
    entry->version = entry->rsvId = entry->name = entry->timeWindow = nullptr;
    entry->nextInstance = entry->description = entry->rsvUnit = nullptr;
    entry->params.timeStamp = nullptr;
    entry->disabledDurations = nullptr;
    entry->users = nullptr;
}

RsvAlloc* RsvEnt_DupAllocVector(const RsvEnt* entry) {
    if (entry == nullptr || entry->numReses <= 0 || entry->alloc == nullptr) {
        return nullptr;
    }
    auto* copy = static_cast<RsvAlloc*>(
        rsvAlloc_(static_cast<size_t>(entry->numReses), sizeof(RsvAlloc), "RsvEnt_DupAllocVector"));
    if (copy == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < entry->numReses; ++i) {
        copy[i] = entry->alloc[i];
        copy[i].host = strdup(entry->alloc[i].host != nullptr ? entry->alloc[i].host : "");
        if (copy[i].host == nullptr) {
            RsvAlloc_free(&copy, i);
            return nullptr;
        }
    }
    return copy;
}

int RsvEnt_jobEquals(vyListEntry* job, void* key, int) {
    return reinterpret_cast<RsvJob*>(job)->jobId == *static_cast<int64_t*>(key);
}

void Rsv_markJob(int64_t jobId, int flag) {
    if (g_hooks.jobById == nullptr) {
        return;
    }
    RsvJobData* job = g_hooks.jobById(jobId);
    if (job != nullptr) {
        job->rsvFlags |= flag != 0 ? 0x2 : 0x1;
    }
}

int RsvDate_fromTime(time_t when, RsvDate* date) {
    if (date == nullptr) {
        vyqerrno = 52;
        return -1;
    }
    struct tm parts {};
    calLocaltime_(when, &parts);
    date->mday = parts.tm_mday;
    date->wday = parts.tm_wday;
    date->mon = parts.tm_mon;
    date->year = parts.tm_year + 1900;
    return 0;
}

int rsvIsWholeHostUnit_(int options, const char* unit) {
    return (options & RsvOpt_System) == 0 && unit != nullptr && strcasecmp(unit, "host") == 0;
}

int RsvEnt_isWholeHost_(const RsvEnt* entry) {
    return rsvIsWholeHostUnit_(entry->options, entry->rsvUnit);
}

void RsvEnt_sortUsers_(RsvEnt* entry) {
    if (entry->numUsers > 1) {
        qsort(entry->users, static_cast<size_t>(entry->numUsers), sizeof(char*),
              [](const void* a, const void* b) {
                  return strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
              });
    }
}
