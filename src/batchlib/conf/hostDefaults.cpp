// Host entries, their templates and the threshold and affinity columns.
#include "batchlib/conf/hostDefaults.h"

#include <strings.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/conf/userGroups.h"

// Keeps the host table together with the defaults hosts are built from, and turns threshold and
// AFFINITY column text into checked values. Entries own their strings and arrays on the C heap:
// initHostConf makes one empty, copyHostConf deep-copies it, and freeHostConf releases its
// contents but not the record. The default-host template, the slot tables and the type/model
// templates are static state in this file, and they all store their own copies of what callers
// pass in. Config mistakes are mostly logged and flagged in vyqerrno while a usable value is kept,
// so an error code alone does not mean that nothing was stored.
hostConfEnt** hostEntries = nullptr;
int numofhosts = 0;
char* hostNamePatterns = nullptr;

namespace {

// The unset markers sit at the end of the range that can never trigger the swap test in getThresh
// when only the sched side is given: for a growing index "3" gives 3 against 2147483648, for a
// shrinking one 3 against -2147483648.
constexpr float kUnsetUp = 2147483648.0f;
constexpr float kUnsetDown = -2147483648.0f;
constexpr int kMaxCpu = 65535;

hostConfEnt* hostTemplate = nullptr;
// The flag is kept apart from the value, so a limit explicitly set to INT_MAX still differs from
// no limit at all.
int defaultUserJobLimitSet = 0;
int defaultUserJobLimit = INT_MAX;
// Each entry's name is a strdup copy owned by the vector's element. The struct has no destructor,
// so a name must be freed before its element is erased or cleared.
std::vector<ptileEnt> typeSlots;
std::vector<ptileEnt> modelSlots;
std::vector<typeModelEnt> templates;

int lineOf(const int* lineNum) {
    return lineNum != nullptr ? *lineNum : 0;
}

// A float strictly between -2147483648 and 2147483648, the whole text.
bool parseThreshold(const std::string& text, float* value) {
    const char* start = text.c_str();
    char* end = nullptr;
    double number = strtod(start, &end);
    // Trailing text such as "5x" is refused, as are "inf" and "nan", which strtod would accept.
    // The bounds themselves are excluded because they are the unset markers.
    if (end == start || *end != '\0' || !std::isfinite(number) || number <= -2147483648.0 ||
        number >= 2147483648.0) {
        return false;
    }
    *value = static_cast<float>(number);
    return true;
}

// One side of a threshold column into its cell; false when the text was
// refused.
bool readThreshold(const std::string& text, const char* side, const char* indexName, int index,
                   bool decreasing, float* cell, const char* fileName, int* lineNum,
                   const char* section) {
    static const char fn[] = "getThresh";
    float value = 0;
    if (!parseThreshold(text, &value)) {
        vy_syslog(LOG_ERR,
                  "%s: File %s%s at line %d: Value <%s> of %s <%s> is not a float number between "
                  "%1.1f and %1.1f; ignored",
                  fn, fileName, section, lineOf(lineNum), text.c_str(), side, indexName,
                  -2147483648.0, 2147483648.0);
        // 98 is set here for a refused value, but also below for values that are only warned about
        // and still stored. The return value is what tells the two apart.
        vyqerrno = 98;
        *cell = decreasing ? kUnsetDown : kUnsetUp;
        return false;
    }
    // A negative number only earns a warning and is still stored.
    if (value < 0) {
        vy_syslog(
            LOG_WARNING,
            "%s: File %s%s at line %d: Warning: Value <%s> of %s <%s> is not a positive number", fn,
            fileName, section, lineOf(lineNum), text.c_str(), side, indexName);
        vyqerrno = 98;
    }
    // The load index at position 3 is held as a fraction, so anything above 1 is taken as a
    // percentage: 80 becomes 0.8. Each side is converted on its own, so "0.9/95" ends as 0.9 and
    // 0.95. The message is logged before the division and shows the number as given.
    if (index == 3 && value > 1) {
        // The sched side's message has always had a blank after the file name.
        vy_syslog(
            LOG_WARNING,
            strcmp(side, "loadSched") == 0
                ? "%s: File %s %s at line %d: For load index <%s>, %s <%2.2f> is greater than "
                  "1; assuming <%5.1f%%>"
                : "%s: File %s%s at line %d: For load index <%s>, %s <%2.2f> is greater than "
                  "1; assuming <%5.1f%%>",
            fn, fileName, section, lineOf(lineNum), indexName, side, value, value);
        vyqerrno = 98;
        value /= 100;
    }
    *cell = value;
    return true;
}

// Entries in the tables hold a null copies pointer, so the name is the only memory to release for
// each one.
void freeSlots(std::vector<ptileEnt>& table) {
    for (ptileEnt& entry : table) {
        free(entry.name);
    }
    table.clear();
}

// Compares with a tolerance because the markers -2 and -3 travel in float fields. A genuine value
// within 0.0001 of a marker is therefore treated as the marker.
bool nearly(float value, float marker) {
    return std::fabs(value - marker) < 0.0001f;
}

// Only logs; the caller marks the column as failed and sets the error code.
void formatError(const char* fileName, const char* section, int* lineNum, const char* value) {
    vy_syslog(LOG_ERR,
              "File %s section %s at line %d: CPU_LIST format is incorrect in AFFINITY column "
              "<%s>. Ignored.",
              fileName, section, lineOf(lineNum), value);
}

}  // namespace

