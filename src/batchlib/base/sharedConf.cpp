// The reader of vyr.shared.
#include "batchlib/base/sharedConf.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/lineReader.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/sectionFile.h"
#include "batchlib/base/strUtil.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/wordReader.h"

// vy_readshared copies these rows, in this order, to the front of the resource table, so a row
// number here is also the resource's index there. Moving a row changes the indexes that callers
// see.
const resItem builtInRes[] = {
    {"r15s", "15-second CPU run queue length", 1, 0, 0x47, 15},
    {"r1m", "1-minute CPU run queue length (alias: cpu)", 1, 0, 0x47, 15},
    {"r15m", "15-minute CPU run queue length", 1, 0, 0x47, 15},
    {"ut", "1-minute CPU utilization (0.0 to 1.0)", 1, 0, 0x7, 15},
    {"pg", "Paging rate (pages/second)", 1, 0, 0x7, 15},
    {"io", "Disk IO rate (Kbytes/second)", 1, 0, 0x7, 15},
    {"ls", "Number of login sessions (alias: login)", 1, 0, 0x7, 30},
    {"it", "Idle time (minutes) (alias: idle)", 1, 1, 0x7, 30},
    {"tmp", "Disk space in /tmp (Mbytes)", 1, 1, 0x7, 120},
    {"swp", "Available swap space (Mbytes) (alias: swap)", 1, 1, 0x7, 15},
    {"mem", "Available memory (Mbytes)", 1, 1, 0x7, 15},
    {"ncpus", "Number of CPUs", 1, 1, 0x105, 0},
    {"ndisks", "Number of local disks", 1, 1, 0x105, 0},
    {"maxmem", "Maximum memory (Mbytes)", 1, 1, 0x105, 0},
    {"maxswp", "Maximum swap space (Mbytes)", 1, 1, 0x105, 0},
    {"maxtmp", "Maximum /tmp space (Mbytes)", 1, 1, 0x105, 0},
    {"cpuf", "CPU factor", 1, 1, 0x105, 0},
    {"type", "Host type", 2, 2, 0x105, 0},
    {"model", "Host model", 2, 2, 0x105, 0},
    {"status", "Host status", 2, 2, 0x105, 0},
    {"rexpri", "Remote execution priority", 1, 2, 0x105, 0},
    {"server", "VYR server host", 0, 2, 0x105, 0},
    {"hname", "Host name", 2, 2, 0x105, 0},
};
const int builtInResCount_ = sizeof builtInRes / sizeof builtInRes[0];

// Row i belongs to row i of kBuiltInMap and of g_mapOn, so a row added, removed or moved here
// needs the same change in kBuiltInMap.
const resItem builtInExtRes[] = {
    {"tlu", "Time span since last update (Seconds)", 1, 0, 0x106, 15},
    {"llu", "Last date and time of LIM update (Seconds)", 1, 0, 0x106, 15},
    {"nprocs", "Number of physical processors", 1, 1, 0x105, 0},
    {"ncores", "Number of cores per physical processor", 1, 1, 0x105, 0},
    {"nthreads", "Number of threads per processor core", 1, 1, 0x105, 0},
    {"setnprocs", "Set the number of processors", 1, 1, 0x305, 0},
    {"setncores", "Set the total number of cores", 1, 1, 0x305, 0},
};
const int builtInExtResCount_ = sizeof builtInExtRes / sizeof builtInExtRes[0];

// Capacity of g_info.resTable in entries, not the number in use, which is g_info.nRes.
// growResources doubles it, so it has to be above 0 before the first growth.
int sizeofRes = 0;

namespace {

// Says whether a predefined external resource is on without being asked for, and what location it
// reports, null for none.
struct MapRow {
    bool onByDefault;
    const char* location;
};
// By default nprocs, ncores and nthreads are on; the other rows need to be named in
// UXT_PREDEFINED_RESOURCES.
const MapRow kBuiltInMap[] = {{false, "[default]"}, {false, "[default]"}, {true, nullptr},
                              {true, nullptr},      {true, nullptr},      {false, nullptr},
                              {false, nullptr}};
// The switches in force, filled by readMap; read them only after it has run.
bool g_mapOn[sizeof kBuiltInMap / sizeof kBuiltInMap[0]];
bool g_mapRead = false;
// Becomes true when the parameter names a predefined resource that can be set.
bool g_setRangeCheck = false;

// -1 means undecided. vy_readshared then settles it to 0 or 1 from what the Resource section
// defines.
int g_gpuAutoConfig = -1;
// 1 means enabled. A -1 set from outside takes over the automatic configuration's value at the end
// of a read.
int g_gpuNewSyntax = 0;
// Remembers that a Resource line named a GPU resource while the automatic configuration was
// undecided.
bool g_handDefinedGpu = false;

// These are compared as prefixes, so a numbered name such as "gpu_mode0" matches through
// "gpu_mode".
const char* const kGpuNames[] = {"ngpus_physical",
                                 "gpu_topology",
                                 "ngpus_shared",
                                 "ngpus_excl_t",
                                 "ngpus_excl_p",
                                 "ngpus_prohibited",
                                 "ngpus",
                                 "gpu_driver",
                                 "gpu_mode",
                                 "gpu_temp",
                                 "gpu_ecc",
                                 "gpu_model",
                                 "gpu_ut",
                                 "gpu_mut",
                                 "gpu_mtotal",
                                 "gpu_mused",
                                 "gpu_pstate",
                                 "gpu_shared_avg_ut",
                                 "gpu_shared_avg_mut",
                                 "gpu_status",
                                 "gpu_error",
                                 "gpu_factor",
                                 "gpu_busid",
                                 "gpu_maxfactor",
                                 "gpu_matrix"};

// Shared by the checks of host type, host model, resource and index names, and printed in their
// messages.
const char kForbidden[] = ",.!-=+*/[]@:&|{}'`\"";

// The one result of the reader, reused by the next read. g_conf points to it through lsinfo, so
// what a caller holds changes when the file is read again.
vyInfo g_info{};
sharedConf* g_conf = nullptr;

// Which sections a file (and the files it includes) gave.
struct Seen {
    bool hostModel = false;
    bool resource = false;
    bool hostType = false;
    bool cluster = false;
};

// The state of one file being read.
struct Reader {
    FILE* fp;
    const char* path;
    int lineNum = 0;
    // An included file's Reader points to the same Seen as the main file, so sections given there
    // count for the main file too.
    Seen* seen;
};

// Works out once which predefined external resources are on. The parameter must be loaded before
// the first call, because a later change has no effect until resetSharedConf_ clears the flag.
void readMap() {
    if (g_mapRead) {
        return;
    }
    g_mapRead = true;
    // The defaults go in first and the parameter can then only switch rows on, so it cannot
    // disable a default one.
    for (size_t i = 0; i < sizeof kBuiltInMap / sizeof kBuiltInMap[0]; ++i) {
        g_mapOn[i] = kBuiltInMap[i].onByDefault;
    }
    const char* value = genParams_[GP_UXT_PREDEFINED_RESOURCES].paramValue;
    if (value == nullptr) {
        return;
    }
    char buffer[4096];
    // A copy is split because splitWords_ writes terminators into its buffer. Text beyond 4095
    // characters is cut off.
    snprintf(buffer, sizeof buffer, "%s", value);
    char* words[256];
    int count = 0;
    splitWords_(buffer, &count, words, 256);
    bool any = false;
    for (int w = 0; w < count; ++w) {
        for (int i = 0; i < builtInExtResCount_; ++i) {
            // The parameter's names match without regard to case, while the names of resource
            // lines are compared exactly elsewhere.
            if (strcasecmp(words[w], builtInExtRes[i].name) == 0) {
                g_mapOn[i] = true;
                any = true;
                if (builtInExtRes[i].flags & RES_SETTABLE) {
                    g_setRangeCheck = true;
                }
            }
        }
    }
    if (!any && (logclass & LC_EXEC)) {
        vy_syslog(LOG_DEBUG, "There is no valid predefined resource in UXT_PREDEFINED_RESOURCES");
    }
}

// A linear search with exact case. The built-in resources are in the table from the start, so
// their names are found as well.
int resIndex(const char* name) {
    for (int i = 0; i < g_info.nRes; ++i) {
        if (strcmp(g_info.resTable[i].name, name) == 0) {
            return i;
        }
    }
    return -1;
}

bool hasForbidden(const char* name) {
    return strpbrk(name, kForbidden) != nullptr;
}

// Reads the header of a vertical section; false when the section was skipped
// or ended (*ended tells which).
enum class Header { Ok, Empty, Eof, Skipped };

// Handles the first line after Begin for a vertical section. On Ok the keys have their columns and
// data lines can follow; otherwise the caller must not read on. The format receives the function
// name, path and line number, in that order.
Header readHeader(Reader& r, const char* fn, const char* section, const char* horizontalName,
                  keywordRow* keys, int allRequired, const char* badHeaderFormat,
                  bool skipHorizontal = true) {
    char* line = takeNextLine_(r.fp, &r.lineNum, 1);
    if (line == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d): Premature EOF in section %s", fn, r.path, r.lineNum,
                  section);
        return Header::Eof;
    }
    if (isSectionEnd_(line, r.path, &r.lineNum, section)) {
        // The End line has been consumed, so there is nothing left to skip.
        return Header::Empty;
    }
    // A '=' anywhere in the line is taken as the sign of a horizontal section.
    if (strchr(line, '=') != nullptr) {
        vy_syslog(LOG_ERR,
                  "%s: File %s at line %d: Horizontal %s section not implemented yet; use "
                  "vertical format; section ignored",
                  fn, r.path, r.lineNum, horizontalName);
        if (skipHorizontal) {
            doSkipSection(r.fp, &r.lineNum, r.path, section);
        }
        return Header::Skipped;
    }
    if (!setKeyIndexes_(keys, line, allRequired)) {
        vy_syslog(LOG_ERR, badHeaderFormat, fn, r.path, r.lineNum);
        // The rest is read up to End here, because without a valid header its lines cannot be
        // matched to columns.
        doSkipSection(r.fp, &r.lineNum, r.path, section);
        return Header::Skipped;
    }
    return Header::Ok;
}

