#include "batchlib/xdr/affinityData.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/hashTable.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/hostTopology.h"

namespace {

const char* typeLetter(int type) {
    switch (type) {
        case AFF_TYPE_O:
            return "o";
        case AFF_TYPE_N:
            return "n";
        case AFF_TYPE_S:
            return "s";
        case AFF_TYPE_C:
            return "c";
        case AFF_TYPE_T:
            return "t";
        default:
            return "";
    }
}

// The code of a letter, or -1; "o" only where it is allowed.
int letterType(char letter, bool allowO) {
    switch (letter) {
        case 'o':
            return allowO ? AFF_TYPE_O : -1;
        case 'n':
            return AFF_TYPE_N;
        case 's':
            return AFF_TYPE_S;
        case 'c':
            return AFF_TYPE_C;
        case 't':
            return AFF_TYPE_T;
        default:
            return -1;
    }
}

// Appends one zeroed element to a C array; null when memory runs out.
template <typename T>
T* grow(T*& array, int& count) {
    auto* grown = static_cast<T*>(realloc(array, (static_cast<size_t>(count) + 1) * sizeof(T)));
    if (grown == nullptr) {
        vy_syslog(3, "%s: %s() failed, %m.", "parseAffinityAllocField", "realloc");
        return nullptr;
    }
    array = grown;
    memset(&array[count], 0, sizeof(T));
    return &array[count++];
}

// Where the first delimiter of a part stands; npos, logged under the
// parser's name, for an empty part or one without it. The subtask's line
// ends without a full stop, the others with one.
size_t firstDelimiter(const char* fn, const std::string& text, char delimiter, bool fullStop) {
    if (text.empty()) {
        vy_syslog(3, "%s: input string is NULL or zero-length", fn);
        return std::string::npos;
    }
    size_t at = text.find(delimiter);
    if (at == std::string::npos) {
        vy_syslog(3, "%s: cannot find the delimiter '%c' in the string <%s>%s", fn, delimiter,
                  text.c_str(), fullStop ? "." : "");
    }
    return at;
}

bool parseSubtask(const std::string& text, affinityAlloc4SubtaskData& subtask) {
    static const char* const kFn = "parseAffinityAlloc4Subtask";
    size_t colon = firstDelimiter(kFn, text, ':', false);
    if (colon == std::string::npos) {
        return false;
    }
    std::string units = text.substr(0, colon);
    if (units.empty()) {
        vy_syslog(3, "%s: input string is NULL or zero-length", "parseAffinityAlloc4PUList");
        return false;
    }
    size_t at = 0;
    while (at <= units.size()) {
        size_t comma = units.find(',', at);
        std::string unitText =
            units.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        affinityAlloc4PU* unit = grow(subtask.pus, subtask.numPUs);
        if (unit == nullptr || parseAffinityAlloc4PU(unitText.c_str(), unit) != 0) {
            return false;
        }
        if (comma == std::string::npos) {
            break;
        }
        at = comma + 1;
    }
    auto letterAt = [&text](size_t i) { return i < text.size() ? text[i] : '\0'; };
    subtask.type = letterType(letterAt(colon + 1), false);
    if (subtask.type < 0) {
        vy_syslog(3,
                  "%s: incorrect processor unit type <%c>. Type must be one of 'n', 's', 'c' or "
                  "'t'",
                  kFn, letterAt(colon + 1));
        return false;
    }
    subtask.exclType = letterType(letterAt(colon + 3), true);
    if (subtask.exclType < 0) {
        vy_syslog(3,
                  "%s: incorrect exclusive processor unit type <%c>. Type must be one of 'n', "
                  "'s', 'c', 't' or 'o'",
                  kFn, letterAt(colon + 3));
        return false;
    }
    subtask.value = colon + 5 <= text.size() ? atoi(text.c_str() + colon + 5) : 0;
    return true;
}

bool parseTask(const std::string& text, affinityAlloc4TaskData& task) {
    static const char* const kFn = "parseAffinityAlloc4Task";
    size_t semi = firstDelimiter(kFn, text, ';', true);
    if (semi == std::string::npos) {
        return false;
    }
    task.taskId = atoi(text.substr(0, semi).c_str());
    size_t at = semi + 1;
    size_t end;
    while ((end = text.find(';', at)) != std::string::npos) {
        affinityAlloc4SubtaskData* subtask = grow(task.subtasks, task.numSubtasks);
        if (subtask == nullptr || !parseSubtask(text.substr(at, end - at), *subtask)) {
            return false;
        }
        at = end + 1;
    }
    if (task.numSubtasks == 0) {
        vy_syslog(3, "%s: cannot find subtask information in the string <%s>.", kFn, text.c_str());
        return false;
    }
    return true;
}

bool parseHost(const std::string& text, affinityAlloc4HostData& host) {
    static const char* const kFn = "parseAffinityAlloc4Host";
    size_t semi = firstDelimiter(kFn, text, ';', true);
    if (semi == std::string::npos) {
        return false;
    }
    host.value = strtof(text.substr(0, semi).c_str(), nullptr);
    size_t open = text.find('(', semi + 1);
    if (open == std::string::npos) {
        vy_syslog(3, "%s: cannot find the delimiter '(' in the string <%s>.", kFn, text.c_str());
        return false;
    }
    host.hostName = strdup(text.substr(semi + 1, open - semi - 1).c_str());
    if (host.hostName == nullptr) {
        vy_syslog(3, "%s: %s() failed, %m.", kFn, "strdup");
        return false;
    }
    while (open != std::string::npos) {
        size_t close = text.find(')', open + 1);
        if (close == std::string::npos) {
            vy_syslog(3, "%s: cannot find the matching delimiter ')' in the string <%s>.", kFn,
                      text.c_str() + open);
            return false;
        }
        affinityAlloc4TaskData* task = grow(host.tasks, host.numTasks);
        if (task == nullptr || !parseTask(text.substr(open + 1, close - open - 1), *task)) {
            return false;
        }
        open = text.find('(', close + 1);
    }
    return true;
}

affinityResReqData* parseResReq(const std::string& text) {
    static const char* const kFn = "parseAffinityAlloc4Resreq";
    char first = text.empty() ? '\0' : text[0];
    int type = letterType(first, true);
    if (type < 0) {
        vy_syslog(3,
                  "%s: the first character <%c> in the string <%s> must be one of 'n', 's', 'c' "
                  "or 't'.",
                  kFn, first, text.c_str());
        return nullptr;
    }
    size_t semi = text.size() > 2 ? text.find(';', 2) : std::string::npos;
    if (semi == std::string::npos) {
        vy_syslog(3, "%s: cannot find the delimiter ';' in the string <%s>.", kFn, text.c_str());
        return nullptr;
    }
    if (semi + 1 >= text.size() || text[semi + 1] != '[') {
        vy_syslog(3, "%s: cannot find the delimiter '[' in the string <%s>.", kFn, text.c_str());
        return nullptr;
    }
    auto* resReq = static_cast<affinityResReqData*>(calloc(1, sizeof(affinityResReqData)));
    if (resReq == nullptr) {
        vy_syslog(3, "%s: %s() failed, %m.", kFn, "calloc");
        return nullptr;
    }
    resReq->type = type;
    resReq->value = atoi(text.substr(2, semi - 2).c_str());
    size_t open = semi + 1;
    while (open != std::string::npos) {
        size_t close = text.find(']', open + 1);
        if (close == std::string::npos) {
            vy_syslog(3, "%s: cannot find the matching delimiter ']' in the string <%s>.", kFn,
                      text.c_str() + open);
            freeAffinityResReqData(resReq);
            return nullptr;
        }
        affinityAlloc4HostData* host = grow(resReq->hosts, resReq->numHosts);
        if (host == nullptr || !parseHost(text.substr(open + 1, close - open - 1), *host)) {
            freeAffinityResReqData(resReq);
            return nullptr;
        }
        open = text.find('[', close + 1);
    }
    return resReq;
}

// A growing text for the printer.
struct TextOut {
    std::string text;
    template <typename... Args>
    void add(const char* format, Args... args) {
        char piece[64];
        snprintf(piece, sizeof piece, format, args...);
        text += piece;
    }
};

}  // namespace

