// The hosts file reader: its frame, the Host section and the batch host
// pattern.
#include "batchlib/conf/hostsReader.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/funcProfile.h"
#include "batchlib/base/sectionFile.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/calls/exitValues.h"
#include "batchlib/comm/hostName.h"
#include "batchlib/comm/nameService.h"
#include "batchlib/conf/computeUnits.h"
#include "batchlib/conf/confWords.h"
#include "batchlib/conf/groupMembers.h"
#include "batchlib/conf/groupSections.h"
#include "batchlib/conf/hostLookups.h"
#include "batchlib/conf/hostPartitions.h"
#include "batchlib/conf/hostPatterns.h"
#include "batchlib/conf/readerFrame.h"
#include "batchlib/conf/valueChecks.h"

// The one result record, allocated by the first read and emptied and refilled by the later ones.
// Its arrays hold shallow copies of the table records, so their texts belong to the tables and go
// when the next read drops those tables.
hostsFileConf* hostsConf = nullptr;
// The compiled include expression built from the bracketed HOST_NAME values of the last read, or
// null. freeHostsConf() releases it whatever record it is given.
void* re_hosts_pattern = nullptr;

namespace {

const char kReader[] = "vyq_readhost";
const char kFn[] = "do_Hosts";
// Stands for "no value": an unknown model's CPU factor, the exit rate before a default line is
// read, and the thresholds of an index that is not RES_DECR. An index of order RES_DECR takes the
// negative twin below.
constexpr float kUnsetUp = 2147483648.0f;
constexpr float kUnsetDown = -2147483648.0f;
// Minutes that still fit in seconds.
constexpr long long kMaxMig = 35791394;

// Asked once per read. Null or an answer of 0 leaves job-VM mode off for that read.
jobVmPredicateFn jobVmPredicate = nullptr;
// Holds the names of the job-VM hosts, and is itself the mode switch: jobVmMode() is true just
// while this pointer is set.
hTable* jobvmHostsTab = nullptr;
// Borrowed from the caller and not freed here. It must stay valid while sections are read and for
// as long as getClusterConfForRead() is used.
clusterConf* readerCluster = nullptr;
float defaultExitRate = kUnsetUp;
// The cluster information with the load indices first, as the Host
// section's columns and thresholds take them.
vyInfo* infoCopy = nullptr;
// The host table the capacity was counted for (one made elsewhere holds
// exactly its count).
hostConfEnt** sizedHosts = nullptr;
// Slots allocated in the table sizedHosts points to. The number means nothing for another table,
// so the two are set together.
int hostsCapacity = 0;

// The Host section's named columns, after the load-index columns.
enum {
    // The order must match kColumns, since a key picks both its text there and its row behind the
    // load indices in HostColumns.
    K_HOST_NAME,
    K_MXJ,
    K_RUN_WINDOW,
    K_MIG,
    K_CHKPNT,
    K_JLU,
    K_EXIT_RATE,
    K_DISPATCH_WINDOW,
    K_AFFINITY,
    K_NAMED
};
const char* const kColumns[K_NAMED] = {"HOST_NAME", "MXJ",  "RUN_WINDOW", "MIG",
                                       "CHKPNT",    "JL/U", "EXIT_RATE",  "DISPATCH_WINDOW",
                                       "AFFINITY"};

bool jobVmMode() {
    return jobvmHostsTab != nullptr;
}

// The pointer is set to null as well as freed, which also turns job-VM mode off until a read
// builds a new table.
void dropJobVmTable() {
    if (jobvmHostsTab != nullptr) {
        h_freeTabWith_(jobvmHostsTab, H_KEEP_VALUES);
        free(jobvmHostsTab);
        jobvmHostsTab = nullptr;
    }
}

float modelCpuFactor(const vyInfo* info, const char* model) {
    // The null tests sit in the loop condition, so a missing table or model name falls through to
    // the unset factor, just as an unknown name does. The comparison is case-sensitive.
    for (int i = 0; info != nullptr && model != nullptr && i < info->nModels; ++i) {
        if (strcmp(info->hostModels[i], model) == 0) {
            return info->cpuFactor[i];
        }
    }
    return kUnsetUp;
}

bool isModelName(const vyInfo* info, const char* name) {
    for (int i = 0; info != nullptr && i < info->nModels; ++i) {
        if (strcmp(info->hostModels[i], name) == 0) {
            return true;
        }
    }
    return false;
}

bool isTypeName(const vyInfo* info, const char* name) {
    for (int i = 0; info != nullptr && i < info->nTypes; ++i) {
        if (strcmp(info->hostTypes[i], name) == 0) {
            return true;
        }
    }
    return false;
}

// PTILE_HOST_MODEL or PTILE_HOST_TYPE when the name is one, else 0.
int typeOrModel(const vyInfo* info, const char* name) {
    // Models are looked up first, so a name that is both a model and a type counts as a model.
    if (isModelName(info, name)) {
        return PTILE_HOST_MODEL;
    }
    return isTypeName(info, name) ? PTILE_HOST_TYPE : 0;
}

// The section's keyword table: the load-index columns, then the named ones.
struct HostColumns {
    std::vector<keywordRow> rows;
    int nIdx = 0;
    explicit HostColumns(const vyInfo* info) {
        nIdx = info->loadIndexCount;
        // With 11 load indices HOST_NAME is row 11, AFFINITY row 19, and row 20 keeps its null key
        // as the end of the table. Dropping the extra row would leave the table without an end
        // mark.
        rows.assign(static_cast<size_t>(nIdx) + K_NAMED + 1, keywordRow{nullptr, nullptr, -1});
        for (int i = 0; i < K_NAMED; ++i) {
            rows[static_cast<size_t>(nIdx + i)].key = kColumns[i];
        }
        fillLoadIndexKeys_(rows.data(), nullptr, nIdx, nIdx, info);
        // Index columns go back to "absent" here. A column counts as present only once
        // setKeyIndexes_() has found it in the section's keyword line.
        for (int i = 0; i < nIdx; ++i) {
            rows[static_cast<size_t>(i)].position = -1;
        }
    }
    // Frees the values of the last line on whichever return do_Hosts() takes, so none of its exits
    // needs a clean-up of its own.
    ~HostColumns() { freeKeyValues_(rows.data()); }
    keywordRow& row(int key) { return rows[static_cast<size_t>(nIdx + key)]; }
    // The value of a named column, null when absent or empty.
    const char* val(int key) {
        // An empty value reads like a missing column, so readLineValues() leaves the field at its
        // initial value in both cases. The text belongs to the row; whatever must outlive the line
        // has to be copied.
        const keywordRow& r = row(key);
        return r.position >= 0 && r.val != nullptr && r.val[0] != '\0' ? r.val : nullptr;
    }
};

// The hosts the section's explicit lines configured, which a type or model
// line leaves as they are. Only such a line asks, and most files have none:
// the names are listed as they come, one after another, and put into a set
// only when a line asks.
class ExplicitHosts {
  public:
    explicit ExplicitHosts(int expected) : m_expected(expected) {}
    void add(const char* name) {
        // Names are packed into one string with a null character after each: "hostA" and "hostB"
        // take 12 characters and start at 0 and 6.
        m_pending.append(name);
        m_pending.push_back('\0');
    }
    // Moves the names listed since the last question into the set, then asks the set. Adding and
    // asking may alternate freely, because the pending text is emptied after each transfer and a
    // name is not inserted twice.
    bool has(const char* name) {
        if (!m_set) {
            m_set.emplace(m_expected);
        }
        // Each step skips one name and its null character. For the 12 characters of "hostA" and
        // "hostB" the positions are 0, 6 and then 12, which ends the loop.
        for (size_t at = 0; at < m_pending.size(); at += strlen(m_pending.c_str() + at) + 1) {
            m_set->add(m_pending.c_str() + at);
        }
        m_pending.clear();
        return m_set->has(name);
    }