// The next data line of a section; null at its End line (*eof false) or at
// the end of the file (*eof true, Premature EOF logged).
char* nextDataLine(Reader& r, const char* fn, const char* section, bool* eof) {
    *eof = false;
    char* line = takeNextLine_(r.fp, &r.lineNum, 1);
    if (line == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d): Premature EOF in section %s", fn, r.path, r.lineNum,
                  section);
        *eof = true;
        return nullptr;
    }
    // A badly named End is accepted here too, after isSectionEnd_ has logged it.
    if (isSectionEnd_(line, r.path, &r.lineNum, section)) {
        return nullptr;
    }
    return line;
}

// Adds the section's names to g_info.hostTypes. True tells readSections that the section was
// given, even if its lines were all dropped; an empty or skipped section gives false.
bool doHostTypes(Reader& r) {
    const char* fn = "do_HostTypes";
    keywordRow keys[] = {{"TYPENAME", nullptr, -1}, {nullptr, nullptr, -1}};
    Header h = readHeader(r, fn, "HostType", "HostType", keys, 1,
                          "%s: %s(%d): keyword line format error for section HostType, ignoring "
                          "section");
    if (h != Header::Ok) {
        return h == Header::Eof;
    }
    bool eof = false;
    char* line;
    while ((line = nextDataLine(r, fn, "HostType", &eof)) != nullptr) {
        if (fillKeyValues_(keys, line) < 0) {
            vy_syslog(LOG_ERR,
                      "%s: %s(%d): values do not match keys for section hosttype, ignoring line",
                      fn, r.path, r.lineNum);
            // The table is already empty after a failed fill, so there is nothing to free before
            // going on.
            continue;
        }
        // The header was read with allRequired set, so a filled line has a value in this row.
        const char* name = keys[0].val;
        if (hasForbidden(name)) {
            vy_syslog(LOG_ERR, "%s: %s(%d): illegal character (one of %s), ignoring type %s", fn,
                      r.path, r.lineNum, kForbidden, name);
        } else if (strlen(name) >= MAX_NAME_LEN) {
            vy_syslog(LOG_ERR,
                      "%s: %s(%d): host type name %s is too long (maximum is %d characters); "
                      "ignoring type",
                      fn, r.path, r.lineNum, name, MAX_NAME_LEN - 1);
        } else if (g_info.nTypes >= MAX_HOST_TYPES) {
            vy_syslog(LOG_ERR,
                      "%s: %s around line %d: Too many host types defined in section HostType. "
                      "You can only define up to %d host types; host type %s ignored",
                      "addHostType", r.path, r.lineNum, MAX_HOST_TYPES, name);
        } else {
            bool repeated = false;
            for (int i = 0; i < g_info.nTypes; ++i) {
                repeated = repeated || strcmp(g_info.hostTypes[i], name) == 0;
            }
            if (repeated) {
                vy_syslog(LOG_ERR, "%s: %s around line %d: host type %s multiply defined",
                          "addHostType", r.path, r.lineNum, name);
            } else {
                // The length test above makes the copy fit, and the count test keeps the index
                // inside the array.
                strcpy(g_info.hostTypes[g_info.nTypes++], name);
            }
        }
        // The name was copied, so the row's text can go before the next line.
        freeKeyValues_(keys);
    }
    freeKeyValues_(keys);
    return true;
}