// Fills both arrays in two passes: first the unset marker for every index, then the columns that
// have text. Both arrays need room for the smaller of loadIndexCount and nRes. A null table still
// leaves them fully initialised.
void getThresh(const vyInfo* info, const keywordRow* table, float* loadSched, float* loadStop,
               const char* fileName, int* lineNum, const char* section) {
    if (info == nullptr || loadSched == nullptr || loadStop == nullptr) {
        return;
    }
    const char* file = fileName != nullptr ? fileName : "";
    const char* sect = section != nullptr ? section : "";
    for (int i = 0; i < info->loadIndexCount && i < info->nRes; ++i) {
        bool decreasing = info->resTable[i].orderType == RES_DECR;
        loadSched[i] = loadStop[i] = decreasing ? kUnsetDown : kUnsetUp;
    }
    for (int i = 0; table != nullptr && i < info->loadIndexCount && i < info->nRes; ++i) {
        // A null key ends the table early; the remaining indices keep their unset markers.
        if (table[i].key == nullptr) {
            break;
        }
        // An empty column is skipped, not treated as zero, and so stays unset.
        if (table[i].val == nullptr || table[i].val[0] == '\0') {
            continue;
        }
        const char* name = info->resTable[i].name;
        bool decreasing = info->resTable[i].orderType == RES_DECR;
        std::string value = table[i].val;
        // The part before the first slash is the sched value and the rest is the stop value.
        // "0.7/2" gives 0.7 and 2, while "0.7" leaves the stop side unset.
        size_t slash = value.find('/');
        std::string sched = value.substr(0, slash);
        std::string stop = slash == std::string::npos ? "" : value.substr(slash + 1);
        if (!sched.empty()) {
            readThreshold(sched, "loadSched", name, i, decreasing, &loadSched[i], file, lineNum,
                          sect);
        }
        if (!stop.empty()) {
            readThreshold(stop, "loadStop", name, i, decreasing, &loadStop[i], file, lineNum, sect);
        }
        // A growing index needs sched at or below stop, a shrinking one the reverse. "3/2" on a
        // growing index is stored as sched 2 and stop 3. The test runs after both sides are read,
        // so it compares values already scaled from percentages.
        bool swap = decreasing ? loadSched[i] < loadStop[i] : loadSched[i] > loadStop[i];
        if (swap) {
            vy_syslog(LOG_ERR,
                      decreasing
                          ? "%s: File %s%s at line %d: For load index <%s>, loadStop <%2.2f> "
                            "is higher than loadSched <%2.2f>; swapped"
                          : "%s: File %s%s at line %d: For load index <%s>, loadStop <%2.2f> "
                            "is lower than loadSched <%2.2f>; swapped",
                      "getThresh", file, sect, lineOf(lineNum), name, loadStop[i], loadSched[i]);
            vyqerrno = 98;
            float kept = loadSched[i];
            loadSched[i] = loadStop[i];
            loadStop[i] = kept;
        }
    }
}