struct affinityJobData* parseAffinityAllocField(const char* text) {
    static const char* const kFn = "parseAffinityAllocField";
    if (text == nullptr || *text == '\0') {
        vy_syslog(3, "%s: input string is NULL or zero-length", kFn);
        return nullptr;
    }
    std::string all(text);
    size_t open = all.find('{');
    if (open == std::string::npos) {
        vy_syslog(3, "%s: cannot find '{' in the affinity allocation string <%s>.", kFn, text);
        return nullptr;
    }
    auto* job = static_cast<affinityJobData*>(calloc(1, sizeof(affinityJobData)));
    if (job == nullptr) {
        vy_syslog(3, "%s: %s() failed, %m.", kFn, "calloc");
        return nullptr;
    }
    for (; open != std::string::npos; open = all.find('{', open + 1)) {
        size_t close = all.find('}', open + 1);
        if (close == std::string::npos) {
            vy_syslog(3, "%s: cannot find the matching '}' in the affinity allocation string <%s>.",
                      kFn, all.c_str() + open);
            freeAffinityJobData(job);
            free(job);
            return nullptr;
        }
        affinityResReqData** entry = grow(job->resReqs, job->numResReqs);
        if (entry == nullptr) {
            freeAffinityJobData(job);
            free(job);
            return nullptr;
        }
        if (close > open + 1) {
            *entry = parseResReq(all.substr(open + 1, close - open - 1));
            if (*entry == nullptr) {
                vy_syslog(3,
                          "%s: parsing failed for the substring <%s> in the affinity allocation.",
                          kFn, all.c_str() + open);
                freeAffinityJobData(job);
                free(job);
                return nullptr;
            }
        }
        open = close;
    }
    return job;
}