// Adds one entry per architecture of a model to the parallel arrays of g_info. The header may
// leave columns out, so null values are handled on each line.
bool doHostModels(Reader& r) {
    const char* fn = "do_HostModels";
    keywordRow keys[] = {{"MODELNAME", nullptr, -1},
                         {"CPUFACTOR", nullptr, -1},
                         {"ARCHITECTURE", nullptr, -1},
                         {nullptr, nullptr, -1}};
    Header h = readHeader(r, fn, "HostModel", "HostModel", keys, 0,
                          "%s: %s(%d): keyword line format error for section hostmodel, ignoring "
                          "section");
    if (h != Header::Ok) {
        return h == Header::Eof;
    }
    bool eof = false;
    char* line;
    while ((line = nextDataLine(r, fn, "HostModel", &eof)) != nullptr) {
        if (fillKeyValues_(keys, line) < 0) {
            vy_syslog(LOG_ERR,
                      "%s: %s(%d): values do not match keys for section hostmodel, ignoring line",
                      fn, r.path, r.lineNum);
            continue;
        }
        const char* name = keys[0].val != nullptr ? keys[0].val : "";
        const char* factorText = keys[1].val;
        // The text is checked before atof, which would accept "1.5x" as 1.5. A missing or
        // malformed factor becomes 0 and is refused just below with the negative ones.
        float factor = factorText != nullptr && isFloatStr_(factorText)
                           ? static_cast<float>(atof(factorText))
                           : 0.0f;
        if (factor <= 0.0f) {
            vy_syslog(LOG_ERR, "%s: %s(%d): Bad cpuFactor for host model %s, ignoring line", fn,
                      r.path, r.lineNum, name);
            freeKeyValues_(keys);
            continue;
        }
        if (hasForbidden(name)) {
            vy_syslog(LOG_ERR, "%s: %s(%d): illegal character (one of %s), ignoring model %s", fn,
                      r.path, r.lineNum, kForbidden, name);
            freeKeyValues_(keys);
            continue;
        }
        // An empty name, which a missing MODELNAME column also gives, is refused here along with
        // the long ones.
        if (name[0] == '\0' || strlen(name) >= MAX_NAME_LEN) {
            vy_syslog(LOG_ERR,
                      "%s: %s(%d): host model name %s is too long (maximum is %d characters); "
                      "ignoring model",
                      fn, r.path, r.lineNum, name, MAX_NAME_LEN - 1);
            freeKeyValues_(keys);
            continue;
        }
        // The value "(a b)" for ARCHITECTURE gives two entries with the same model name and CPU
        // factor, one for "a" and one for "b".
        std::vector<std::string> archs;
        if (keys[2].val != nullptr && keys[2].val[0] != '\0') {
            std::string all = keys[2].val;
            char* cursor = &all[0];
            char* word;
            while ((word = takeNextWord_(&cursor)) != nullptr) {
                archs.push_back(word);
            }
        } else {
            // A model without an architecture still needs one entry, so the loop gets an empty
            // name to run on.
            archs.push_back("");
        }
        for (const std::string& arch : archs) {
            bool duplicate = false;
            // Empty architectures are exempt from the uniqueness test, otherwise only one model
            // could leave the column out.
            for (int i = 0; !arch.empty() && i < g_info.nModels; ++i) {
                duplicate = duplicate || arch == g_info.hostArchs[i];
            }
            if (duplicate) {
                vy_syslog(LOG_ERR,
                          "%s: %s around line %d: Duplicate host architecture type found in "
                          "section HostModel. Architecture type must be unique; host model %s "
                          "ignored",
                          "addHostModel", r.path, r.lineNum, name);
                // Only this architecture is dropped; the others on the line are still tried.
                continue;
            }
            if (arch.size() >= MAX_ARCH_LEN) {
                vy_syslog(LOG_ERR,
                          "%s: %s(%d): architecture %s of host model %s is too long (maximum is "
                          "%d characters); ignored",
                          "addHostModel", r.path, r.lineNum, arch.c_str(), name, MAX_ARCH_LEN - 1);
                continue;
            }
            if (g_info.nModels >= MAX_HOST_MODELS) {
                vy_syslog(LOG_ERR,
                          "%s: %s around line %d: Too many host models defined in section "
                          "HostModel. You can only define up to %d host models; host model %s "
                          "ignored",
                          "addHostModel", r.path, r.lineNum, MAX_HOST_MODELS - 2, name);
                continue;
            }
            // The three arrays share one index, so they are filled together and the count goes up
            // last. The length tests above keep both copies within bounds.
            strcpy(g_info.hostModels[g_info.nModels], name);
            strcpy(g_info.hostArchs[g_info.nModels], arch.c_str());
            g_info.cpuFactor[g_info.nModels] = factor;
            ++g_info.nModels;
        }
        freeKeyValues_(keys);
    }
    freeKeyValues_(keys);
    return true;
}

// A single letter in either case is accepted. "yes" is neither yes nor no for these two tests, so
// the callers refuse it.
bool isYes(const char* v) {
    return strcasecmp(v, "Y") == 0;
}

bool isNo(const char* v) {
    return strcasecmp(v, "N") == 0;
}