// With deep other than 1 only the records and tables are freed, so whatever the records point to
// must still be owned elsewhere. The contents have to go before the record that holds their
// pointers.
void freeHostTables(int deep) {
    for (int i = 0; i < numofhosts; ++i) {
        if (deep == 1) {
            freeHostConf(hostEntries[i]);
        }
        free(hostEntries[i]);
    }
    free(hostEntries);
    hostEntries = nullptr;
    numofhosts = 0;
    // Partition records lie inside one array, unlike hosts and groups, which are allocated one by
    // one. Only their contents are released singly, and the array is freed once after the loop.
    for (int i = 0; i < numofHostPartitions; ++i) {
        if (deep == 1) {
            freePartitionRecord(&hostPartitions[i]);
        }
    }
    free(hostPartitions);
    hostPartitions = nullptr;
    numofHostPartitions = 0;
    for (int i = 0; i < numofhgroups; ++i) {
        if (deep == 1) {
            freeGroupRecord(hostgroups[i]);
        }
        free(hostgroups[i]);
        // The hostgroups array itself stays in place; just its used slots are freed and nulled.
        hostgroups[i] = nullptr;
    }
    numofhgroups = 0;
    if (hostGroupIndex != nullptr) {
        // Its records are gone: no look-up may answer one.
        h_freeTabWith_(hostGroupIndex, H_KEEP_VALUES);
        h_initTab(hostGroupIndex, 43);
    }
    if (hostNameIndex != nullptr) {
        // The names it learned were the old table's hosts: a host gone from
        // the file must not stay known.
        h_freeTabWith_(hostNameIndex, &free);
        h_initTab(hostNameIndex, 43);
    }
    free(hostNamePatterns);
    hostNamePatterns = nullptr;
}

// Overwrites every field without freeing anything, so it must not be used on an entry that still
// owns strings or arrays. INT_MAX and 2147483648.0 mean "not configured"; the remaining fields
// become zero or null.
void initHostConf(hostConfEnt* host) {
    if (host == nullptr) {
        return;
    }
    *host = hostConfEnt{};
    for (int* cell : {&host->userJobLimit, &host->maxJobs, &host->mig, &host->rexPriority,
                      &host->attr, &host->chkSig}) {
        *cell = INT_MAX;
    }
    host->cpuFactor = kUnsetUp;
    host->exitRate = kUnsetUp;
}

// The copy is built in a local record and assigned only once every allocation has succeeded, so a
// failure leaves the target as it was. On success the target's old pointers are overwritten, not
// freed; release or initialise it first.
int copyHostConf(hostConfEnt* target, const hostConfEnt* source) {
    if (target == nullptr || source == nullptr) {
        return -1;
    }
    // The plain struct copy brings over the numbers but also the source's pointers. They are
    // nulled before anything can fail, otherwise the cleanup below would free memory the source
    // still owns.
    hostConfEnt copy = *source;
    copy.host = nullptr;
    copy.windows = nullptr;
    copy.affinity = nullptr;
    copy.loadSched = nullptr;
    copy.loadStop = nullptr;
    bool ok = true;
    // After one failed allocation the later calls return null without trying, so a single check at
    // the end covers all five members. A null source member is not a failure.
    auto dup = [&ok](const char* text) -> char* {
        if (text == nullptr || !ok) {
            return nullptr;
        }
        char* made = strdup(text);
        ok = made != nullptr;
        return made;
    };
    // The length comes from the source's nIdx, so both arrays must hold at least that many floats.
    // With nIdx at zero or below the copy gets null arrays.
    auto dupArray = [&ok, &source](const float* values) -> float* {
        if (values == nullptr || source->nIdx <= 0 || !ok) {
            return nullptr;
        }
        auto* made = static_cast<float*>(malloc(sizeof(float) * source->nIdx));
        ok = made != nullptr;
        if (made != nullptr) {
            memcpy(made, values, sizeof(float) * source->nIdx);
        }
        return made;
    };
    copy.host = dup(source->host);
    copy.loadSched = dupArray(source->loadSched);
    copy.loadStop = dupArray(source->loadStop);
    copy.windows = dup(source->windows);
    copy.affinity = dup(source->affinity);
    if (!ok) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "copyHostInfo", "malloc");
        freeHostConf(&copy);
        vyqerrno = 55;
        return -1;
    }
    *target = copy;
    return 0;
}

