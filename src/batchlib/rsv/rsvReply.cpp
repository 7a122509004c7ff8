#include "batchlib/rsv/rsvReply.h"

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "batchlib/base/hashTable.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/comm/containers.h"
#include "batchlib/events/chkpntMig.h"
#include "batchlib/rsv/rsvWindow.h"
#include "batchlib/rsv/rsvInfo.h"

namespace {

const char* const kLost = "lost_and_found";

char* copyOrNull(const char* text) {
    return text != nullptr ? strdup(text) : nullptr;
}

std::string joinUsers(const RsvEnt* entry, const char* separator) {
    std::string out;
    for (int i = 0; i < entry->numUsers; ++i) {
        out += (i > 0 ? separator : "");
        out += entry->users[i];
    }
    return out;
}

// A "queues" value whose unknown queues become "lost_and_found", each name
// once; unchanged when every queue is known.
void checkQueues(paramList* params) {
    RsvPlannerHooks* hooks = RsvPlanner_getHooks();
    if (params == nullptr || hooks->queueExists == nullptr) {
        return;
    }
    for (int i = 0; i < params->numParams; ++i) {
        paramEntry& p = params->params[i];
        if (p.key == nullptr || strcmp(p.key, "queues") != 0 || p.value == nullptr) {
            continue;
        }
        std::vector<std::string> names;
        bool replaced = false;
        const char* s = p.value;
        while (*s != '\0') {
            while (*s == ' ' || *s == '\t') {
                ++s;
            }
            const char* start = s;
            while (*s != '\0' && *s != ' ' && *s != '\t') {
                ++s;
            }
            if (s == start) {
                continue;
            }
            std::string name(start, static_cast<size_t>(s - start));
            if (!hooks->queueExists(name.c_str())) {
                name = kLost;
                replaced = true;
            }
            bool seen = false;
            for (const std::string& n : names) {
                seen = seen || n == name;
            }
            if (!seen) {
                names.push_back(name);
            }
        }
        if (replaced) {
            std::string value;
            for (const std::string& n : names) {
                value += n + " ";
            }
            char* text = strdup(value.c_str());
            if (text != nullptr) {
                free(p.value);
                p.value = text;
            }
        }
        return;
    }
}

bool fillEntry(rsvInfoEnt* out, const char* key, RsvEnt* entry) {
    RsvEnt_sortUsers_(entry);
    bool remote = strchr(key, '@') != nullptr;
    out->options = entry->options;
    out->text1 = strdup(key);
    out->text2 = entry->numUsers > 0 ? strdup(joinUsers(entry, ":").c_str())
                                     : strdup(entry->name != nullptr ? entry->name : "");
    out->text3 = strdup(entry->timeWindow != nullptr ? entry->timeWindow : "");
    if (out->text1 == nullptr || out->text2 == nullptr || out->text3 == nullptr) {
        return false;
    }
    std::vector<RsvHostData*> data(static_cast<size_t>(entry->numReses), nullptr);
    out->hosts = static_cast<hostRsvInfoEnt*>(calloc(
        static_cast<size_t>(entry->numReses > 0 ? entry->numReses : 1), sizeof(hostRsvInfoEnt)));
    if (out->hosts == nullptr) {
        return false;
    }
    out->numHosts = entry->numReses;
    for (int i = 0; i < entry->numReses; ++i) {
        const RsvAlloc& a = entry->alloc[i];
        hostRsvInfoEnt& h = out->hosts[i];
        RsvHostData* d = rsvHostData_(a.host);
        data[static_cast<size_t>(i)] = d;
        h.host = strdup(d != nullptr || remote ? a.host : kLost);
        h.hostNumber1 = d != nullptr ? d->numCpus : 0;
        h.hostNumber2 = d != nullptr ? d->maxJobs : 0;
        h.reserved = a.count;
        h.used = a.runSlots + a.suspSlots;
        if (h.host == nullptr) {
            return false;
        }
    }
    int numJobs = remote || entry->jobs == nullptr ? 0 : entry->numJobs;
    if (entry->jobs != nullptr && numJobs > entry->jobs->numEnts) {
        numJobs = entry->jobs->numEnts;
    }
    if (numJobs > 0) {
        out->jobIds = static_cast<int64_t*>(calloc(static_cast<size_t>(numJobs), sizeof(int64_t)));
        out->jobInts = static_cast<int*>(calloc(static_cast<size_t>(numJobs), sizeof(int)));
        if (out->jobIds == nullptr || out->jobInts == nullptr) {
            return false;
        }
        RsvPlannerHooks* hooks = RsvPlanner_getHooks();
        vyListEntry* e = entry->jobs->forw;
        for (int j = 0; j < numJobs; ++j, e = e->forw) {
            int64_t id = reinterpret_cast<RsvJob*>(e)->jobId;
            out->jobIds[j] = id;
            RsvJobData* job = hooks->jobById != nullptr ? hooks->jobById(id) : nullptr;
            if (job == nullptr) {
                continue;
            }
            out->jobInts[j] = job->status;
            if ((job->status & RSV_JOB_HOLDS_HOSTS) == 0) {
                continue;
            }
            for (int k = 0; k < job->numExecHosts; ++k) {
                for (size_t i = 0; i < data.size(); ++i) {
                    if (data[i] != nullptr && job->execHosts[k] == data[i]) {
                        ++out->hosts[i].further;
                    }
                }
            }
        }
    }
    out->numJobs = numJobs;
    out->text4 = copyOrNull(entry->description);
    vyList* disabled = entry->disabledDurations;
    if (disabled != nullptr && disabled->numEnts > 0) {
        out->names =
            static_cast<char**>(calloc(static_cast<size_t>(disabled->numEnts) + 1, sizeof(char*)));
        if (out->names == nullptr) {
            return false;
        }
        int n = 0;
        for (vyListEntry* e = disabled->forw; e != reinterpret_cast<vyListEntry*>(disabled);
             e = e->forw) {
            auto* d = reinterpret_cast<RsvDisabledDuration*>(e);
            if (RsvDisabledDuration_toText(&d->start, &d->end, &out->names[n]) != 0) {
                return false;
            }
            ++n;
        }
    }
    out->number = entry->state;
    out->text5 = copyOrNull(entry->nextInstance);
    out->text6 = strdup(entry->creator);
    out->rsvUnit = strdup((entry->options & RsvOpt_System) ? ""
                          : RsvEnt_isWholeHost_(entry)     ? "Host"
                                                           : "Slot");
    out->PKVPs = static_cast<paramList*>(calloc(1, sizeof(paramList)));
    if (out->text6 == nullptr || out->rsvUnit == nullptr || out->PKVPs == nullptr ||
        copyParamList(out->PKVPs, &entry->params) == 0) {
        return false;
    }
    checkQueues(out->PKVPs);
    return true;
}

void releaseFinish(eventAdrsvFinishRec* record) {
    for (int i = 0; record->alloc != nullptr && i < record->numReses; ++i) {
        free(record->alloc[i].resName);
    }
    char* texts[] = {record->rsvId,   record->name,    record->timeWindow,
                     record->creator, record->rsvUnit, record->users};
    for (char* text : texts) {
        free(text);
    }
    free(record->alloc);
    *record = eventAdrsvFinishRec{};
}

}  // namespace