// One Resource line into a new entry; false when the line is dropped.
bool resourceEntry(Reader& r, keywordRow* keys, resItem& res) {
    const char* fn = "do_Resources";
    // The order must match the keyword rows in doResources, because these numbers index that
    // table.
    enum { NAME, TYPE, INTERVAL, INCREASING, RELEASE, CONSUMABLE, DESCRIPTION };
    const char* name = keys[NAME].val != nullptr ? keys[NAME].val : "";
    res = resItem{};
    snprintf(res.name, sizeof res.name, "%s", name);
    // The starting point is a host-based boolean without an order; the columns given on the line
    // then change it.
    res.valueType = RES_BOOLEAN;
    res.orderType = RES_NA;
    res.flags = RES_HOSTBASED;
    // A column left out of the header is null and "-" is an empty string; both count as not given
    // and take the default.
    auto given = [&](int k) { return keys[k].val != nullptr && keys[k].val[0] != '\0'; };
    if (given(TYPE)) {
        const char* t = keys[TYPE].val;
        if (strcasecmp(t, "Boolean") == 0) {
            res.valueType = RES_BOOLEAN;
        } else if (strcasecmp(t, "Numeric") == 0) {
            res.valueType = RES_NUMERIC;
        } else if (strcasecmp(t, "String") == 0) {
            res.valueType = RES_STRING;
        } else if (strcmp(t, "!") == 0) {
            res.valueType = RES_EXTERNAL;
        } else {
            vy_syslog(LOG_ERR,
                      "%s: %s(%d): resource type <%s> for resource <%s> is not valid; ignoring "
                      "resource <%s> in section resource",
                      fn, r.path, r.lineNum, t, name, name);
            return false;
        }
    }
    if (given(INTERVAL)) {
        const char* v = keys[INTERVAL].val;
        // The text is tested first because atoi would read "30s" as 30. "0" and negative numbers
        // are refused by the second test.
        if (!isIntStr_(v) || atoi(v) < 1) {
            vy_syslog(LOG_ERR,
                      "%s: %s(%d): INTERVAL <%s> for resource <%s> should be a integer greater "
                      "than 0; ignoring resource <%s> in section resource",
                      fn, r.path, r.lineNum, v, name, name);
            return false;
        }
        res.interval = atoi(v);
        // Giving an interval is what makes a resource dynamic; without one it stays static.
        res.flags |= RES_DYNAMIC;
    }
    bool numeric = res.valueType == RES_NUMERIC;
    if (given(INCREASING)) {
        const char* v = keys[INCREASING].val;
        // For other types the setting is logged and ignored but the resource is kept, unlike
        // RELEASE and CONSUMABLE, which drop it.
        if (numeric) {
            if (isYes(v)) {
                res.orderType = RES_INCR;
            } else if (isNo(v)) {
                res.orderType = RES_DECR;
            } else {
                vy_syslog(LOG_ERR,
                          "%s: %s(%d): INCREASING <%s> for resource <%s> is not valid; ignoring "
                          "resource <%s> in section resource",
                          fn, r.path, r.lineNum, v, name, name);
                return false;
            }
        } else {
            vy_syslog(LOG_ERR,
                      "%s: %s(%d): INCREASING <%s> is not used by the resource <%s> with type "
                      "<%s>; ignoring INCREASING",
                      fn, r.path, r.lineNum, v, name,
                      res.valueType == RES_BOOLEAN ? "BOOLEAN" : "STRING");
        }
    } else if (numeric) {
        // A numeric resource has no default order, so leaving INCREASING out drops the line.
        vy_syslog(LOG_ERR,
                  "%s: %s(%d): No INCREASING specified for a numeric resource <%s>; ignoring "
                  "resource <%s> in section resource",
                  fn, r.path, r.lineNum, name, name);
        return false;
    }
    if (given(RELEASE)) {
        const char* v = keys[RELEASE].val;
        if (!numeric) {
            vy_syslog(LOG_ERR,
                      "doresources:%s(%d): RELEASE cannot be defined for resource <%s> which "
                      "isn't a numeric resource; ignoring resource <%s> in section resource",
                      r.path, r.lineNum, name, name);
            return false;
        }
        if (isYes(v)) {
            res.flags |= RES_RELEASE;
        } else if (!isNo(v)) {
            vy_syslog(LOG_ERR,
                      "doresources:%s(%d): RELEASE defined for resource <%s> should be 'Y', "
                      "'y', 'N' or 'n' not <%s>; ignoring resource <%s> in section resource",
                      r.path, r.lineNum, name, v, name);
            return false;
        }
    } else if (numeric) {
        // Numeric resources are released unless the line says N, so leaving the column out means
        // the same as Y.
        res.flags |= RES_RELEASE;
    }
    if (given(CONSUMABLE)) {
        const char* v = keys[CONSUMABLE].val;
        if (!numeric) {
            vy_syslog(LOG_ERR,
                      "%s: %s(%d): CONSUMABLE cannot be defined for resource <%s>. CONSUMABLE "
                      "must be a numeric resource; ignoring resource <%s> in section Resource",
                      "doresources", r.path, r.lineNum, name, name);
            return false;
        }
        // The flag marks the exception: N sets it, and Y leaves the flags as they are.
        if (isNo(v)) {
            res.flags |= RES_NOTCONSUMABLE;
        } else if (!isYes(v)) {
            vy_syslog(LOG_ERR,
                      "%s: %s(%d): CONSUMABLE defined for resource <%s> should be 'Y', 'y', "
                      "'N' or 'n' not <%s>; ignoring resource <%s> in section Resource",
                      "doresources", r.path, r.lineNum, name, v, name);
            return false;
        }
    } else if (!numeric || res.orderType == RES_NA) {
        // Numeric resources reaching this point already have an order, so by default they stay
        // consumable and the others are marked as not consumable.
        res.flags |= RES_NOTCONSUMABLE;
    }
    if (keys[DESCRIPTION].val != nullptr) {
        // A description longer than the field is cut to fit, without a message.
        snprintf(res.des, sizeof res.des, "%s", keys[DESCRIPTION].val);
    }
    return true;
}

// The checks that come before the entry is built; false when the line is dropped.
bool resourceNameAccepted(Reader& r, const char* name) {
    const char* fn = "do_Resources";
    // 38 characters pass and 39 do not, which is what "less than 39" in the message says.
    if (strlen(name) > 38) {
        vy_syslog(LOG_ERR,
                  "%s: %s(%d): Resource name %s too long in section resource. Should be less "
                  "than %d characters,  ignoring line",
                  fn, r.path, r.lineNum, name, 39);
        return false;
    }
    // This covers only the predefined names that are switched on and cannot be set; a settable one
    // may still be defined in the file.
    if (isPredefinedExtRes_(name)) {
        vy_syslog(LOG_WARNING,
                  "%s: %s(%d): Predefined external resource <%s> cannot be overridden. Ignoring "
                  "line",
                  "do_Resource", r.path, r.lineNum, name);
        return false;
    }
    for (const char* gpu : kGpuNames) {
        // The prefix test picks out the GPU names, while the tests further down compare the exact
        // name.
        if (strncmp(name, gpu, strlen(gpu)) != 0) {
            continue;
        }
        // With automatic configuration on, GPU names are refused whatever the syntax setting is.
        if (g_gpuAutoConfig == 1) {
            vy_syslog(LOG_WARNING,
                      "%s: %s(%d): Resource <%s> is already specified as a predefined external "
                      "resource when VYR_GPU_AUTOCONFIG is enabled; ignoring <%s> as a shared "
                      "resource",
                      "do_Resource", r.path, r.lineNum, name, name);
            return false;
        }
        bool newSyntaxOnly =
            strcmp(name, "ngpus_shared") == 0 || strcmp(name, "ngpus_excl_p") == 0 ||
            strcmp(name, "ngpus_excl_t") == 0 || strcmp(name, "ngpus_prohibited") == 0;
        if (g_gpuNewSyntax == 1 && newSyntaxOnly) {
            vy_syslog(LOG_WARNING,
                      "%s: %s(%d): Resource <%s> is uneffective when VYQ_GPU_NEW_SYNTAX is "
                      "enabled; ignoring <%s> as a shared resource",
                      "do_Resource", r.path, r.lineNum, name, name);
            return false;
        }
        // ngpus_physical is the reverse case of the names above: it is accepted only when the new
        // syntax is on.
        if (g_gpuNewSyntax != 1 && strcmp(name, "ngpus_physical") == 0) {
            vy_syslog(LOG_WARNING,
                      "%s: %s(%d): Resource <%s> is uneffective when VYQ_GPU_NEW_SYNTAX is "
                      "disabled; ignoring <%s> as a shared resource",
                      "do_Resource", r.path, r.lineNum, name, name);
            return false;
        }
        // Noted for vy_readshared, which turns the automatic configuration off when it finds the
        // mark after the sections are read.
        if (g_gpuAutoConfig == -1) {
            g_handDefinedGpu = true;
        }
        // The tests above depend on the name and not on which prefix matched, so one match is
        // enough.
        break;
    }
    // The aliases login, swap, idle and cpu are not names in the resource table, where they are
    // ls, swp, it and r1m, so the lookup below would not catch them.
    static const char* const kBatchBuiltIns[] = {"slots", "maxslots", "login",
                                                 "swap",  "idle",     "cpu"};
    for (const char* builtIn : kBatchBuiltIns) {
        if (strcmp(name, builtIn) == 0) {
            vy_syslog(LOG_WARNING,
                      "%s: %s(%d): Batch built-in resource <%s> cannot be defined. Ignoring line",
                      "do_Resource", r.path, r.lineNum, name);
            return false;
        }
    }
    // The first definition stays in force; setIndex, by contrast, replaces an earlier dynamic one.
    if (resIndex(name) >= 0) {
        vy_syslog(LOG_ERR,
                  "%s: %s(%d): Resource name %s reserved or previously defined. Ignoring line", fn,
                  r.path, r.lineNum, name);
        return false;
    }
    if (hasForbidden(name)) {
        vy_syslog(LOG_ERR,
                  "%s: %s(%d): illegal character (one of %s): in resource name:%s, section "
                  "resource, ignoring line",
                  fn, r.path, r.lineNum, kForbidden, name);
        return false;
    }
    if (name[0] >= '0' && name[0] <= '9') {
        vy_syslog(LOG_ERR, "%s: %s(%d): Resource name <%s> begun with a digit is illegal; ignored",
                  fn, r.path, r.lineNum, name);
        return false;
    }
    return true;
}