void freeHostConf(hostConfEnt* host) {
    if (host == nullptr) {
        return;
    }
    free(host->host);
    free(host->loadSched);
    free(host->loadStop);
    free(host->windows);
    free(host->affinity);
    // Nulling the pointers makes a second call harmless. nIdx is left alone, so it can be positive
    // while the arrays are null.
    host->host = host->windows = host->affinity = nullptr;
    host->loadSched = host->loadStop = nullptr;
}

int assignHostDefaultValue(hostConfEnt* host, int save) {
    if (!save) {
        if (hostTemplate == nullptr) {
            return -1;
        }
        // Without an entry this is a plain query: 0 says a template exists, -1 that none does.
        if (host == nullptr) {
            return 0;
        }
        return copyHostConf(host, hostTemplate) == 0 ? 0 : -1;
    }
    // The old contents go first, while the record itself is kept and reused for the new template.
    if (hostTemplate != nullptr) {
        freeHostConf(hostTemplate);
    }
    if (host == nullptr) {
        free(hostTemplate);
        hostTemplate = nullptr;
        return 0;
    }
    if (hostTemplate == nullptr) {
        hostTemplate = static_cast<hostConfEnt*>(malloc(sizeof(hostConfEnt)));
        if (hostTemplate == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "addHost", "malloc",
                      static_cast<int>(sizeof(hostConfEnt)));
            vyqerrno = 55;
            return -1;
        }
    }
    // A fresh record is uninitialised memory and a reused one holds old numbers, so both are reset
    // before the copy.
    initHostConf(hostTemplate);
    if (copyHostConf(hostTemplate, host) != 0) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "assignHostDefaultValue", "copyHostInfo");
        // Freeing just the record is enough: the failed copy left the template as initialised,
        // with no strings or arrays of its own.
        free(hostTemplate);
        hostTemplate = nullptr;
        return -1;
    }
    return 0;
}