  private:
    int m_expected;
    std::string m_pending;
    std::optional<NameSet> m_set;
};

// Adds the HOST_NAME value to the batch host pattern, each piece followed by
// a blank.
void addToPattern(const char* value) {
    // Both bracket characters count, so one range such as "node[1-3]x" gives 2 and is kept as
    // written. "a[1-2]b[3-4]" gives 4 and is split by parseCondensedHostList() into words that are
    // added one by one.
    int brackets = 0;
    for (const char* p = value; *p != '\0'; ++p) {
        brackets += *p == '[' || *p == ']';
    }
    if (brackets <= 2) {
        // mycat() hands back the joined text, which has to replace the old pointer. The pattern
        // grows over all lines and sections of a read until makeHostsPattern() uses it up.
        hostNamePatterns = mycat(hostNamePatterns, value, kFn);
        hostNamePatterns = mycat(hostNamePatterns, " ", kFn);
        return;
    }
    int count = 0;
    int err = 0;
    char** words = parseCondensedHostList(value, &count, INT_MAX, &err);
    for (int i = 0; words != nullptr && i < count; ++i) {
        hostNamePatterns = mycat(hostNamePatterns, words[i], kFn);
        hostNamePatterns = mycat(hostNamePatterns, " ", kFn);
    }
    freeNameArray(words, count);
}

// The values of one line into the entry; each refused value is logged with
// vyqerrno 98 and left unset.
void readLineValues(HostColumns& cols, hostConfEnt* entry, const vyInfo* info, const char* file,
                    int* lineNum, bool isDefault, int typeModelFlag, const char* hostName) {
    const int at = *lineNum;
    // Reports and marks the value but does not leave the function, so one bad column does not cost
    // the line its other values.
    auto invalid = [&](int key, const char* tail) {
        vy_syslog(LOG_ERR, "%s: File %s at line %d: Invalid value <%s> for key <%s>%s", kFn, file,
                  at, cols.val(key), kColumns[key], tail);
        vyqerrno = 98;
    };
    // "!" is stored as -1, the same limit given to marked and job-VM hosts. On a type or model
    // line a numeric limit is also registered under the type or model name; "!" is not registered.
    if (const char* mxj = cols.val(K_MXJ); mxj != nullptr) {
        if (strcmp(mxj, "!") == 0) {
            entry->maxJobs = -1;
        } else if (intStrBetween(mxj, -1, INT_MAX, &entry->maxJobs)) {
            if (typeModelFlag != 0) {
                // The record only lends the name, which still belongs to the column row; the cast
                // is there because the field is not const.
                ptileEnt slots{const_cast<char*>(hostName), entry->maxJobs, nullptr};
                handlePredefinedPtile(&slots, PTILE_ADD, typeModelFlag);
            }
        } else {
            invalid(K_MXJ, "; ignored.");
        }
    }
    if (const char* jlu = cols.val(K_JLU); jlu != nullptr) {
        if (!intStrBetween(jlu, -1, INT_MAX, &entry->userJobLimit)) {
            invalid(K_JLU, "; ignored.");
        }
    }
    // Runs also when the default line has no JL/U value; the limit handed on is then the one
    // initHostConf() gave the entry.
    if (isDefault) {
        setDefaultUserJobLimit(entry->userJobLimit);
    }
    // Both columns fill the same field. DISPATCH_WINDOW is handled second, so its windows replace
    // those of RUN_WINDOW when both parse; if it yields nothing, the earlier text stays.
    for (int key : {K_RUN_WINDOW, K_DISPATCH_WINDOW}) {
        if (const char* text = cols.val(key); text != nullptr) {
            // Cleared first so that a 68 found afterwards belongs to this parse and not to an
            // earlier call. It is then turned into this reader's own code for a refused value.
            vyerrno = 0;
            char* windows = parseTimeWindows_(text, file, at, "Host");
            if (vyerrno == 68) {
                vyerrno = 0;
                vyqerrno = 98;
            }
            if (windows != nullptr) {
                free(entry->windows);
                entry->windows = windows;
            }
        }
    }
    // "C" is the one value accepted and is stored as -2; other texts are logged and leave chkSig
    // as it was.
    if (const char* chk = cols.val(K_CHKPNT); chk != nullptr) {
        if (strcmp(chk, "C") == 0) {
            entry->chkSig = -2;
        } else {
            invalid(K_CHKPNT, "");
        }
    }
    if (const char* mig = cols.val(K_MIG); mig != nullptr) {
        // The upper bound keeps the product with 60 inside an int: 35791394 minutes are 2147483640
        // seconds, and one minute more would pass 2147483647.
        if (!intStrBetween(mig, -1, kMaxMig, &entry->mig)) {
            invalid(K_MIG, "; no MIG threshold is assumed");
        }
    }
    if (const char* rate = cols.val(K_EXIT_RATE); rate != nullptr) {
        char* end = nullptr;
        double value = strtod(rate, &end);
        // The whole text must be a finite number above 0 and below 2147483648: "2.5" is taken,
        // "5x" fails because the parse stops at "x", and "0" fails the lower bound. The finite
        // test also turns away "nan", which the comparisons alone would let through.
        if (end == rate || *end != '\0' || !std::isfinite(value) || value <= 0 ||
            value >= 2147483648.0) {
            invalid(K_EXIT_RATE, "; no job exit rate threshold is assumed");
        } else {
            entry->exitRate = static_cast<float>(value);
        }
    }
    // Taken after the column was checked, so a refused rate on the default line leaves the entry's
    // initial value as the cluster default.
    if (isDefault) {
        defaultExitRate = entry->exitRate;
    }
    if (const char* affinity = cols.val(K_AFFINITY); affinity != nullptr) {
        vyerrno = 0;
        char* parsed = parseAffinity(affinity, file, lineNum, "Host");
        if (vyerrno == 68) {
            vyerrno = 0;
            vyqerrno = 98;
        }
        // Unlike the windows above, the old text is replaced even when the parse gives null.
        free(entry->affinity);
        entry->affinity = parsed;
    }
    // Writes into the two threshold arrays, so the caller must have allocated them for
    // info->loadIndexCount values before readLineValues() runs.
    getThresh(info, cols.rows.data(), entry->loadSched, entry->loadStop, file, lineNum,
              " in section Host ending");
}

// The host the line gives to one selected host: its name and its model's
// CPU factor. False when memory ran out (vyqerrno 55).
bool configureHost(const hostConfEnt& line, const char* name, const clusterHostEntry* clusterHost,
                   const vyInfo* info, bool explicitLine) {
    // addHost keeps a copy of its own: the line's values are lent to it
    // under the host's name, not copied twice for each host a default
    // line reaches.
    hostConfEnt host = line;
    // The record is a shallow copy whose pointers still belong to the line's entry. It must not be
    // passed to freeHostConf(), or do_Hosts() would free the same memory again.
    host.host = const_cast<char*>(name);
    // Without a cluster host no model is known, and the line's own cpuFactor stays.
    if (clusterHost != nullptr) {
        host.cpuFactor = modelCpuFactor(info, clusterHost->hostModel);
    }
    // addHost() also answers 1 for a host it found and left alone, so an untouched host is not
    // taken for a failure.
    int added = addHost(&host, clusterHost, explicitLine ? 1 : 0);
    return added != 0 || vyqerrno != 55;
}

// At the End line in job-VM mode: every job-VM host the section did not name.
bool addJobVmHosts(NameSet& seen, const vyInfo* info) {
    // Walks the cluster's hosts and adds those in the job-VM table that this section did not name.
    // A host already recorded by an earlier section keeps its values, since addHost() is called
    // with replace 0.
    for (int i = 0; readerCluster != nullptr && i < readerCluster->numHosts; ++i) {
        const clusterHostEntry& ch = readerCluster->hosts[i];
        if (!isJobVmHost(ch.hostName) || seen.has(ch.hostName)) {
            continue;
        }
        hostConfEnt host;
        initHostConf(&host);
        host.host = strdup(ch.hostName);
        host.nIdx = info->loadIndexCount;
        // One element more than needed keeps the request above zero. With no load indices calloc()
        // could otherwise return null, which the check below would read as exhausted memory.
        host.loadSched = static_cast<float*>(calloc(static_cast<size_t>(host.nIdx) + 1, 4));
        host.loadStop = static_cast<float*>(calloc(static_cast<size_t>(host.nIdx) + 1, 4));
        bool ok = host.host != nullptr && host.loadSched != nullptr && host.loadStop != nullptr;
        for (int k = 0; ok && k < host.nIdx; ++k) {
            // Index k is entry k of the resource table only because copyInfo() put the load
            // indices first. An index of order RES_DECR gets the negative limit and the others the
            // positive one.
            bool down = k < info->nRes && info->resTable[k].orderType == RES_DECR;
            host.loadSched[k] = host.loadStop[k] = down ? kUnsetDown : kUnsetUp;
        }
        host.maxJobs = -1;
        host.cpuFactor = modelCpuFactor(info, ch.hostModel);
        ok = ok && addHost(&host, &ch, 0) != 0;
        // addHost() made its own copy, so the local record is freed on success and on failure
        // alike.
        freeHostConf(&host);
        if (!ok) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", kFn, "ac_addJobvmHost");
            vyqerrno = 55;
            return false;
        }
    }
    return true;
}