// Makes sure there is room for one more entry and must be called before appending. The table can
// move when it grows, so references to entries and pointers to their names must be taken again
// afterwards.
bool growResources() {
    if (g_info.nRes < sizeofRes) {
        return true;
    }
    auto* grown = static_cast<resItem*>(
        realloc(g_info.resTable, sizeof(resItem) * static_cast<size_t>(sizeofRes) * 2));
    if (grown == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "do_Resources", "realloc");
        return false;
    }
    g_info.resTable = grown;
    // The capacity changes only after the reallocation succeeded; on failure the old table and its
    // size still agree. The first growth goes from 1000 to 2000.
    sizeofRes *= 2;
    return true;
}

// Reads the header itself and does not use readHeader, as it handles a horizontal section and a
// bad header a little differently.
bool doResources(Reader& r) {
    const char* fn = "do_Resources";
    keywordRow keys[] = {{"RESOURCENAME", nullptr, -1}, {"TYPE", nullptr, -1},
                         {"INTERVAL", nullptr, -1},     {"INCREASING", nullptr, -1},
                         {"RELEASE", nullptr, -1},      {"CONSUMABLE", nullptr, -1},
                         {"DESCRIPTION", nullptr, -1},  {nullptr, nullptr, -1}};
    char* header = takeNextLine_(r.fp, &r.lineNum, 1);
    if (header == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d): Premature EOF in section %s", fn, r.path, r.lineNum,
                  "resource");
        return true;
    }
    if (isSectionEnd_(header, r.path, &r.lineNum, "resource")) {
        return false;
    }
    if (strchr(header, '=') != nullptr) {
        vy_syslog(LOG_ERR,
                  "%s: File %s at line %d: Horizontal %s section not implemented yet; use "
                  "vertical format; section ignored",
                  fn, r.path, r.lineNum, "resource");
        // The remaining lines are not skipped here; the search for the next Begin passes over
        // them.
        return false;
    }
    std::string headerCopy = header;
    // Columns are optional here, and resourceEntry supplies the defaults for those left out.
    if (!setKeyIndexes_(keys, header, 0)) {
        vy_syslog(LOG_ERR,
                  "%s: %s(%d): keyword line format error for section resource, ignoring section",
                  fn, r.path, r.lineNum);
        vy_syslog(LOG_ERR, "do_Resources: %s", headerCopy.c_str());
        doSkipSection(r.fp, &r.lineNum, r.path, "resource");
        return false;
    }
    bool eof = false;
    char* line;
    while ((line = nextDataLine(r, fn, "resource", &eof)) != nullptr) {
        if (fillKeyValues_(keys, line) < 0) {
            vy_syslog(LOG_ERR,
                      "%s: %s(%d): values do not match keys for section resource, ignoring line",
                      fn, r.path, r.lineNum);
            continue;
        }
        const char* name = keys[0].val != nullptr ? keys[0].val : "";
        // The name is judged before an entry is built, so a line with a bad name yields one
        // message and no complaints about its other columns.
        if (!resourceNameAccepted(r, name)) {
            freeKeyValues_(keys);
            continue;
        }
        // Room is made before the entry is built. A failure ends the section, but the resources
        // added so far stay.
        if (!growResources()) {
            freeKeyValues_(keys);
            return false;
        }
        resItem res{};
        if (resourceEntry(r, keys, res)) {
            // The entry is copied whole, name and description included, so freeing the row values
            // afterwards does not affect it.
            g_info.resTable[g_info.nRes++] = res;
            // Only numeric resources with an interval count as load indexes; a string with an
            // interval is dynamic but is not counted. fillLoadIndexKeys_ applies the same rule.
            if (res.valueType == RES_NUMERIC && res.interval > 0) {
                ++g_info.loadIndexCount;
                ++g_info.extraIndexCount;
            }
        }
        freeKeyValues_(keys);
    }
    freeKeyValues_(keys);
    return true;
}

// Appends cluster names and their server lists to g_conf. CLUSTERNAME must be in the header and
// SERVERS may be left out.
bool doClusters(Reader& r) {
    const char* fn = "do_Clusters";
    keywordRow keys[] = {
        {"CLUSTERNAME", nullptr, -1}, {"SERVERS", nullptr, -1}, {nullptr, nullptr, -1}};
    Header h = readHeader(r, fn, "cluster", "cluster", keys, 0,
                          "%s: %s(%d): keyword line format error for section cluster; ignoring "
                          "section");
    if (h != Header::Ok) {
        return false;
    }
    // The header is read with optional columns, so the one that is needed is checked here. The
    // duplicate test below relies on it.
    if (keys[0].position < 0) {
        vy_syslog(
            LOG_ERR,
            "%s: %s(%d): keyword line: key %s is missing in section cluster; ignoring section", fn,
            r.path, r.lineNum, "CLUSTERNAME");
        doSkipSection(r.fp, &r.lineNum, r.path, "cluster");
        return false;
    }
    bool eof = false;
    char* line;
    while ((line = nextDataLine(r, fn, "cluster", &eof)) != nullptr) {
        if (fillKeyValues_(keys, line) < 0) {
            vy_syslog(LOG_ERR,
                      "%s: %s(%d): values do not match keys for section cluster, ignoring line", fn,
                      r.path, r.lineNum);
            continue;
        }
        bool duplicate = false;
        for (int i = 0; i < g_conf->numCls; ++i) {
            duplicate = duplicate || strcmp(g_conf->clusterNames[i], keys[0].val) == 0;
        }
        // The first line for a cluster stays, and a repeated one is dropped together with its
        // server list.
        if (duplicate) {
            vy_syslog(LOG_ERR, "%s: %s around line %d: Ignoring duplicate cluster %s", fn, r.path,
                      r.lineNum, keys[0].val);
            freeKeyValues_(keys);
            continue;
        }
        auto** names = static_cast<char**>(myrealloc(
            g_conf->clusterNames, sizeof(char*) * static_cast<size_t>(g_conf->numCls + 1)));
        // A new pointer is stored as soon as it is known to be good. If the second array then
        // fails, the first one is merely a slot too long, and numCls still describes both.
        if (names != nullptr) {
            g_conf->clusterNames = names;
        }
        auto** servers = static_cast<char**>(
            myrealloc(g_conf->servers, sizeof(char*) * static_cast<size_t>(g_conf->numCls + 1)));
        if (servers != nullptr) {
            g_conf->servers = servers;
        }
        if (names == nullptr || servers == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", fn, "myrealloc");
            freeKeyValues_(keys);
            return false;
        }
        // The texts are handed over and not copied: the configuration owns them from here on, and
        // the row is nulled so that freeKeyValues_ does not release them.
        g_conf->clusterNames[g_conf->numCls] = keys[0].val;
        // Without a SERVERS column the entry is null, which emptyConf can pass to free as it is.
        g_conf->servers[g_conf->numCls] = keys[1].position >= 0 ? keys[1].val : nullptr;
        keys[0].val = nullptr;
        if (keys[1].position >= 0) {
            keys[1].val = nullptr;
        }
        ++g_conf->numCls;
        freeKeyValues_(keys);
    }
    freeKeyValues_(keys);
    // A section cut off by the end of the file is not reported as given, but the clusters already
    // read stay in the list.
    return !eof;
}