// One selector bit picks the table that the action works on, and without either bit nothing is
// done. Names are compared case-sensitively.
int handlePredefinedPtile(ptileEnt* record, int action, int flags) {
    static const char fn[] = "handlePredefinedPtile";
    if (!(flags & (PTILE_HOST_TYPE | PTILE_HOST_MODEL))) {
        return 0;
    }
    // When both bits are set the type table is chosen here; PTILE_CLEAR looks at each bit
    // separately and can empty both.
    bool model = (flags & PTILE_HOST_TYPE) == 0;
    std::vector<ptileEnt>& table = model ? modelSlots : typeSlots;
    size_t capacity = model ? VY_MAX_PTILE_MODELS : VY_MAX_PTILE_TYPES;
    // Slot counts from 1 to 2147483646 are accepted, and anything else is dropped without a
    // message. Existing names are not looked up, so PTILE_ADD with the same name twice leaves two
    // entries.
    auto add = [&]() {
        if (record == nullptr || record->name == nullptr || record->slots < 1 ||
            record->slots > 2147483646) {
            return;
        }
        if (table.size() >= capacity) {
            vy_syslog(LOG_ERR, "%s: the host %s table is full at %d entries; <%s> ignored", fn,
                      model ? "model" : "type", static_cast<int>(capacity), record->name);
            vyqerrno = 98;
            return;
        }
        char* name = strdup(record->name);
        if (name == nullptr) {
            vyqerrno = 55;
            return;
        }
        table.push_back(ptileEnt{name, record->slots, nullptr});
    };
    switch (action) {
        case PTILE_ADD:
            add();
            break;
        // The caller receives an array with as many elements as the return value says, and must
        // free each name and then the array. When 0 is returned, record->copies has not been
        // touched.
        case PTILE_COPY: {
            if (record == nullptr || table.empty()) {
                return 0;
            }
            auto* copies = static_cast<ptileEnt*>(calloc(table.size(), sizeof(ptileEnt)));
            if (copies == nullptr) {
                return 0;
            }
            for (size_t i = 0; i < table.size(); ++i) {
                copies[i].name = strdup(table[i].name);
                copies[i].slots = table[i].slots;
                if (copies[i].name == nullptr) {
                    // Only the names before index i were duplicated, so just those are released
                    // along with the array.
                    for (size_t k = 0; k < i; ++k) {
                        free(copies[k].name);
                    }
                    free(copies);
                    return 0;
                }
            }
            record->copies = copies;
            break;
        }
        case PTILE_CLEAR:
            if (flags & PTILE_HOST_TYPE) {
                freeSlots(typeSlots);
            }
            if (flags & PTILE_HOST_MODEL) {
                freeSlots(modelSlots);
            }
            break;
        // Changes the first entry of that name. A count outside the valid range removes it
        // instead: an update with 0 slots deletes the entry. An unknown name is added, where the
        // same range check makes an invalid count do nothing.
        case PTILE_UPDATE: {
            if (record == nullptr || record->name == nullptr) {
                break;
            }
            bool found = false;
            for (size_t i = 0; i < table.size() && !found; ++i) {
                if (strcmp(table[i].name, record->name) != 0) {
                    continue;
                }
                found = true;
                if (record->slots >= 1 && record->slots <= 2147483646) {
                    table[i].slots = record->slots;
                } else {
                    free(table[i].name);
                    table.erase(table.begin() + static_cast<long>(i));
                }
            }
            if (!found) {
                add();
            }
            break;
        }
        default:
            vy_syslog(LOG_DEBUG, "%s:Bad action(%d), ignored.", fn, action);
            return 0;
    }
    // This is the size after the action. An empty table also gives 0, so 0 by itself is not proof
    // of a failure.
    return static_cast<int>((flags & PTILE_HOST_MODEL) ? modelSlots.size() : typeSlots.size());
}