// A text into the place of an old one, reusing the old memory when the
// new text fits. False when memory ran out (the old text then gone).
bool refillText(char** place, const char* text) {
    // A null text clears the field, which keeps a value of the old host from surviving under the
    // new line.
    if (text == nullptr) {
        free(*place);
        *place = nullptr;
        return true;
    }
    size_t length = strlen(text);
    // The length of the old text is the only size known for the block. "hostABC" (7) can be
    // overwritten by "h1" (2), but after that the block counts as 2 long, and "host" (4) gets a
    // new one.
    if (*place != nullptr && strlen(*place) >= length) {
        // memmove() rather than memcpy(), as the new text may lie inside the old block.
        memmove(*place, text, length + 1);
        return true;
    }
    free(*place);
    *place = strdup(text);
    return *place != nullptr;
}

// oldCount must be the count the existing array was made for. The block is reused only when the
// counts are equal; otherwise it is freed and made anew.
bool refillValues(float** place, int oldCount, const float* values, int count) {
    if (values == nullptr || count <= 0) {
        free(*place);
        *place = nullptr;
        return true;
    }
    if (*place == nullptr || oldCount != count) {
        free(*place);
        *place = static_cast<float*>(malloc(sizeof(float) * static_cast<size_t>(count)));
        if (*place == nullptr) {
            return false;
        }
    }
    memcpy(*place, values, sizeof(float) * static_cast<size_t>(count));
    return true;
}