// Turns one filled set of keywords into a load index, either as a new entry or over an existing
// dynamic resource of the same name.
void setIndex(Reader& r, keywordRow* keys) {
    const char* fn = "do_Index";
    // The order must match the keyword rows in doIndex, where NAME comes last.
    enum { INTERVAL, INCREASING, DESCRIPTION, NAME };
    const char* name = keys[NAME].val != nullptr ? keys[NAME].val : "";
    if (strlen(name) >= 40) {
        vy_syslog(LOG_ERR, "%s: %s(%d): Name %s is too long (maximum is %d chars); ignoring index",
                  fn, r.path, r.lineNum, name, 39);
        return;
    }
    if (hasForbidden(name)) {
        vy_syslog(LOG_ERR, "%s: %s(%d): illegal character (one of %s), ignoring index %s", fn,
                  r.path, r.lineNum, kForbidden, name);
        return;
    }
    int index = resIndex(name);
    // A static resource, such as the built-in ncpus, cannot be turned into an index.
    if (index >= 0 && !(g_info.resTable[index].flags & RES_DYNAMIC)) {
        vy_syslog(LOG_ERR, "%s: %s(%d): Name %s is not a dynamic resource; ignored", fn, r.path,
                  r.lineNum, name);
        return;
    }
    if (index >= 0) {
        // Reusing the row keeps the resource's place in the table, and the counters are left
        // alone.
        vy_syslog(LOG_ERR,
                  "%s: %s(%d): Name %s reserved or previously defined; overriding previous index "
                  "definition",
                  fn, r.path, r.lineNum, name);
    } else {
        if (!growResources()) {
            return;
        }
        // The new row is claimed after growResources has made room, and it counts both as a load
        // index and as one beyond the built-in ones.
        index = g_info.nRes++;
        ++g_info.loadIndexCount;
        ++g_info.extraIndexCount;
    }
    // The reference is taken after the possible growth, which could have moved the table.
    resItem& res = g_info.resTable[index];
    // Wiping the entry first keeps settings of an overridden definition from showing through.
    res = resItem{};
    snprintf(res.name, sizeof res.name, "%s", name);
    snprintf(res.des, sizeof res.des, "%s",
             keys[DESCRIPTION].val != nullptr ? keys[DESCRIPTION].val : "");
    res.valueType = RES_NUMERIC;
    res.flags = 0x6;
    // The text is not checked before conversion, so something that is not a number gives 0.
    res.interval = keys[INTERVAL].val != nullptr ? atoi(keys[INTERVAL].val) : 0;
    // "y" or "Y" means increasing; any other text means decreasing.
    res.orderType = keys[INCREASING].val != nullptr && strcasecmp(keys[INCREASING].val, "y") == 0
                        ? RES_INCR
                        : RES_DECR;
}

// Reads a NewIndex section in either form: keyword = value lines describe one index, while a
// header with data lines describes one index per line. All four keywords are required in both.
void doIndex(Reader& r) {
    const char* fn = "do_Index";
    keywordRow keys[] = {{"INTERVAL", nullptr, -1},
                         {"INCREASING", nullptr, -1},
                         {"DESCRIPTION", nullptr, -1},
                         {"NAME", nullptr, -1},
                         {nullptr, nullptr, -1}};
    char* line = takeNextLine_(r.fp, &r.lineNum, 1);
    if (line == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d): Premature EOF in section %s", fn, r.path, r.lineNum,
                  "newindex");
        return;
    }
    if (isSectionEnd_(line, r.path, &r.lineNum, "newindex")) {
        vy_syslog(LOG_WARNING, "%s: %s(%d): empty section", fn, r.path, r.lineNum);
        return;
    }
    if (strchr(line, '=') != nullptr) {
        // The line just read is passed along, since it already holds the first keyword. The index
        // is set only if the section was complete.
        if (readHvalues(keys, line, r.fp, r.path, &r.lineNum, 1, "newindex") == 0) {
            setIndex(r, keys);
        }
        freeKeyValues_(keys);
        return;
    }
    if (!setKeyIndexes_(keys, line, 1)) {
        vy_syslog(LOG_ERR,
                  "%s: %s(%d): keyword line format error for section newindex; ignoring section",
                  fn, r.path, r.lineNum);
        doSkipSection(r.fp, &r.lineNum, r.path, "newindex");
        return;
    }
    bool eof = false;
    while ((line = nextDataLine(r, fn, "newindex", &eof)) != nullptr) {
        if (fillKeyValues_(keys, line) < 0) {
            vy_syslog(LOG_ERR,
                      "%s: %s(%d): values do not match keys for section newindex; ignoring line",
                      fn, r.path, r.lineNum);
            continue;
        }
        // setIndex copies what it needs, so the values can be freed right after it.
        setIndex(r, keys);
        freeKeyValues_(keys);
    }
    freeKeyValues_(keys);
}

// Declared early because reading sections and reading an included file call each other.
void readSections(Reader& r, bool inInclude);