// What the result means depends on the action: TM_FIND gives a position, where 0 is a valid hit,
// TM_COUNT a size, and the others a status.
int predefinedThresholdTypeModel(typeModelEnt* record, int action, const char* type,
                                 const char* model) {
    static const char fn[] = "predefinedThresholdTypeModel";
    // Stores a deep copy, so the caller keeps ownership of its record. A template without a name
    // can be stored, but TM_FIND and TM_MERGE pass over it.
    auto add = [&](const typeModelEnt& from) -> int {
        if (templates.size() >= VY_MAX_TYPE_MODEL_TEMPLATES) {
            vy_syslog(LOG_ERR,
                      "%s: the host type and model table is full at %d entries; <%s> ignored", fn,
                      VY_MAX_TYPE_MODEL_TEMPLATES, from.name != nullptr ? from.name : "");
            vyqerrno = 98;
            return -1;
        }
        typeModelEnt entry{};
        entry.name = from.name != nullptr ? strdup(from.name) : nullptr;
        initHostConf(&entry.host);
        if ((from.name != nullptr && entry.name == nullptr) ||
            copyHostConf(&entry.host, &from.host) != 0) {
            vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", fn, "malloc",
                      static_cast<int>(sizeof(typeModelEnt)));
            // Only the name needs freeing; when the host copy fails, entry.host still holds no
            // allocations.
            free(entry.name);
            vyqerrno = 55;
            return -1;
        }
        // The vector takes over the entry's pointers by a shallow copy, so the local entry must
        // not be freed afterwards.
        templates.push_back(entry);
        return 0;
    };
    switch (action) {
        case TM_ADD:
            return record != nullptr ? add(*record) : -1;
        case TM_FIND:
            // Runs from the last entry to the first, so among several matches the one added latest
            // wins. With three entries it visits 2, 1 and 0. A null record skips the loop and
            // yields -1.
            for (size_t i = templates.size(); record != nullptr && i-- > 0;) {
                const char* name = templates[i].name;
                if (name == nullptr || !((type != nullptr && strcmp(name, type) == 0) ||
                                         (model != nullptr && strcmp(name, model) == 0))) {
                    continue;
                }
                // The record's old name and host are overwritten without being freed, so pass an
                // empty one. The caller owns the copies it gets back.
                record->name = strdup(name);
                initHostConf(&record->host);
                if (record->name == nullptr ||
                    copyHostConf(&record->host, &templates[i].host) != 0) {
                    free(record->name);
                    record->name = nullptr;
                    vyqerrno = 55;
                    return -1;
                }
                return static_cast<int>(i);
            }
            return -1;
        case TM_CLEAR:
            for (typeModelEnt& entry : templates) {
                free(entry.name);
                freeHostConf(&entry.host);
            }
            templates.clear();
            return 0;
        // In the given record -2 stands for "not given", and a threshold may also be -3. An
        // existing template keeps its own value for those fields: a stored maxJobs of 4 stays 4
        // when -2 comes in and becomes 8 when 8 does.
        case TM_MERGE: {
            if (record == nullptr) {
                return -1;
            }
            hostConfEnt& given = record->host;
            for (typeModelEnt& entry : templates) {
                if (entry.name == nullptr || record->name == nullptr ||
                    strcmp(entry.name, record->name) != 0) {
                    continue;
                }
                if (given.maxJobs != -2) {
                    entry.host.maxJobs = given.maxJobs;
                }
                if (given.userJobLimit != -2) {
                    entry.host.userJobLimit = given.userJobLimit;
                }
                if (!nearly(given.exitRate, -2)) {
                    entry.host.exitRate = given.exitRate;
                }
                // The shorter of the two lengths bounds the loop, so neither side's threshold
                // arrays are read or written past their end.
                int n = given.nIdx < entry.host.nIdx ? given.nIdx : entry.host.nIdx;
                for (int i = 0; i < n; ++i) {
                    if (given.loadSched && entry.host.loadSched &&
                        !nearly(given.loadSched[i], -2) && !nearly(given.loadSched[i], -3)) {
                        entry.host.loadSched[i] = given.loadSched[i];
                    }
                    if (given.loadStop && entry.host.loadStop && !nearly(given.loadStop[i], -2) &&
                        !nearly(given.loadStop[i], -3)) {
                        entry.host.loadStop[i] = given.loadStop[i];
                    }
                }
                return 0;
            }
            // No template has this name, so there is nothing to inherit from. The markers are
            // turned into real unset values before storing: -2 into INT_MAX or 2147483648.0, and a
            // threshold of -3 into -2147483648.0. This rewrites the caller's record too.
            if (given.maxJobs == -2) {
                given.maxJobs = INT_MAX;
            }
            if (given.userJobLimit == -2) {
                given.userJobLimit = INT_MAX;
            }
            if (nearly(given.exitRate, -2)) {
                given.exitRate = kUnsetUp;
            }
            for (int i = 0; i < given.nIdx; ++i) {
                for (float* cells : {given.loadSched, given.loadStop}) {
                    if (cells != nullptr && nearly(cells[i], -2)) {
                        cells[i] = kUnsetUp;
                    } else if (cells != nullptr && nearly(cells[i], -3)) {
                        cells[i] = kUnsetDown;
                    }
                }
            }
            add(*record);
            return 0;
        }
        case TM_COUNT:
            return static_cast<int>(templates.size());
        default:
            vy_syslog(LOG_DEBUG, "%s:Bad action(%d), ignored.", fn, action);
            return -1;
    }
}