// What copyHostConf gives, into a record that already holds a host: an
// explicit line replacing what a default line gave every host writes its
// values over the old ones rather than freeing and allocating each again.
// -1 when memory ran out (vyqerrno 55, the record emptied).
int refillHostConf(hostConfEnt* record, const hostConfEnt* source) {
    // The old pointers are saved because the assignment of the whole record copies the plain
    // values and also overwrites all five pointers. They are put back at once; without that the
    // record would share the source's memory and leak its own.
    hostConfEnt old = *record;
    *record = *source;
    record->host = old.host;
    record->windows = old.windows;
    record->affinity = old.affinity;
    record->loadSched = old.loadSched;
    record->loadStop = old.loadStop;
    // The chain stops at the first failure. At that point each pointer is either null or a block
    // the record owns, so freeHostConf() below can release them. The old index count is passed
    // because record->nIdx already holds the source's.
    bool ok = refillText(&record->host, source->host) &&
              refillText(&record->windows, source->windows) &&
              refillText(&record->affinity, source->affinity) &&
              refillValues(&record->loadSched, old.nIdx, source->loadSched, source->nIdx) &&
              refillValues(&record->loadStop, old.nIdx, source->loadStop, source->nIdx);
    if (!ok) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "copyHostInfo", "malloc");
        freeHostConf(record);
        vyqerrno = 55;
        return -1;
    }
    return 0;
}

}  // namespace

// Answers 0 for every name while job-VM mode is off, so callers need no mode test of their own.
int isJobVmHost(const char* name) {
    return jobVmMode() && name != nullptr && h_getEnt_(jobvmHostsTab, name) != nullptr ? 1 : 0;
}

// Takes effect at the next vyq_readhost(), which asks the predicate before it reads a section.
void setJobVmPredicate(jobVmPredicateFn predicate) {
    jobVmPredicate = predicate;
}

void setClusterConfForRead(clusterConf* cluster) {
    readerCluster = cluster;
}

clusterConf* getClusterConfForRead(void) {
    return readerCluster;
}

// The value of the default line of the last read, or 2147483648 when that read met no default
// line.
float getDefaultExitRate(void) {
    return defaultExitRate;
}

// Adds the host or, when it is already in the table, updates it with replace set and otherwise
// leaves its values. It copies what it is given, so the caller keeps its record. The answer is 1
// when the host is in the table afterwards, and 0 for a null record or exhausted memory.
int addHost(const hostConfEnt* host, const clusterHostEntry* clusterHost, int replace) {
    static const char fn[] = "addHost";
    if (host == nullptr) {
        return 0;
    }
    // The line's own name comes first; the cluster's name is the substitute and is also what
    // fill() stores when the copied record has none.
    const char* name = host->host != nullptr    ? host->host
                       : clusterHost != nullptr ? clusterHost->hostName
                                                : nullptr;
    bool marked = clusterHost != nullptr && clusterHost->mark != 0;
    // held tells a record with live pointers from fresh malloc() memory. Fresh memory must go
    // through initHostConf() first, as freeHostConf() would otherwise meet random pointers after a
    // failed copy.
    auto fill = [&](hostConfEnt* record, bool held) {
        if (!held) {
            initHostConf(record);
        }
        if ((held ? refillHostConf(record, host) : copyHostConf(record, host)) != 0) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", fn, "copyHostInfo");
            return false;
        }
        if (record->host == nullptr && name != nullptr) {
            record->host = strdup(name);
            if (record->host == nullptr) {
                vyqerrno = 55;
                return false;
            }
        }
        if (marked) {
            // INT_MAX is treated as "no attributes given". Setting the flag directly on it would
            // leave nearly all the other bits set too, so it is replaced by 0 first.
            record->attr = (record->attr == INT_MAX ? 0 : record->attr) | HOST_ATTR_MARKED;
            // Comes after the copy, so a marked host gets -1 whatever MXJ the line gave.
            record->maxJobs = -1;
        }
        return true;
    };
    if (hostConfEnt* existing = findHostEntry(name); existing != nullptr) {
        // The mark is applied even when the values are to be kept, so this has to stand before the
        // replace test.
        if (marked) {
            existing->attr = (existing->attr == INT_MAX ? 0 : existing->attr) | HOST_ATTR_MARKED;
        }
        if (!replace) {
            return 1;
        }
        return fill(existing, true) ? 1 : 0;
    }
    // The table may have been replaced since the last call. Its spare room is then unknown, and
    // taking the current count as the capacity makes the next addition reallocate instead of
    // writing past the end.
    if (sizedHosts != hostEntries) {
        sizedHosts = hostEntries;
        hostsCapacity = numofhosts;
    }
    if (numofhosts >= hostsCapacity) {
        // From an empty table the capacity runs 5, 10, 20 and so on; a foreign table with 8 hosts
        // grows to 16.
        int capacity = hostsCapacity < 5 ? 5 : hostsCapacity * 2;
        size_t bytes = static_cast<size_t>(capacity) * sizeof(hostConfEnt*);
        // The result goes to a separate pointer, so the existing table stays reachable and intact
        // when realloc() fails.
        auto* grown = static_cast<hostConfEnt**>(realloc(hostEntries, bytes));
        if (grown == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", fn, "realloc", static_cast<int>(bytes));
            vyqerrno = 55;
            return 0;
        }
        hostEntries = sizedHosts = grown;
        hostsCapacity = capacity;
    }
    auto* record = static_cast<hostConfEnt*>(malloc(sizeof(hostConfEnt)));
    if (record == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", fn, "malloc",
                  static_cast<int>(sizeof(hostConfEnt)));
        vyqerrno = 55;
        return 0;
    }
    // The record is filled before it enters the table, so after a failure it can simply be freed
    // and no lookup has seen it.
    if (!fill(record, false)) {
        freeHostConf(record);
        free(record);
        vyqerrno = 55;
        return 0;
    }
    hostEntries[numofhosts++] = record;
    // The flat index finds it by name, the name index on or off: the name
    // index learns only the other names a look-up finds a host by.
    noteHostEntryAdded(record);
    return 1;
}