void RsvInfoEnt_destroy(rsvInfoEnt* entry) {
    if (entry == nullptr) {
        if (logclass & (LC_RESOURCE | LC_TRACE)) {
            vy_syslog(LOG_DEBUG, "%s: input parameters are NULL", "RsvInfoEnt_destroy");
        }
        return;
    }
    char** texts[] = {&entry->text1, &entry->text2, &entry->text3,  &entry->text4,
                      &entry->text5, &entry->text6, &entry->rsvUnit};
    for (char** text : texts) {
        free(*text);
        *text = nullptr;
    }
    for (int i = 0; entry->hosts != nullptr && i < entry->numHosts; ++i) {
        free(entry->hosts[i].host);
    }
    free(entry->hosts);
    entry->hosts = nullptr;
    entry->numHosts = 0;
    for (int i = 0; entry->names != nullptr && entry->names[i] != nullptr; ++i) {
        free(entry->names[i]);
    }
    free(entry->names);
    entry->names = nullptr;
    if (entry->PKVPs != nullptr) {
        freeParamList(entry->PKVPs);
        free(entry->PKVPs);
        entry->PKVPs = nullptr;
    }
}

void RsvInfoReply_free(rsvInfoReply* reply) {
    if (reply == nullptr) {
        return;
    }
    for (int i = 0; reply->rsvs != nullptr && i < reply->numRsvs; ++i) {
        RsvInfoEnt_destroy(&reply->rsvs[i]);
        free(reply->rsvs[i].jobIds);
        free(reply->rsvs[i].jobInts);
    }
    free(reply->rsvs);
    reply->rsvs = nullptr;
    reply->numRsvs = 0;
}