char* convertAffinityAlloc2Str(const struct affinityJobData* data) {
    if (data == nullptr) {
        return nullptr;
    }
    TextOut out;
    for (int r = 0; r < data->numResReqs; ++r) {
        const affinityResReqData* resReq = data->resReqs != nullptr ? data->resReqs[r] : nullptr;
        if (resReq == nullptr) {
            out.text += "{}";
            continue;
        }
        out.add("{%s", typeLetter(resReq->type));
        out.add(";%d;", resReq->value);
        for (int h = 0; h < resReq->numHosts && resReq->hosts != nullptr; ++h) {
            const affinityAlloc4HostData& host = resReq->hosts[h];
            out.add("[%.2f", static_cast<double>(host.value));
            out.text += ";";
            out.text += host.hostName != nullptr ? host.hostName : "";
            for (int t = 0; t < host.numTasks && host.tasks != nullptr; ++t) {
                const affinityAlloc4TaskData& task = host.tasks[t];
                out.add("(%d;", task.taskId);
                for (int s = 0; s < task.numSubtasks && task.subtasks != nullptr; ++s) {
                    const affinityAlloc4SubtaskData& subtask = task.subtasks[s];
                    for (int u = 0; u < subtask.numPUs && subtask.pus != nullptr; ++u) {
                        if (u > 0) {
                            out.text += ",";
                        }
                        for (int i = 0; i < subtask.pus[u].numIds; ++i) {
                            out.add("/%d", static_cast<int>(subtask.pus[u].ids[i]));
                        }
                    }
                    out.text += ":";
                    out.add("%s:", typeLetter(subtask.type));
                    out.add("%s", typeLetter(subtask.exclType));
                    out.add(":%d;", subtask.value);
                }
                out.text += ")";
            }
            out.text += "]";
        }
        out.text += "}";
    }
    char* text = strdup(out.text.c_str());
    if (text == nullptr) {
        vy_syslog(3, "%s: %s() failed, %m.", "convertAffinityAlloc2Str", "calloc");
    }
    return text;
}

struct affinityJobData* dupAffinityJobData(const struct affinityJobData* data) {
    if (data == nullptr || data->numResReqs <= 0 || data->resReqs == nullptr) {
        return nullptr;
    }
    auto* copy = static_cast<affinityJobData*>(calloc(1, sizeof(affinityJobData)));
    if (copy != nullptr) {
        copy->resReqs = static_cast<affinityResReqData**>(
            calloc(data->numResReqs, sizeof(affinityResReqData*)));
    }
    if (copy == nullptr || copy->resReqs == nullptr) {
        vy_syslog(3, "%s: %s() failed, %m.", "dupAffinityJobData", "calloc");
        free(copy);
        return nullptr;
    }
    copy->numResReqs = data->numResReqs;
    for (int r = 0; r < data->numResReqs; ++r) {
        if (data->resReqs[r] == nullptr) {
            continue;
        }
        copy->resReqs[r] = dupAffinityResReqData(data->resReqs[r]);
        if (copy->resReqs[r] == nullptr) {
            freeAffinityJobData(copy);
            free(copy);
            return nullptr;
        }
    }
    return copy;
}