// Reads one Host section. The keyword line sets the columns; each further line is turned into
// names, then into one entry, then into the hosts that entry reaches. A refused line sets vyqerrno
// 98 and reading goes on. The answer is 1 at the End line or at the end of the file, and 0 when
// the header is unusable or memory runs out.
int do_Hosts(confHandle* handle, const char* fileName, int* lineNum, const vyInfo* info,
             int options) {
    const char* file = fileName != nullptr ? fileName : "";
    static const char kSection[] = "host";
    char* line = verticalSectionHeader(handle, kFn, file, lineNum, kSection);
    if (line == nullptr) {
        return 0;
    }
    HostColumns cols(info);
    if (!setKeyIndexes_(cols.rows.data(), line, 0)) {
        vy_syslog(LOG_ERR,
                  "%s: File %s at line %d: Keyword line format error for Host section; ignoring "
                  "section",
                  kFn, file, *lineNum);
        // The rest of the section is passed over, so the caller's loop can carry on with the
        // section after it.
        doSkipSection_conf(handle, lineNum, file, kSection);
        vyqerrno = 98;
        return 0;
    }
    if (cols.row(K_HOST_NAME).position < 0) {
        vy_syslog(LOG_ERR,
                  "%s: File %s at line %d: Hostname required for Host section; ignoring section",
                  kFn, file, *lineNum);
        doSkipSection_conf(handle, lineNum, file, kSection);
        vyqerrno = 98;
        return 0;
    }
    // Sized for the cluster's hosts, which a section names at most once each.
    int expected = readerCluster != nullptr ? readerCluster->numHosts : 32;
    NameSet seen(expected);
    ExplicitHosts explicitHosts(expected);
    // True when checks are on and some cluster host is marked. The first line that gets as far as
    // choosing hosts then configures all servers with its values, whatever it names, and clears
    // the flag again.
    bool allServersOnce = false;
    for (int i = 0; options != 0 && readerCluster != nullptr && i < readerCluster->numHosts; ++i) {
        allServersOnce = allServersOnce || readerCluster->hosts[i].mark != 0;
    }
    bool defaultSeen = false;
    // The hosts the line configures, and whether explicitly. A default line
    // reaches every server of the cluster without a list: a list of them
    // all, made again on every read, is the largest block a read would ask
    // for, and a large request makes the allocator sort every block the
    // last read freed.
    struct Target {
        const char* name;
        const clusterHostEntry* clusterHost;
    };
    // A line's lists, kept from one line to the next with their room.
    std::vector<std::string> names;
    std::vector<std::string> listed;
    std::vector<const clusterHostEntry*> selected;
    std::vector<Target> targets;
    while ((line = getNextLine_conf(handle, lineNum, 1)) != nullptr) {
        names.clear();
        listed.clear();
        selected.clear();
        targets.clear();
        // Job-VM hosts can only be added here, when all names of the section are known. The
        // section fails only if adding them does.
        if (isSectionEnd_(line, file, lineNum, kSection)) {
            return jobVmMode() && !addJobVmHosts(seen, info) ? 0 : 1;
        }
        if (fillKeyValues_(cols.rows.data(), line) < 0) {
            vy_syslog(LOG_ERR,
                      "%s: File %s at line %d: Values do not match keys in Host section; ignoring "
                      "line",
                      kFn, file, *lineNum);
            vyqerrno = 98;
            continue;
        }
        const int at = *lineNum;
        const char* hostName = cols.val(K_HOST_NAME) != nullptr ? cols.val(K_HOST_NAME) : "";
        auto refuseName = [&](const char* format, const char* name) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            vy_syslog(LOG_ERR, format, kFn, file, at, name);
#pragma GCC diagnostic pop
            vyqerrno = 98;
        };
        if (isJobVmHost(hostName)) {
            vy_syslog(LOG_WARNING,
                      "%s: File %s at line %d: jobvm <%s> cannot be specified. Ignoring line.", kFn,
                      file, at, hostName);
            vyqerrno = 98;
            continue;
        }
        const bool isDefault = strcmp(hostName, "default") == 0;
        int typeModelFlag = 0;
        if (isDefault) {
            // A second default line is caught by the flag within one section. Across sections the
            // flag starts anew, so a later section also asks assignHostDefaultValue() whether a
            // default is already held.
            if (defaultSeen || ((options & HOSTS_OPT_LATER_HOST_SECTION) &&
                                assignHostDefaultValue(nullptr, 0) == 0)) {
                refuseName(
                    "%s: File %s at line %d: Host name <%s> multiply specified; ignoring "
                    "line",
                    hostName);
                continue;
            }
            defaultSeen = true;
            names.emplace_back(hostName);
        } else {
            if (strchr(hostName, '[') != nullptr) {
                int count = 0;
                int err = 0;
                // A successful expansion must not leave its own vyqerrno behind, nor wipe out a 98
                // set by an earlier line, so the value is restored below.
                int saved = vyqerrno;
                char** expanded = parseCondensedHostList2(hostName, &count, INT_MAX, &err);
                if (expanded == nullptr) {
                    if (logclass & LC_TRACE) {
                        vy_syslog(LOG_DEBUG, "%s: expand %s failed, vyqerrno=%d, result=%d", file,
                                  hostName, vyqerrno, err);
                    }
                    refuseName(
                        "%s: File %s at line %d: Invalid host/type/model name <%s>; "
                        "ignoring line",
                        hostName);
                    continue;
                }
                vyqerrno = saved;
                for (int i = 0; i < count; ++i) {
                    listed.emplace_back(expanded[i]);
                }
                freeNameArray(expanded, count);
                // The value goes in as written, not as the expanded names, so the pattern made at
                // the end of the read keeps its ranges.
                addToPattern(hostName);
            } else {
                listed.emplace_back(hostName);
            }
            // With checks on, a name is either a host or a type or model. In type-first mode the
            // type and model tables decide before the name service; otherwise they are asked only
            // about names the name service does not know. With options 0 no lookup is made and the
            // name stands as it is.
            for (const std::string& name : listed) {
                int flag = options != 0 && getHostTypeFirstMode_() != 0
                               ? typeOrModel(info, name.c_str())
                               : 0;
                std::string official = name;
                if (flag == 0 && options != 0) {
                    char buffer[1025];
                    if (ns_getHostNameByName_(name.c_str(), buffer, sizeof buffer) != nullptr) {
                        official = buffer;
                    } else if ((flag = typeOrModel(info, name.c_str())) == 0) {
                        refuseName(
                            "%s: File %s at line %d: Invalid host/type/model name <%s>; "
                            "ignoring line",
                            name.c_str());
                        continue;
                    }
                }
                if (flag != 0) {
                    typeModelFlag = flag;
                    for (int i = 0; readerCluster != nullptr && i < readerCluster->numHosts; ++i) {
                        const clusterHostEntry& ch = readerCluster->hosts[i];
                        const char* field = flag == PTILE_HOST_MODEL ? ch.hostModel : ch.hostType;
                        // Only servers are collected; clients of the same type or model get no
                        // record from the line.
                        if (ch.isServer != 0 && field != nullptr && name == field) {
                            selected.push_back(&ch);
                        }
                    }
                }
                // The comparison uses the official name, so an alias and the name it resolves to
                // count as the same host. The continue below drops this one name; the other names
                // of the line go on.
                if (!seen.add(official.c_str())) {
                    refuseName(
                        "%s: File %s at line %d: Host name <%s> multiply specified; "
                        "ignoring line",
                        official.c_str());
                    continue;
                }
                names.push_back(official);
            }
            // All names of the line were refused, each with its own message, so there is nothing
            // left to configure.
            if (names.empty()) {
                continue;
            }
        }

        hostConfEnt entry;
        initHostConf(&entry);
        entry.nIdx = info->loadIndexCount;
        entry.loadSched = static_cast<float*>(calloc(static_cast<size_t>(entry.nIdx) + 1, 4));
        entry.loadStop = static_cast<float*>(calloc(static_cast<size_t>(entry.nIdx) + 1, 4));
        if (entry.loadSched == nullptr || entry.loadStop == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", kFn, "calloc",
                      static_cast<int>(sizeof(float)) * (entry.nIdx + 1));
            freeHostConf(&entry);
            vyqerrno = 55;
            return 0;
        }
        // The entry is filled once per line, however many hosts it reaches. addHost() copies it
        // for each of them.
        readLineValues(cols, &entry, info, file, lineNum, isDefault, typeModelFlag, hostName);

        bool explicitLine = true;
        bool everyServer = false;
        if (options == 0) {
            // Without checks there are no cluster hosts for a default to
            // reach: it is only the template, never a host named "default".
            if (!isDefault) {
                targets.push_back({names[0].c_str(), nullptr});
            }
        } else if (isDefault || allServersOnce) {
            // A line that reaches all servers is not explicit, so it creates missing hosts and
            // leaves existing ones alone. With a default of MXJ 4 and a hostA line of MXJ 8, hostA
            // ends with 8 in either order.
            explicitLine = false;
            allServersOnce = false;
            everyServer = true;
        } else if (typeModelFlag != 0) {
            for (const clusterHostEntry* ch : selected) {
                // Hosts already set by an explicit line are left out here because this line does
                // replace records: it has to override what a default line gave.
                if (!explicitHosts.has(ch->hostName)) {
                    targets.push_back({ch->hostName, ch});
                }
            }
        } else {
            for (const std::string& name : names) {
                const clusterHostEntry* ch = findClusterHostEntry(readerCluster, name.c_str());
                if (ch == nullptr) {
                    refuseName("%s: File %s at line %d: Can't find the information of host <%s>",
                               name.c_str());
                } else if (ch->isServer == 0) {
                    refuseName("%s: File %s at line %d: Host <%s> is not a server;ignoring",
                               name.c_str());
                } else {
                    // The target points into the strings of names, which is not changed again
                    // until the next line clears it. Adding to names after this point could move
                    // the strings and leave the pointer dangling.
                    targets.push_back({name.c_str(), ch});
                }
            }
        }
        bool ok = true;
        if (isDefault) {
            // Only exhausted memory stops the read; another failure to keep the template is passed
            // over.
            ok = assignHostDefaultValue(&entry, 1) == 0 || vyqerrno != 55;
        }
        for (int i = 0; everyServer && readerCluster != nullptr && i < readerCluster->numHosts;
             ++i) {
            const clusterHostEntry& ch = readerCluster->hosts[i];
            if (!ok) {
                break;
            }
            // Job-VM hosts are left out because they get fixed values from addJobVmHosts() at the
            // end of the section.
            if (ch.isServer != 0 && !isJobVmHost(ch.hostName)) {
                ok = configureHost(entry, ch.hostName, &ch, info, false);
            }
        }
        for (const Target& target : targets) {
            if (!ok) {
                break;
            }
            ok = configureHost(entry, target.name, target.clusterHost, info, explicitLine);
            // The hosts a type or model line reached are listed as well. A second such line
            // therefore leaves them as they are, while a line naming the host still replaces its
            // values.
            if (explicitLine) {
                explicitHosts.add(target.name);
            }
        }
        // The line is also kept under its type or model name. This must happen before the entry is
        // freed below, as the record borrows the entry's pointers.
        if (ok && typeModelFlag != 0) {
            typeModelEnt record{const_cast<char*>(hostName), entry};
            ok = predefinedThresholdTypeModel(&record, TM_ADD, nullptr, nullptr) == 0 ||
                 vyqerrno != 55;
        }
        freeHostConf(&entry);
        if (!ok) {
            vyqerrno = 55;
            return 0;
        }
    }
    // A missing End line does not discard the section: the hosts read so far stay, job-VM hosts
    // are added as at a proper end, and 98 marks the result as doubtful.
    vy_syslog(LOG_ERR, "%s: File %s at line %d, premature EOF", kFn, file, *lineNum);
    vyqerrno = 98;
    return jobVmMode() && !addJobVmHosts(seen, info) ? 0 : 1;
}