void setDefaultUserJobLimit(int limit) {
    defaultUserJobLimitSet = 1;
    defaultUserJobLimit = limit;
}

int hasDefaultUserJobLimit(void) {
    return defaultUserJobLimitSet;
}

// Returns -1 when nothing was set; a limit set to -1 would look the same, and
// hasDefaultUserJobLimit tells them apart.
int getDefaultUserJobLimit(void) {
    return defaultUserJobLimitSet ? defaultUserJobLimit : -1;
}

void resetDefaultUserJobLimit(void) {
    defaultUserJobLimitSet = 0;
    defaultUserJobLimit = INT_MAX;
}

// Splits the column at blanks and tabs, accepts a single specifier, and returns a new string that
// the caller frees. Y and N match in either case, while CPU_LIST must be in capitals with its
// opening quote directly attached.
char* parseAffinity(const char* value, const char* fileName, int* lineNum, const char* section) {
    const char* file = fileName != nullptr ? fileName : "";
    const char* sect = section != nullptr ? section : "";
    const char* whole = value != nullptr ? value : "";
    std::vector<std::string> words;
    for (const char* p = whole;;) {
        p += strspn(p, " \t");
        if (*p == '\0') {
            break;
        }
        size_t n = strcspn(p, " \t");
        words.emplace_back(p, n);
        p += n;
    }
    std::string result;
    int specifiers = 0;
    bool failed = false;
    static const char kList[] = "CPU_LIST=\"";
    for (size_t i = 0; i < words.size() && !failed; ++i) {
        const std::string& word = words[i];
        bool yes = strcasecmp(word.c_str(), "Y") == 0;
        bool no = strcasecmp(word.c_str(), "N") == 0;
        bool list = word.compare(0, sizeof(kList) - 1, kList) == 0;
        // The keyword check comes before the count, so "Y X" is reported as a wrong keyword and "Y
        // N" as multiple specifiers.
        if (!yes && !no && !list) {
            vy_syslog(LOG_ERR,
                      "File %s section %s at line %d: error in AFFINITY column <%s>. Incorrect "
                      "keyword <%s> for AFFINITY. Ignored.",
                      file, sect, lineOf(lineNum), whole, word.c_str());
            failed = true;
            break;
        }
        if (++specifiers > 1) {
            vy_syslog(LOG_ERR,
                      "File %s section %s at line %d: error in AFFINITY column <%s>. Multiple "
                      "specifiers are not valid for AFFINITY. Ignored.",
                      file, sect, lineOf(lineNum), whole);
            failed = true;
            break;
        }
        if (yes || no) {
            result = yes ? "all" : "";
            continue;
        }
        // The length of the prefix without its terminator is cut off, leaving the text after the
        // opening quote.
        std::string cpus = word.substr(sizeof(kList) - 1);
        bool closed = false;
        // Blanks inside the quotes have split the list into several words, which are joined until
        // one ends in a quote. CPU_LIST="1, 2-3" arrives as two words and becomes 1,2-3.
        for (;;) {
            if (!cpus.empty() && cpus.back() == '"') {
                cpus.pop_back();
                closed = true;
                break;
            }
            if (i + 1 >= words.size()) {
                break;
            }
            const std::string& next = words[++i];
            // Joining "1" and "2" would silently turn two CPUs into CPU 12. Leaving the loop
            // unclosed makes this a format error instead.
            if (!cpus.empty() && isdigit(static_cast<unsigned char>(cpus.back())) &&
                isdigit(static_cast<unsigned char>(next[0]))) {
                break;  // two numbers with only blanks between them
            }
            cpus += next;
        }
        // A list whose closing quote never came is not validated at all and counts as bad syntax.
        int check = closed ? validateCpulist(cpus.c_str(), nullptr, nullptr) : -1;
        if (check == -2) {
            vy_syslog(LOG_ERR,
                      "File %s section %s at line %d: error in AFFINITY column <%s>. The CPU list "
                      "must be between 0 and %d. Ignored.",
                      file, sect, lineOf(lineNum), whole, kMaxCpu);
            failed = true;
        } else if (check != 0) {
            formatError(file, sect, lineNum, whole);
            failed = true;
        }
        result = cpus;
    }
    // An error discards whatever an earlier valid specifier had set, so "Y N" gives an empty
    // string, not "all".
    if (failed) {
        vyerrno = 68;
        result.clear();
    }
    return strdup(result.c_str());
}