// An included file is read only when its sections are complete.
bool includeComplete(const char* path, const char* mainPath, int includeLine) {
    FILE* fp = fopen(path, "re");
    if (fp == nullptr) {
        return false;
    }
    int lineNum = 0;
    std::string open;
    char* line;
    bool good = true;
    std::string bad;
    // Looks only at Begin and End lines and stops at the first mismatch, which is then the one
    // reported.
    while (good && (line = takeNextLine_(fp, &lineNum, 1)) != nullptr) {
        char* cursor = line;
        char* word = takeNextWord_(&cursor);
        if (word == nullptr) {
            continue;
        }
        bool begin = strcasecmp(word, "Begin") == 0;
        bool end = strcasecmp(word, "End") == 0;
        if (!begin && !end) {
            continue;
        }
        char* nameWord = takeNextWord_(&cursor);
        std::string name = nameWord != nullptr ? nameWord : "";
        if (begin) {
            // A Begin inside an open section means that the earlier one lacks its End: with "Begin
            // Host" followed by "Begin Cluster", Host is reported.
            if (!open.empty()) {
                good = false;
                bad = open;
            }
            open = name;
        } else if (!name.empty()) {
            // The name after End must match the open section here, whereas isSectionEnd_ lets a
            // wrong name pass with a message.
            if (open.empty() || strcasecmp(open.c_str(), name.c_str()) != 0) {
                good = false;
                bad = open.empty() ? name : open;
            }
            open.clear();
        } else {
            // An End without a name closes whatever section is open.
            open.clear();
        }
    }
    // A section still open at the end of the file is incomplete as well.
    if (good && !open.empty()) {
        good = false;
        bad = open;
    }
    fclose(fp);
    if (!good) {
        vy_syslog(LOG_ERR, "%s: %s around line %d: Section %s incomplete in include file.",
                  "vy_readIncludeshared()", mainPath, includeLine, bad.c_str());
    }
    return good;
}

// Reads an included file in three steps: open it to report a failure with its cause, check that
// its sections are complete, then open it again to read from the top.
void vy_readIncludeshared(const char* path, const char* mainPath, int includeLine, Seen* seen) {
    FILE* fp = fopen(path, "re");
    if (fp == nullptr) {
        vy_syslog(LOG_ERR,
                  "%s: %s around line %d: Cannot open included configuration file <%s> due to "
                  "the following error: %m. #include line ignored.",
                  "vy_readIncludeshared()", mainPath, includeLine, path);
        vyerrno = 80;
        return;
    }
    fclose(fp);
    // An incomplete file is left out as a whole, so none of its sections take effect.
    if (!includeComplete(path, mainPath, includeLine)) {
        return;
    }
    fp = fopen(path, "re");
    if (fp == nullptr) {
        return;
    }
    Reader inner{fp, path, 0, seen};
    // Passing true makes further #include lines be refused, so includes go one level deep and
    // cannot loop.
    readSections(inner, true);
    fclose(fp);
}

// Sends each Begin line to the reader of its section and each #include line to the include reader.
// The section readers consume their lines from the same file, so the next search starts after
// them.
void readSections(Reader& r, bool inInclude) {
    // Kept per file and set by the line filter at the first section; from then on it refuses
    // #include lines.
    int sectionsSeen = 0;
    int includeError = 0;
    char* rest;
    while ((rest = getBeginLineFilterInclude(r.fp, &r.lineNum, &sectionsSeen, r.path,
                                             inInclude ? 1 : 0, &includeError)) != nullptr) {
        // The returned text sits in a buffer that the next search on this thread overwrites, so it
        // is copied before the line is taken apart.
        std::string restCopy = rest;
        char* cursor = &restCopy[0];
        char* first = takeNextWord_(&cursor);
        std::string word = first != nullptr ? first : "";
        if (strcasecmp(word.c_str(), "#include") == 0) {
            char file[4096];
            char* after = cursor;
            // The file is read only when a name was found and the path check returns 0.
            if (getIncludeFileName(&after, file, r.path, r.lineNum) == 1 &&
                checkFilePathAndPermission(r.path, file, r.lineNum) == 0) {
                vy_readIncludeshared(file, r.path, r.lineNum, r.seen);
            }
            continue;
        }
        if (word.empty()) {
            vy_syslog(LOG_ERR, "%s: %s(%d): Section name expected after Begin; ignoring section",
                      "vy_readshared", r.path, r.lineNum);
            // With no name to match, "unknown" is only a label for messages; the first End line
            // stops the skip whatever it says.
            doSkipSection(r.fp, &r.lineNum, r.path, "unknown");
        } else if (strcasecmp(word.c_str(), "host") == 0) {
            // The section's lines are not skipped here; the loop's search for the next Begin
            // passes over them.
            vy_syslog(LOG_INFO, "%s: %s(%d): section %s no longer needed in this version, ignored",
                      "vy_readshared", r.path, r.lineNum, word.c_str());
        } else if (strcasecmp(word.c_str(), "hosttype") == 0) {
            // The reader is called on the left of the "or" so that it runs even when the section
            // was seen before. The other way round, a second section would be left unread. An
            // earlier success is kept.
            r.seen->hostType = doHostTypes(r) || r.seen->hostType;
        } else if (strcasecmp(word.c_str(), "hostmodel") == 0) {
            r.seen->hostModel = doHostModels(r) || r.seen->hostModel;
        } else if (strcasecmp(word.c_str(), "resource") == 0) {
            if (g_gpuAutoConfig == -1) {
                g_handDefinedGpu = false;
            }
            r.seen->resource = doResources(r) || r.seen->resource;
        } else if (strcasecmp(word.c_str(), "cluster") == 0) {
            r.seen->cluster = doClusters(r) || r.seen->cluster;
        } else if (strcasecmp(word.c_str(), "newindex") == 0) {
            doIndex(r);
        } else {
            vy_syslog(LOG_ERR, "%s: %s(%d): Invalid section name %s; ignoring section",
                      "vy_readshared", r.path, r.lineNum, word.c_str());
            // The lines are consumed up to the End line, so that nothing in an unknown section is
            // taken for a section of its own.
            doSkipSection(r.fp, &r.lineNum, r.path, word.c_str());
        }
    }
}

// Appends the predefined external resources that are switched on. It runs after the sections so
// that a definition in the file takes precedence.
void addBuiltInExtRes() {
    for (int i = 0; i < builtInExtResCount_; ++i) {
        if (!g_mapOn[i]) {
            continue;
        }
        const resItem& ext = builtInExtRes[i];
        // The name can be taken already, as a Resource line may define a settable one. The file's
        // entry stays and nothing is added.
        if (resIndex(ext.name) >= 0) {
            vy_syslog(LOG_WARNING,
                      "%s: resource %s has defined in external resource, elim will override "
                      "predefined external resource",
                      "vy_addBuiltInExtRes", ext.name);
            continue;
        }
        if (!growResources()) {
            return;
        }
        resItem res = ext;
        // The table's flags serve only inside this reader; the published entry starts again as a
        // host-based resource and becomes dynamic only if it is numeric and has an interval.
        res.flags = RES_HOSTBASED;
        if (res.interval > 0 && res.valueType == RES_NUMERIC) {
            res.flags |= RES_DYNAMIC;
            ++g_info.loadIndexCount;
            ++g_info.extraIndexCount;
        }
        g_info.resTable[g_info.nRes++] = res;
    }
}