// With deep 1 the texts inside the records are freed too, which is right only for a record that
// owns them. The reader's own result shares its texts with the tables and must be released with
// deep 0. The record itself stays allocated and is reset, so it can be filled again.
void freeHostsConf(hostsFileConf* conf, int deep) {
    if (conf != nullptr) {
        for (int i = 0; deep == 1 && i < conf->numHosts; ++i) {
            freeHostConf(&conf->hosts[i]);
        }
        for (int i = 0; deep == 1 && i < conf->numHparts; ++i) {
            freePartitionRecord(&conf->hparts[i]);
        }
        for (int i = 0; deep == 1 && i < conf->numHgroups; ++i) {
            freeGroupRecord(&conf->hgroups[i]);
        }
        free(conf->hosts);
        free(conf->hparts);
        free(conf->hgroups);
        *conf = hostsFileConf{};
    }
    // Stands outside the null test, so the compiled pattern goes even when there is no record.
    releaseRegexValue(re_hosts_pattern);
    re_hosts_pattern = nullptr;
}

namespace {

// Everything of a read dropped after a fatal error.
hostsFileConf* failRead() {
    // The shallow release drops only the result's arrays; the texts they point to are freed once,
    // with the tables. 97 is set last, so the caller sees it whatever the failing section or the
    // clean-up left.
    freeHostsConf(hostsConf, 0);
    freeHostTables(1);
    vyqerrno = 97;
    return nullptr;
}

// A copy of the cluster information whose resource table has the load
// indices first, each group in its order. False when memory ran out.
bool copyInfo(const vyInfo* info) {
    if (infoCopy == nullptr) {
        infoCopy = static_cast<vyInfo*>(calloc(1, sizeof(vyInfo)));
        if (infoCopy == nullptr) {
            return false;
        }
    }
    // The old table is freed before the assignment overwrites its pointer. The pointer is then set
    // to null so that, if malloc() fails, the next read does not free the table belonging to the
    // caller. Other pointers in the copy stay shared with the caller's information.
    free(infoCopy->resTable);
    *infoCopy = *info;
    infoCopy->resTable = nullptr;
    if (info->nRes <= 0 || info->resTable == nullptr) {
        infoCopy->nRes = 0;
        return true;
    }
    infoCopy->resTable =
        static_cast<resItem*>(malloc(sizeof(resItem) * static_cast<size_t>(info->nRes)));
    if (infoCopy->resTable == nullptr) {
        return false;
    }
    int k = 0;
    auto isIndex = [](const resItem& r) {
        return (r.flags & RES_DYNAMIC) != 0 && r.valueType == RES_NUMERIC;
    };
    // The first pass takes the dynamic numeric resources, the second the rest. A table of static
    // S1, index I1, static S2, index I2 becomes I1, I2, S1, S2, the order addJobVmHosts() relies
    // on when it matches index k to resource k.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < info->nRes; ++i) {
            if (isIndex(info->resTable[i]) == (pass == 0)) {
                infoCopy->resTable[k++] = info->resTable[i];
            }
        }
    }
    return true;
}