void freeAffinityJobData(struct affinityJobData* data) {
    if (data == nullptr) {
        return;
    }
    if (data->resReqs != nullptr) {
        for (int r = 0; r < data->numResReqs; ++r) {
            freeAffinityResReqData(data->resReqs[r]);
        }
        free(data->resReqs);
    }
    data->resReqs = nullptr;
}

int parseAffinityAlloc4PU(const char* text, struct affinityAlloc4PU* unit) {
    if (unit == nullptr) {
        return -1;
    }
    // The first character is the unit's own lead-in, whatever it is; the
    // rest is ids, each ended by "/" or the text's end, none of them empty.
    size_t length = text != nullptr ? strlen(text) : 0;
    size_t at = 1;
    while (at <= length) {
        const char* slash = strchr(text + at, '/');
        size_t end = slash != nullptr ? static_cast<size_t>(slash - text) : length;
        uint16_t* id = end > at ? grow(unit->ids, unit->numIds) : nullptr;
        if (id == nullptr) {
            break;
        }
        *id = static_cast<uint16_t>(strtol(std::string(text + at, end - at).c_str(), nullptr, 10));
        if (slash == nullptr) {
            return 0;
        }
        at = end + 1;
    }
    free(unit->ids);
    unit->ids = nullptr;
    unit->numIds = 0;
    return -1;
}

namespace {

// Releases each item of an array, then the array.
template <typename Item, typename Release>
void freeItems(Item* items, int count, Release release) {
    if (items == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        release(&items[i]);
    }
    free(items);
}

}  // namespace

void freeAffinitySubtaskData(struct affinityAlloc4SubtaskData* subtask) {
    if (subtask == nullptr) {
        return;
    }
    freeItems(subtask->pus, subtask->numPUs, [](auto* pu) { free(pu->ids); });
    subtask->pus = nullptr;
    subtask->numPUs = 0;
}

void freeAffinityTaskData(struct affinityAlloc4TaskData* task) {
    if (task == nullptr) {
        return;
    }
    freeItems(task->subtasks, task->numSubtasks, freeAffinitySubtaskData);
    free(task->taskData);
    task->subtasks = nullptr;
    task->taskData = nullptr;
    task->numSubtasks = 0;
}

void freeAffinityHostData(struct affinityAlloc4HostData* host) {
    if (host == nullptr) {
        return;
    }
    freeItems(host->tasks, host->numTasks, freeAffinityTaskData);
    free(host->hostName);
    host->hostName = nullptr;
    host->tasks = nullptr;
    host->numTasks = 0;
    host->hostWord = 0;
}

void freeAffinityResReqData(struct affinityResReqData* resReq) {
    if (resReq == nullptr) {
        return;
    }
    freeItems(resReq->hosts, resReq->numHosts, freeAffinityHostData);
    free(resReq);
}

namespace {

bool copySubtasks(const affinityAlloc4TaskData& from, affinityAlloc4TaskData& to) {
    to.subtasks = static_cast<affinityAlloc4SubtaskData*>(
        calloc(static_cast<size_t>(from.numSubtasks), sizeof(affinityAlloc4SubtaskData)));
    if (to.subtasks == nullptr) {
        return false;
    }
    for (int s = 0; s < from.numSubtasks; ++s) {
        const affinityAlloc4SubtaskData& src = from.subtasks[s];
        affinityAlloc4SubtaskData& dst = to.subtasks[s];
        ++to.numSubtasks;
        dst.type = src.type;
        dst.exclType = src.exclType;
        dst.value = src.value;
        if (src.numPUs <= 0 || src.pus == nullptr) {
            continue;
        }
        dst.pus = static_cast<affinityAlloc4PU*>(
            calloc(static_cast<size_t>(src.numPUs), sizeof(affinityAlloc4PU)));
        if (dst.pus == nullptr) {
            return false;
        }
        for (int u = 0; u < src.numPUs; ++u) {
            ++dst.numPUs;
            if (src.pus[u].numIds <= 0 || src.pus[u].ids == nullptr) {
                continue;
            }
            size_t bytes = static_cast<size_t>(src.pus[u].numIds) * sizeof(uint16_t);
            dst.pus[u].ids = static_cast<uint16_t*>(malloc(bytes));
            if (dst.pus[u].ids == nullptr) {
                return false;
            }
            dst.pus[u].numIds = src.pus[u].numIds;
            memcpy(dst.pus[u].ids, src.pus[u].ids, bytes);
        }
    }
    return true;
}

}  // namespace