int RsvTimeTbl_ToRsvInfoReply(RsvTimeTbl* table, rsvInfoReply* reply) {
    static const char* const kName = "RsvTimeTbl_ToRsvInfoReply";
    if (table == nullptr || reply == nullptr) {
        return 52;
    }
    int count = table->nameTbl->numEnts;
    reply->numRsvs = 0;
    reply->rsvs = static_cast<rsvInfoEnt*>(
        rsvAlloc_(static_cast<size_t>(count > 0 ? count : 1), sizeof(rsvInfoEnt), kName));
    if (reply->rsvs == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", kName, "calloc");
        return 55;
    }
    hWalk walk{};
    for (hEnt* h = h_walkFirst_(table->nameTbl, &walk); h != nullptr; h = h_walkNext_(&walk)) {
        rsvInfoEnt* out = &reply->rsvs[reply->numRsvs++];
        if (!fillEntry(out, h->keyname, static_cast<RsvEnt*>(h->hData))) {
            vy_syslog(LOG_ERR, "%s: %s() failed.", kName, "calloc");
            RsvInfoReply_free(reply);
            return 55;
        }
    }
    return 0;
}

int fillRsvFinishLog(eventAdrsvFinishRec* record, RsvTimeTbl* table, const char* rsvId) {
    RsvEnt* entry = nullptr;
    if (record == nullptr || table == nullptr || rsvId == nullptr) {
        return -1;
    }
    hEnt* h = h_getEnt_(table->nameTbl, rsvId);
    if (h == nullptr) {
        return -1;
    }
    entry = static_cast<RsvEnt*>(h->hData);
    RsvEnt_sortUsers_(entry);
    *record = eventAdrsvFinishRec{};
    record->numReses = entry->numReses;
    if (entry->numReses > 0) {
        record->alloc = static_cast<rsvAlloc*>(
            rsvAlloc_(static_cast<size_t>(entry->numReses), sizeof(rsvAlloc), "fillRsvFinishLog"));
        if (record->alloc == nullptr) {
            return -1;
        }
        for (int i = 0; i < entry->numReses; ++i) {
            record->alloc[i].resName = strdup(entry->alloc[i].host);
            record->alloc[i].count = entry->alloc[i].count;
        }
    }
    record->rsvReqTime = entry->rsvReqTime;
    record->options = entry->options;
    record->uid = entry->uid;
    record->rsvId = strdup(rsvId);
    record->name = strdup(entry->numUsers > 0 ? entry->users[0] : entry->name);
    record->timeWindow = strdup(entry->timeWindow != nullptr ? entry->timeWindow : "");
    record->duration = 0;
    if (entry->activeTime != 0) {
        time_t start = 0;
        time_t end = 0;
        if (RsvTimeWindow_getCurrentInstanceAtTime(entry->timeWindow, nullptr,
                                                   static_cast<time_t>(entry->activeTime), &start,
                                                   &end) == 0) {
            time_t now = time(nullptr);
            record->duration = (end < now ? end : now) - entry->activeTime;
        }
    }
    record->creator = strdup(entry->creator);
    record->rsvUnit = strdup(entry->rsvUnit != nullptr ? entry->rsvUnit : "");
    record->users = static_cast<char*>(
        rsvAlloc_(1, joinUsers(entry, " ").size() + 1, "RsvEnt_getUserNameAsString"));
    if (record->users != nullptr) {
        strcpy(record->users, joinUsers(entry, " ").c_str());
    }
    bool ok = record->rsvId != nullptr && record->name != nullptr &&
              record->timeWindow != nullptr && record->creator != nullptr &&
              record->rsvUnit != nullptr && record->users != nullptr;
    for (int i = 0; i < record->numReses; ++i) {
        ok = ok && record->alloc[i].resName != nullptr;
    }
    if (!ok) {
        releaseFinish(record);
        return -1;
    }
    return 0;
}