// The collected host-name ranges made into the include expression.
void makeHostsPattern(const char* file, int lastLine) {
    // An empty pattern leaves re_hosts_pattern null, as the start of the read set it.
    if (hostNamePatterns == nullptr || hostNamePatterns[0] == '\0') {
        free(hostNamePatterns);
        hostNamePatterns = nullptr;
        return;
    }
    if (logclass & (LC_EXEC | LC_TRACE)) {
        vy_syslog(LOG_DEBUG, "%s,%d: batch_hosts_pattern: %s.", file, 11270, hostNamePatterns);
    }
    int before = vyqerrno;
    // Cleared so that a 249 seen below comes from this conversion. handleRegMember() answers 0 for
    // a refused pattern as well, so the answer alone does not tell success.
    vyqerrno = 0;
    void* include = nullptr;
    void* exclude = nullptr;
    int converted = handleRegMember(hostNamePatterns, &include, &exclude);
    if (converted == 0 && vyqerrno == 249) {
        releaseRegexValue(include);
        releaseRegexValue(exclude);
        // Set to null after the release because the second conversion may leave a side untouched,
        // and the code below would then release the old value again.
        include = exclude = nullptr;
        char* rewritten = nullptr;
        // One retry with the pattern rewritten. If nothing could be rewritten, vyqerrno is still
        // 249 and the warning below is reached just as after a second refusal.
        if (preprocess_reg_exp(hostNamePatterns, &rewritten) > 0) {
            vyqerrno = 0;
            converted = handleRegMember(rewritten, &include, &exclude);
        }
        free(rewritten);
        if (converted == 0 && vyqerrno == 249) {
            vy_syslog(LOG_WARNING,
                      "%s: File %s at line %d: Invalid regular expression <%s>; ignoring line",
                      kReader, file, lastLine, hostNamePatterns);
            vyqerrno = 98;
        }
    }
    releaseRegexValue(exclude);
    // Only a clean conversion hands the include side over to the global, which then owns it. In
    // the other cases it is released here, and the exclude side is not kept in any case.
    if (converted == 0 && vyqerrno != 249 && vyqerrno != 98) {
        re_hosts_pattern = include;
    } else {
        releaseRegexValue(include);
    }
    // The read's own result is put back, unless the pattern was refused: then 98 must stay for the
    // caller to see.
    if (vyqerrno != 98) {
        vyqerrno = before;
    }
    free(hostNamePatterns);
    hostNamePatterns = nullptr;
}

template <typename T>
bool copyOut(T** array, int* count, const T* const* records, int n) {
    *array = nullptr;
    *count = 0;
    // No records is a success with a null array and count 0; malloc(0) could return null and look
    // like exhausted memory.
    if (n <= 0) {
        return true;
    }
    *array = static_cast<T*>(malloc(sizeof(T) * static_cast<size_t>(n)));
    if (*array == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", kReader, "malloc",
                  static_cast<int>(sizeof(T)) * n);
        return false;
    }
    // Copies the structures but not what they point to, so the result must not outlive the tables.
    for (int i = 0; i < n; ++i) {
        (*array)[i] = *records[i];
    }
    *count = n;
    return true;
}

}  // namespace