struct affinityAlloc4TaskData* dupAffinityTaskData(int count,
                                                   const struct affinityAlloc4TaskData* tasks) {
    if (count <= 0 || tasks == nullptr) {
        return nullptr;
    }
    auto* copy = static_cast<affinityAlloc4TaskData*>(
        calloc(static_cast<size_t>(count), sizeof(affinityAlloc4TaskData)));
    bool ok = copy != nullptr;
    for (int t = 0; ok && t < count; ++t) {
        copy[t].taskId = tasks[t].taskId;
        copy[t].taskValue = tasks[t].taskValue;
        if (tasks[t].numSubtasks > 0 && tasks[t].subtasks != nullptr) {
            ok = copySubtasks(tasks[t], copy[t]);
        }
    }
    if (!ok) {
        vy_syslog(3, "%s: %s() failed, %m.", "dupAffinityTaskData", "calloc");
        for (int t = 0; copy != nullptr && t < count; ++t) {
            freeAffinityTaskData(&copy[t]);
        }
        free(copy);
        return nullptr;
    }
    return copy;
}

struct affinityResReqData* dupAffinityResReqData(const struct affinityResReqData* src) {
    if (src == nullptr) {
        return nullptr;
    }
    auto* dst = static_cast<affinityResReqData*>(calloc(1, sizeof(affinityResReqData)));
    if (dst == nullptr) {
        vy_syslog(3, "%s: %s() failed, %m.", "dupAffinityResReqData", "calloc");
        return nullptr;
    }
    dst->type = src->type;
    dst->value = src->value;
    if (src->numHosts <= 0 || src->hosts == nullptr) {
        return dst;
    }
    dst->hosts = static_cast<affinityAlloc4HostData*>(
        calloc(static_cast<size_t>(src->numHosts), sizeof(affinityAlloc4HostData)));
    bool ok = dst->hosts != nullptr;
    for (int h = 0; ok && h < src->numHosts; ++h) {
        const affinityAlloc4HostData& from = src->hosts[h];
        affinityAlloc4HostData& to = dst->hosts[h];
        // A host without tasks cannot be copied, which fails its requirement;
        // the copy's host count covers only the hosts begun, so its free
        // sees no more.
        to.tasks = dupAffinityTaskData(from.numTasks, from.tasks);
        if (to.tasks == nullptr) {
            ok = false;
            break;
        }
        ++dst->numHosts;
        to.numTasks = from.numTasks;
        to.hostName = strdup(from.hostName != nullptr ? from.hostName : "");
        to.hostWord = from.hostWord;
        to.value = from.value;
        ok = to.hostName != nullptr;
    }
    if (!ok) {
        vy_syslog(3, "%s: %s() failed, %m.", "dupAffinityResReqData", "calloc");
        freeAffinityResReqData(dst);
        return nullptr;
    }
    return dst;
}

int cpAffinityJobData(struct affinityJobData* dst, const struct affinityJobData* src) {
    if (dst == nullptr) {
        return -1;
    }
    // What dst held stays its owner's: the copy starts from an empty record.
    dst->numResReqs = 0;
    dst->resReqs = nullptr;
    if (src == nullptr || src->numResReqs <= 0 || src->resReqs == nullptr) {
        return 0;
    }
    struct affinityJobData* copy = dupAffinityJobData(src);
    if (copy == nullptr) {
        return -1;
    }
    *dst = *copy;
    free(copy);
    return 0;
}