// Checks the whole list in one pass and expands it only when both outputs are given. CPUs come out
// in the order written, duplicates included: "5,1-3,1" gives 5, 1, 2, 3, 1. The caller frees the
// array.
int validateCpulist(const char* list, int* count, unsigned short** cpus) {
    if (cpus != nullptr) {
        *cpus = nullptr;
    }
    if (list == nullptr) {
        return -1;
    }
    // An empty list is valid: the count becomes 0 and the array pointer stays null, so a null
    // array is not an error sign by itself.
    if (list[0] == '\0') {
        if (count != nullptr) {
            *count = 0;
        }
        return 0;
    }
    // After this only digits, commas and dashes remain and the first character is a digit. Blanks
    // are refused too, so callers have to strip them.
    if (list[0] == ',' || list[0] == '-' || list[strspn(list, "0123456789,-")] != '\0') {
        return -1;
    }
    std::vector<unsigned short> expanded;
    const char* p = list;
    bool tooHigh = false;
    for (;;) {
        // A number (bounded so a long run of digits cannot wrap), then an
        // optional "-" and a number.
        long first = 0;
        const char* start = p;
        while (isdigit(static_cast<unsigned char>(*p))) {
            // Once the number passes 65535 it stops growing, though the digits are still consumed.
            // "99999999" stops at 99999, which is enough to know it is too high.
            first = first > kMaxCpu ? first : first * 10 + (*p - '0');
            ++p;
        }
        if (p == start) {
            return -1;
        }
        long last = first;
        if (*p == '-') {
            start = ++p;
            last = 0;
            while (isdigit(static_cast<unsigned char>(*p))) {
                last = last > kMaxCpu ? last : last * 10 + (*p - '0');
                ++p;
            }
            // Refuses a range with no end, such as "5-", and a descending one, such as "3-1".
            // "4-4" is valid and means one CPU.
            if (p == start || last < first) {
                return -1;
            }
        }
        if (first > kMaxCpu || last > kMaxCpu) {
            // The scan continues instead of returning, so a syntax error further on takes
            // precedence: "70000,5-" gives -1, while "70000,5" gives -2.
            tooHigh = true;
        } else if (count != nullptr && cpus != nullptr) {
            // The counter is a long because an unsigned short would wrap after 65535 and a range
            // ending there would never finish.
            for (long cpu = first; cpu <= last; ++cpu) {
                expanded.push_back(static_cast<unsigned short>(cpu));
            }
        }
        if (*p == '\0') {
            break;
        }
        // Only a comma followed by more text may come after an item, which refuses "1," and
        // "1-2-3". A doubled comma as in "1,,2" gets past here and fails on the next round, where
        // no digit is found.
        if (*p != ',' || p[1] == '\0') {
            return -1;
        }
        ++p;
    }
    if (tooHigh) {
        return -2;
    }
    if (count != nullptr && cpus != nullptr) {
        // The array is sized to a power of two of at least 16, so 20 CPUs get room for 32. Use
        // count for the number of valid elements; the zeroed rest would read as CPU 0.
        size_t capacity = 16;
        while (capacity < expanded.size()) {
            capacity *= 2;
        }
        *cpus = static_cast<unsigned short*>(calloc(capacity, sizeof(unsigned short)));
        if (*cpus == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s() failed.", "validateCpulist", "calloc");
            return -1;
        }
        memcpy(*cpus, expanded.data(), expanded.size() * sizeof(unsigned short));
        *count = static_cast<int>(expanded.size());
    }
    return 0;
}