// Frees the names and server lists that doClusters handed over but keeps the sharedConf itself, so
// its address stays the same from read to read.
void emptyConf() {
    for (int i = 0; i < g_conf->numCls; ++i) {
        free(g_conf->clusterNames[i]);
        free(g_conf->servers[i]);
    }
    free(g_conf->clusterNames);
    free(g_conf->servers);
    g_conf->clusterNames = nullptr;
    g_conf->servers = nullptr;
    g_conf->numCls = 0;
}

}  // namespace

// Tells whether a name is reserved for a predefined external resource: the row must be on and not
// settable, and the case must match. Null gives 0.
int isPredefinedExtRes_(const char* name) {
    if (name == nullptr) {
        return 0;
    }
    readMap();
    for (int i = 0; i < builtInExtResCount_; ++i) {
        if (g_mapOn[i] && !(builtInExtRes[i].flags & RES_SETTABLE) &&
            strcmp(name, builtInExtRes[i].name) == 0) {
            return 1;
        }
    }
    return 0;
}

// The answer comes from readMap, which is run first if it has not been already.
int predefHasSetResources_(void) {
    readMap();
    return g_setRangeCheck ? 1 : 0;
}

int isPredefinedExtResOn_(int row) {
    readMap();
    // The range is tested before the array is read, so a row number outside the table simply gives
    // 0.
    return row >= 0 && row < builtInExtResCount_ && g_mapOn[row] ? 1 : 0;
}

// Null can mean that the row is off or out of range, or that it is on but has no location, as for
// nprocs by default.
const char* predefinedExtResLocation_(int row) {
    return isPredefinedExtResOn_(row) ? kBuiltInMap[row].location : nullptr;
}

// Splits in place: blanks become terminators and the words point into the buffer, so the buffer
// must outlive them. "a  b" gives "a" and "b" with a count of 2. Tabs do not separate words.
int splitWords_(char* buffer, int* count, char** words, int limit) {
    *count = 0;
    if (buffer == nullptr || limit <= 0) {
        return 0;
    }
    char* p = buffer;
    while (*p == ' ') {
        ++p;
    }
    // An empty or blank-only text gives one empty word and a count of 1, not 0.
    if (*p == '\0') {
        words[(*count)++] = p;
        return *count;
    }
    // Words beyond the limit are not returned, and the count stops at the limit.
    while (*p != '\0' && *count < limit) {
        words[(*count)++] = p;
        while (*p != '\0' && *p != ' ') {
            ++p;
        }
        while (*p == ' ') {
            *p++ = '\0';
        }
    }
    return *count;
}

int getGpuAutoConfig_(void) {
    return g_gpuAutoConfig;
}

// Setting -1 leaves the choice to the next vy_readshared; 0 or 1 fixes it beforehand.
void setGpuAutoConfig_(int state) {
    g_gpuAutoConfig = state;
}

int getGpuNewSyntax_(void) {
    return g_gpuNewSyntax;
}

// Setting -1 makes the new syntax follow the automatic configuration, but only in a read that
// still has to decide that one.
void setGpuNewSyntax_(int state) {
    g_gpuNewSyntax = state;
}

// Uses the same prefix rule as the checks of Resource lines, so names with a suffix count too.
// Null gives 0.
int isGpuResourceName_(const char* name) {
    for (const char* gpu : kGpuNames) {
        if (name != nullptr && strncmp(name, gpu, strlen(gpu)) == 0) {
            return 1;
        }
    }
    return 0;
}

// Returns the switches to their starting state, so the next use reads the parameter again. The
// configuration last read is not freed or changed.
void resetSharedConf_(void) {
    g_mapRead = false;
    g_setRangeCheck = false;
    g_gpuAutoConfig = -1;
    g_gpuNewSyntax = 0;
    g_handDefinedGpu = false;
}

// Reads the file into the static configuration and returns it. The result stays owned here, must
// not be freed, and is overwritten by the next call. Null comes only from a null path, a failed
// allocation or a file that cannot be opened; bad or missing sections are just logged.
sharedConf* vy_readshared(const char* path) {
    const char* fn = "vy_readshared";
    vyerrno = 0;
    if (path == nullptr) {
        vy_syslog(LOG_ERR, "%s: filename is NULL", fn);
        vyerrno = 80;
        return nullptr;
    }
    // The old table is freed before the structure is zeroed, since zeroing first would lose its
    // address. Pointers taken from an earlier result are invalid from here on.
    free(g_info.resTable);
    g_info = vyInfo{};
    if (g_conf == nullptr) {
        g_conf = static_cast<sharedConf*>(calloc(1, sizeof(sharedConf)));
        if (g_conf == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", fn, "malloc");
            vyerrno = 23;
            return nullptr;
        }
    } else {
        // Clusters are appended one by one, so without this those of the previous read would
        // remain.
        emptyConf();
    }
    g_conf->lsinfo = &g_info;
    g_info.resTable = static_cast<resItem*>(calloc(1000, sizeof(resItem)));
    if (g_info.resTable == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "initResTable", "malloc");
        vyerrno = 23;
        return nullptr;
    }
    sizeofRes = 1000;
    // The built-in resources go in before the file is read, so that a Resource line reusing one of
    // their names is refused as a duplicate.
    for (int i = 0; i < builtInResCount_; ++i) {
        g_info.resTable[g_info.nRes++] = builtInRes[i];
        if (builtInRes[i].flags & RES_DYNAMIC) {
            // Built-in indexes raise only the total; extraIndexCount is kept for those added
            // later.
            ++g_info.loadIndexCount;
        }
    }
    readMap();
    FILE* fp = fopen(path, "re");
    // The previous configuration has already been emptied here, so a failed open does not leave
    // the old contents in place.
    if (fp == nullptr) {
        vy_syslog(LOG_ERR, "%s: Can't open configuration file <%s>.", fn, path);
        vyerrno = 80;
        return nullptr;
    }
    Seen seen;
    Reader reader{fp, path, 0, &seen};
    readSections(reader, false);
    fclose(fp);
    // A missing section is reported but does not fail the read, and the caller still gets the
    // rest.
    if (!seen.hostModel) {
        vy_syslog(LOG_ERR, "%s: HostModel section missing or invalid", path);
    }
    if (!seen.resource) {
        vy_syslog(LOG_ERR, "%s: Resource section missing or invalid", path);
    }
    if (!seen.hostType) {
        vy_syslog(LOG_ERR, "%s: HostType section missing or invalid", path);
    }
    if (!seen.cluster) {
        vy_syslog(LOG_ERR, "%s: Cluster section missing or invalid", path);
    }
    addBuiltInExtRes();
    // An undecided setting is settled now: 0 if the file defined GPU resources by hand, otherwise
    // 1. The value then stays for later reads until it is set again or resetSharedConf_ is called.
    if (g_gpuAutoConfig == -1) {
        g_gpuAutoConfig = g_handDefinedGpu ? 0 : 1;
        if (g_gpuNewSyntax == -1) {
            g_gpuNewSyntax = g_gpuAutoConfig;
        }
    }
    return g_conf;
}