// Reads the whole file: state of the last read is dropped, each section goes to its reader, which
// fills the global tables, and the tables are copied into hostsConf at the end. The returned
// record belongs to this code and is reused by the next call. On success vyqerrno is 0, or 98 when
// something was refused or skipped; null means no result.
hostsFileConf* vyq_readhost(confHandle* handle, vyInfo* info, int options, clusterConf* cluster) {
    vyqerrno = 0;
    if (info == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s is Null", kReader, "vyinfo");
        vyqerrno = 97;
        return nullptr;
    }
    if (cluster == nullptr && options != 0) {
        vy_syslog(LOG_ERR, "%s: %s is Null", kReader, "clusterConf");
        return nullptr;
    }
    if (options != 0 && usersConf == nullptr) {
        vy_syslog(LOG_INFO, "%s: default user will be used.", kReader);
        if (setDefaultUser() != 0) {
            vy_syslog(LOG_ERR, "%s: %s() failed.", kReader, "setDefaultUser");
            return nullptr;
        }
    }
    if (handle == nullptr || handle->cursor == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s is Null", kReader, handle == nullptr ? "conf" : "confhandle");
        vyqerrno = 97;
        return nullptr;
    }
    // Cleared a second time, as setDefaultUser() above may have left a value.
    vyqerrno = 0;
    groupCondenseConfigured = 0;
    // The clusters of the last pass go; those the users reader put in this
    // pass are the ones the group sections and the later readers know.
    resetKnownClustersForPass();
    // Values kept from the last read are reset before any section is read. A default template left
    // over would make a later Host section refuse its default line as specified twice.
    assignHostDefaultValue(nullptr, 1);
    resetDefaultUserJobLimit();
    defaultExitRate = kUnsetUp;
    dropJobVmTable();
    // Job-VM mode needs a predicate that says yes and a cluster to take the hosts from. The table
    // must be filled before the first Host section, because do_Hosts() refuses lines that name
    // such a host.
    if (jobVmPredicate != nullptr && jobVmPredicate() != 0 && cluster != nullptr) {
        jobvmHostsTab = static_cast<hTable*>(calloc(1, sizeof(hTable)));
        if (jobvmHostsTab == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "init_jobvmHostsTab", "calloc",
                      static_cast<int>(sizeof(hTable)));
            vyqerrno = 97;
            return nullptr;
        }
        h_initTab(jobvmHostsTab, 1000);
        for (int i = 0; i < cluster->numHosts; ++i) {
            const clusterHostEntry& ch = cluster->hosts[i];
            for (int r = 0; r < ch.nRes; ++r) {
                // A host counts as a job VM when one of its resources is named exactly "jobvm";
                // empty places in the list are passed over.
                if (ch.resList[r] != nullptr && strcmp(ch.resList[r], "jobvm") == 0) {
                    int isNew = 0;
                    h_addEnt_(jobvmHostsTab, ch.hostName, &isNew);
                }
            }
        }
    }
    // The section reader gets this copy and not the caller's information, since its columns and
    // thresholds need the load indices in front.
    if (!copyInfo(info)) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", kReader, "malloc",
                  static_cast<int>(sizeof(vyInfo)));
        vyqerrno = 97;
        return nullptr;
    }
    setClusterConfForRead(cluster);
    if (hostsConf == nullptr) {
        hostsConf = static_cast<hostsFileConf*>(calloc(1, sizeof(hostsFileConf)));
        if (hostsConf == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "handleHostMem", "malloc",
                      static_cast<int>(sizeof(hostsFileConf)));
            vyqerrno = 97;
            return nullptr;
        }
    }
    // The result shares the tables' texts: the tables free them.
    freeHostsConf(hostsConf, 0);
    // All tables start empty, so hosts and groups of the last read cannot be taken for duplicates
    // or stay behind in the new result.
    freeHostTables(1);
    hostGroupIndexOn();
    initCU_hostMaps();
    // The handle may have been read before; without this, reading would start wherever the last
    // user stopped.
    rewindConfHandle(handle);

    const char* file = confFileName(handle);
    int lineNum = 0;
    int hostSections = 0;
    bool hostAccepted = false;
    bool warned = false;
    char* begin;
    while ((begin = getBeginLine_conf(handle, &lineNum)) != nullptr) {
        file = confFileName(handle);
        std::vector<std::string> words = confWords(begin);
        if (words.empty()) {
            // An unnamed section is skipped and remembered only as a warning, so the rest of the
            // file still counts.
            skipUnnamedSection(handle, kReader, file, &lineNum);
            warned = true;
            continue;
        }
        const std::string section = words[0];
        const char* name = section.c_str();
        int read = 0;
        // Cleared for each section, so what sectionEnded() finds comes from the section just read;
        // problems of earlier ones are kept in warned.
        vyqerrno = 0;
        if (strcasecmp(name, "host") == 0) {
            // The counter goes up even when the section is refused. The second and later ones
            // carry the flag that makes do_Hosts() look for a default line of an earlier section.
            int sectionOptions =
                hostSections++ == 0 ? options : options | HOSTS_OPT_LATER_HOST_SECTION;
            read = funcTimed_("vyq_readhost/do_Hosts", 1, [&] {
                return do_Hosts(handle, file, &lineNum, infoCopy, sectionOptions);
            });
            hostAccepted = hostAccepted || read != 0;
        } else if (strcasecmp(name, "hostgroup") == 0) {
            read = funcTimed_("vyq_readhost/do_Groups", 1, [&] {
                return do_Groups(hostgroups, handle, file, &lineNum, &numofhgroups, options);
            });
        } else if (strcasecmp(name, "ComputeUnit") == 0) {
            // Compute units go into the same table as host groups and are told apart only by the
            // option flag, so both kinds come out in the result's hgroups.
            read = funcTimed_("vyq_readhost/do_CUs", 1, [&] {
                return do_Groups(hostgroups, handle, file, &lineNum, &numofhgroups,
                                 options | HOSTS_OPT_COMPUTE_UNIT);
            });
        } else if (strcasecmp(name, "hostpartition") == 0) {
            read = do_hPartition(handle, file, &lineNum, options);
        } else {
            skipUnknownSection(handle, kReader, file, &lineNum, name);
            warned = true;
            continue;
        }
        // A fatal end of one section discards the whole read, including the sections already
        // accepted.
        if (!sectionEnded(read, &warned)) {
            return failRead();
        }
    }
    // A file without a usable Host section still gives a result, with 98 as the sign; groups and
    // partitions that were read are kept.
    if (!hostAccepted) {
        vy_syslog(LOG_ERR, "%s: Host section missing or invalid.", kReader);
        warned = true;
    }
    // Copied only after the last section, because the tables may still be moved by realloc() while
    // sections add to them.
    if (!copyOut(&hostsConf->hosts, &hostsConf->numHosts, hostEntries, numofhosts) ||
        !copyOut(&hostsConf->hgroups, &hostsConf->numHgroups, hostgroups, numofhgroups)) {
        return failRead();
    }
    // The partitions are held as an array of records, while copyOut() takes an array of pointers,
    // so a list of their addresses is made first.
    std::vector<const hostPartition*> parts;
    for (int i = 0; i < numofHostPartitions; ++i) {
        parts.push_back(&hostPartitions[i]);
    }
    if (!copyOut(&hostsConf->hparts, &hostsConf->numHparts, parts.data(), numofHostPartitions)) {
        return failRead();
    }
    // Must be set before the pattern is made: makeHostsPattern() saves this value, puts it back
    // afterwards, and raises it to 98 if the pattern is refused.
    vyqerrno = warned ? 98 : 0;
    makeHostsPattern(file, lineNum);
    return hostsConf;
}