namespace {

// The units of every subtask of the task, each as its "/"-prefixed ids,
// joined by ",".
char* unitText(const affinityAlloc4TaskData& task) {
    std::string text;
    for (int s = 0; task.subtasks != nullptr && s < task.numSubtasks; ++s) {
        const affinityAlloc4SubtaskData& subtask = task.subtasks[s];
        for (int u = 0; subtask.pus != nullptr && u < subtask.numPUs; ++u) {
            if (!text.empty()) {
                text += ',';
            }
            for (int i = 0; subtask.pus[u].ids != nullptr && i < subtask.pus[u].numIds; ++i) {
                text += '/';
                text += std::to_string(subtask.pus[u].ids[i]);
            }
        }
    }
    return strdup(text.c_str());
}

void freeHostAffinityInfo(hostAffinityInfo& entry) {
    for (int t = 0; entry.tasks != nullptr && t < entry.numTasks; ++t) {
        free(entry.tasks[t].puText);
    }
    free(entry.tasks);
    free(entry.hostName);
    entry.tasks = nullptr;
    entry.hostName = nullptr;
    entry.numTasks = 0;
}

bool fillHostAffinityInfo(hostAffinityInfo& entry, const affinityResReqData& resReq,
                          const affinityAlloc4HostData& host) {
    entry.hostName = strdup(host.hostName != nullptr ? host.hostName : "");
    entry.value = host.value;
    if (entry.hostName == nullptr) {
        return false;
    }
    if (host.numTasks <= 0 || host.tasks == nullptr) {
        return true;
    }
    entry.tasks = static_cast<taskAffinityInfo*>(
        calloc(static_cast<size_t>(host.numTasks), sizeof(taskAffinityInfo)));
    if (entry.tasks == nullptr) {
        return false;
    }
    for (int t = 0; t < host.numTasks; ++t) {
        const affinityAlloc4TaskData& task = host.tasks[t];
        taskAffinityInfo& info = entry.tasks[t];
        ++entry.numTasks;
        bool hasSubtask = task.numSubtasks > 0 && task.subtasks != nullptr;
        info.puType = hasSubtask ? task.subtasks[0].type : 0;
        info.exclType = hasSubtask ? task.subtasks[0].exclType : 0;
        info.resReqValue = resReq.value;
        info.taskId = task.taskId;
        info.resReqType = resReq.type;
        info.puText = unitText(task);
        if (info.puText == nullptr) {
            return false;
        }
    }
    return true;
}

}  // namespace

void addHostAffinityList(struct hostAffinityList* list, const struct affinityJobData* data) {
    if (list == nullptr || data == nullptr || data->resReqs == nullptr) {
        return;
    }
    for (int r = 0; r < data->numResReqs; ++r) {
        const affinityResReqData* resReq = data->resReqs[r];
        for (int h = 0; resReq != nullptr && resReq->hosts != nullptr && h < resReq->numHosts;
             ++h) {
            hostAffinityInfo* entry = grow(list->hosts, list->numHosts);
            if (entry == nullptr || !fillHostAffinityInfo(*entry, *resReq, resReq->hosts[h])) {
                // What is filled so far stays; a half-filled entry still
                // holds only what its own free releases.
                return;
            }
        }
    }
}

void freeHostAffinityList(struct hostAffinityList* list) {
    if (list == nullptr) {
        return;
    }
    for (int i = 0; list->hosts != nullptr && i < list->numHosts; ++i) {
        freeHostAffinityInfo(list->hosts[i]);
    }
    free(list->hosts);
    list->hosts = nullptr;
    list->numHosts = 0;
}

void removeHostAffinityList(struct hostAffinityList* list, const struct affinityJobData* data) {
    if (list == nullptr || data == nullptr || list->numHosts <= 0 || list->hosts == nullptr) {
        return;
    }
    hTable names;
    h_initTab(&names, 500);
    for (int r = 0; data->resReqs != nullptr && r < data->numResReqs; ++r) {
        const affinityResReqData* resReq = data->resReqs[r];
        for (int h = 0; resReq != nullptr && resReq->hosts != nullptr && h < resReq->numHosts;
             ++h) {
            if (resReq->hosts[h].hostName != nullptr) {
                h_addEnt_(&names, resReq->hosts[h].hostName, nullptr);
            }
        }
    }
    bool allGone = true;
    for (int i = 0; i < list->numHosts; ++i) {
        hostAffinityInfo& entry = list->hosts[i];
        if (entry.hostName != nullptr && h_getEnt_(&names, entry.hostName) != nullptr) {
            freeHostAffinityInfo(entry);
        }
        allGone = allGone && entry.hostName == nullptr;
    }
    h_freeTabWith_(&names, H_KEEP_VALUES);
    if (allGone) {
        free(list->hosts);
        list->hosts = nullptr;
        list->numHosts = 0;
    }
}

int getHostTopoIntAttr(struct xtreeNode* node, int key) {
    if (node == nullptr || node->kind != XTREE_HOST) {
        return 0;
    }
    xattr* attr = xtreeFindAttr_(node, key);
    return attr != nullptr && attr->value.type == XVALUE_INT ? attr->value.data.i : 0;
}

void setHostTopoIntAttr(struct xtreeNode* node, int key, int value) {
    if (node == nullptr || node->kind != XTREE_HOST) {
        return;
    }
    // Set through the tree so that an attribute of another type gives up
    // what its old value held.
    (void)xtreeSetAttr_(node, key, XVALUE_INT, value);
}
