#include "batchlib/comm/libServices.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/cmdDebug.h"
#include "batchlib/base/confEnv.h"
#include "batchlib/base/dbcs.h"
#include "batchlib/base/lineReader.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/strUtil.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/wordReader.h"
#include "batchlib/comm/commonRecords.h"
#include "batchlib/comm/hostLookup.h"
#include "batchlib/comm/hostName.h"
#include "batchlib/comm/limQueries.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/comm/nameService.h"

const char* formatText_(const char* format, ...) {
    thread_local char text[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format != nullptr ? format : "", args);
    va_end(args);
    return text;
}

int I18nInitFlag = 0;
char i18nCTFormatStr[7][32];

namespace {

const char* const i18n_ct_format[7] = {
    "%Ec\n", "%a %b %d %T %Y", "%b %d %T %Y", "%a %b %d %T", "%b %d %H:%M", "%m/%d/%Y", "%H:%M:%S"};
const char kLogVersion[] = "10.1";

}  // namespace

int initI18n_(void) {
    I18nInitFlag = 1;
    return 0;
}

int i18nStub_(void) {
    return 0;
}

void initI18nTimeFormats_(void) {
    for (int i = 0; i < 7; ++i) {
        snprintf(i18nCTFormatStr[i], sizeof i18nCTFormatStr[i], "%s", i18n_ct_format[i]);
    }
}

void openLogWithVersion_(const char* name, const char* logDir, int debug, const char* mask) {
    openLogWithGivenVersion_(kLogVersion, name, logDir, debug, mask);
}

void openLogWithGivenVersion_(const char* version, const char* name, const char* logDir, int debug,
                              const char* mask) {
    setLogVersion_(version);
    openLogFiles_(name, logDir, debug, mask);
}

void openLog1WithVersion_(const char* name, const char* logDir, int debug, const char* mask) {
    setLogVersion_(kLogVersion);
    openPerfLogFile_(name, logDir, debug, mask);
}

void openLog2WithVersion_(const char* name, const char* logDir, int debug, const char* mask) {
    setLogVersion_(kLogVersion);
    openQueryLogFile_(name, logDir, debug, mask);
}

int initDebugWithVersion_(const char* command) {
    setLogVersion_(kLogVersion);
    return vy_initdebug(command);
}

void setDebugLogMask_(int level, char** maskSlot) {
    static const char* const kMasks[] = {"LOG_DEBUG", "LOG_DEBUG1", "LOG_DEBUG2", "LOG_DEBUG3"};
    if (maskSlot == nullptr || level < 0 || level > 3) {
        return;
    }
    free(*maskSlot);
    *maskSlot = putstr_(kMasks[level]);
}

void openLogDynDebug_(const char* name, const char* logDir, int debug, char** maskSlot) {
    auto set = [](const char* variable) {
        const char* value = getenv(variable);
        return value != nullptr && value[0] != '\0' ? value : nullptr;
    };
    if (const char* value = set("DYN_DBG_LOGCLASS")) {
        logclass = atoi(value);
    }
    if (const char* value = set("DYN_DBG_LOGCLASSARRAY")) {
        parseLogClasses_(value, nullptr);
    }
    if (const char* value = set("DYN_DBG_LOGLEVEL")) {
        setDebugLogMask_(atoi(value), maskSlot);
    }
    bool res = name != nullptr && strcmp(name, "res") == 0;
    std::string logName = name != nullptr ? name : "";
    if (const char* value = set("DYN_DBG_LOGFILENAME")) {
        logName = std::string(value) + (res ? "" : "c");
    }
    std::string dir = logDir != nullptr ? logDir : "";
    if (const char* value = set("DYN_DBG_LOGDIR")) {
        dir = value;
    }
    const char* mask =
        res && debug != 0 ? "LOG_DEBUG" : (maskSlot != nullptr ? *maskSlot : nullptr);
    openLogWithVersion_(logName.c_str(), dir.empty() && logDir == nullptr ? nullptr : dir.c_str(),
                        debug, mask);
}

void versionOptionStep_(int argc, char** argv, const char* banner) {
    if (argv == nullptr || argv[0] == nullptr) {
        return;
    }
    const char* slash = dbcsStrrchr_(argv[0], '/');
    setEnv_("VYR_INVOKE_CMD", slash != nullptr ? slash + 1 : argv[0]);
    if (argc >= 2 && argv[1] != nullptr && strcmp(argv[1], "-V") == 0) {
        fputs(banner != nullptr ? banner : "", stderr);
        exit(0);
    }
}

void cmdStartup_(int argc, char** argv, const char* banner) {
    versionOptionStep_(argc, argv, banner);
}

int getPluginLib(const char* list, char* buffer, int size) {
    if (list == nullptr || buffer == nullptr || size <= 0) {
        return -1;
    }
    char* copy = strdup(list);
    if (copy == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", "getPluginLib()", "strdup");
        return -1;
    }
    buffer[0] = '\0';
    int rc = -1;
    char* rest = copy;
    for (char* element = strsep(&rest, ":"); element != nullptr; element = strsep(&rest, ":")) {
        while (isspace(static_cast<unsigned char>(*element))) {
            ++element;
        }
        char* end = element + strlen(element);
        while (end > element && isspace(static_cast<unsigned char>(end[-1]))) {
            *--end = '\0';
        }
        struct stat info {};
        if (element[0] != '\0' && stat(element, &info) == 0) {
            snprintf(buffer, static_cast<size_t>(size), "%s", element);
            rc = 0;
            break;
        }
    }
    free(copy);
    return rc;
}

void defaultVYRHeader_(struct VYRHeader* header) {
    if (header == nullptr) {
        return;
    }
    *header = VYRHeader{};
    header->version = 34;
    header->reserved2 = static_cast<uint32_t>(getpid());
}

namespace {

// The result the library keeps between calls, unless given away.
char** g_words = nullptr;
int g_wordCount = 0;
char** g_plainWords = nullptr;
int g_plainCount = 0;

void freeWords(char*** words, int* count) {
    for (int i = 0; *words != nullptr && i < *count; ++i) {
        free((*words)[i]);
    }
    free(*words);
    *words = nullptr;
    *count = 0;
}

// Splits the words: each through the keep function, which gives the text to
// keep (a new copy) or null for no memory. False with vyerrno 23.
template <typename Keep>
bool splitWords(const char* words, std::vector<char*>* out, Keep keep) {
    std::string text = words != nullptr ? words : "";
    char* cursor = text.data();
    for (char* word = nextWordBracket_(&cursor); word != nullptr;
         word = nextWordBracket_(&cursor)) {
        char* kept = keep(word, static_cast<int>(out->size()));
        if (kept == nullptr) {
            for (char* k : *out) {
                free(k);
            }
            out->clear();
            vyerrno = 23;
            return false;
        }
        out->push_back(kept);
    }
    return true;
}

char* cutCopy(const char* word) {
    return strndup(word, 64);
}

bool toArray(std::vector<char*>& words, char*** array) {
    *array = static_cast<char**>(calloc(words.size() + 1, sizeof(char*)));
    if (*array == nullptr) {
        for (char* k : words) {
            free(k);
        }
        vyerrno = 23;
        return false;
    }
    std::copy(words.begin(), words.end(), *array);
    return true;
}

}  // namespace

int hostWordList_(const char* words, char*** array, int* count, int* firstBad, int resolve,
                  int giveAway) {
    freeWords(&g_words, &g_wordCount);
    int bad = -1;
    std::vector<char*> kept;
    bool ok = splitWords(words, &kept, [&](const char* word, int index) -> char* {
        if (strchr(word, '[') != nullptr || strchr(word, ']') != nullptr) {
            return strdup(word);
        }
        char* cut = cutCopy(word);
        if (cut == nullptr || resolve == 0 || isKnownCluster_(cut) == 1) {
            return cut;
        }
        char official[256];
        if (ns_getHostNameByName_(cut, official, sizeof official) != nullptr) {
            free(cut);
            return strdup(official);
        }
        if (bad < 0) {
            bad = index;
        }
        return cut;
    });
    char** result = nullptr;
    if (!ok || !toArray(kept, &result)) {
        return -1;
    }
    int n = static_cast<int>(kept.size());
    if (array != nullptr) {
        *array = result;
    }
    if (count != nullptr) {
        *count = n;
    }
    if (firstBad != nullptr) {
        *firstBad = bad;
    }
    if (giveAway == 0 || array == nullptr) {
        g_words = result;
        g_wordCount = n;
    }
    if (bad >= 0) {
        vyerrno = 46;
        return -1;
    }
    return 0;
}

int hostWordListCopy_(const char* words, char*** array, int* count, int* firstBad, int resolve) {
    return hostWordList_(words, array, count, firstBad, resolve, 1);
}

int hostWordListShared_(const char* words, char*** array, int* count, int* firstBad, int resolve) {
    return hostWordList_(words, array, count, firstBad, resolve, 0);
}

int wordList_(const char* words, char*** array, int* count) {
    freeWords(&g_plainWords, &g_plainCount);
    std::vector<char*> kept;
    char** result = nullptr;
    if (!splitWords(words, &kept, [](const char* word, int) { return cutCopy(word); }) ||
        !toArray(kept, &result)) {
        return -1;
    }
    g_plainWords = result;
    g_plainCount = static_cast<int>(kept.size());
    if (array != nullptr) {
        *array = result;
    }
    if (count != nullptr) {
        *count = g_plainCount;
    }
    return 0;
}

int handleMultiCharOptWithoutArg(int* argc, char** argv, const char* option) {
    if ((logclass & LC_TRACE) != 0) {
        vy_syslog(LOG_DEBUG, "%s, Entering this routine ...", "handleMultiCharOptWithoutArg");
    }
    if (option == nullptr) {
        return -1;
    }
    if (argc == nullptr || argv == nullptr || *argc < 2) {
        return 0;
    }
    int removed = 0;
    int i = 1;
    while (i < *argc) {
        if (argv[i] != nullptr && strcmp(argv[i], option) == 0) {
            // The later ones and the closing null move down.
            for (int j = i; j < *argc; ++j) {
                argv[j] = argv[j + 1];
            }
            --*argc;
            removed = 1;
        } else {
            ++i;
        }
    }
    return removed;
}

namespace {

const char* confParam(int uxtRow, int vyrRow, bool daemonMode) {
    return genParams_[daemonMode ? uxtRow : vyrRow].paramValue;
}

void openVirtualLog(int level, bool daemonMode) {
    const char* dir = confParam(GP_UXT_LOGDIR, GP_VYR_LOGDIR, daemonMode);
    const char* mask = confParam(GP_UXT_LOG_MASK, GP_VYR_LOG_MASK, daemonMode);
    if (level < 2) {
        openLogWithVersion_("startVirtualClusterDaemons", dir, 0, mask);
    } else {
        openLogWithVersion_("startVirtualClusterDaemons", dir, 1, "LOG_DEBUG");
    }
}

}  // namespace

void startVirtualClusterDaemons(const char* name, char** arguments, int count, int level) {
    static const char kFn[] = "startVirtualClusterDaemons()";
    bool daemonMode = isUxtDaemonMode_() != 0;
    if (virtualCluster == 1) {
        openVirtualLog(level, daemonMode);
        vy_syslog(LOG_DEBUG, "%s: VIRTUAL <%s> on virtualHost=<%s> running in virtualCluster", kFn,
                  name != nullptr ? name : "",
                  myVirtualHostname != nullptr ? myVirtualHostname : "");
        return;
    }
    const char* confDir = genParams_[uxtEnabled != 0 ? GP_UXT_CONFDIR : GP_VYR_CONFDIR].paramValue;
    std::string mapPath = std::string(confDir != nullptr ? confDir : "") + "/hostmap";
    FILE* map = fopen(mapPath.c_str(), "re");
    if (map == nullptr) {
        vy_syslog(LOG_DEBUG,
                  "%s VIRTUAL daemon running in virtualCluster but hostmap file not found %m", kFn);
        return;
    }
    const char* vyrPort = genParams_[GP_VYR_LIM_PORT].paramValue;
    const char* uxtPort = genParams_[GP_UXT_LIM_PORT].paramValue;
    const char* portText = vyrPort != nullptr ? vyrPort : uxtPort;
    int basePort = portText != nullptr ? atoi(portText) : 0;
    const char* serverDir = confParam(GP_UXT_SERVERDIR, GP_VYR_SERVERDIR, daemonMode);
    std::string program =
        std::string(serverDir != nullptr ? serverDir : "") + "/" + (name != nullptr ? name : "");
    const char* localName = vy_getmyhostname2();
    std::string local = localName != nullptr ? localName : "";
    for (char* line = getNextLine_(map, 1); line != nullptr; line = getNextLine_(map, 1)) {
        char* cursor = line;
        char* first = takeNextWord_(&cursor);
        if (first == nullptr || local.empty() || strcmp(first, local.c_str()) != 0) {
            continue;
        }
        char* second = takeNextWord_(&cursor);
        if (second == nullptr) {
            vy_syslog(LOG_DEBUG,
                      "%s: VIRTUAL Found myself in hostmap file but no daemons to start up", kFn);
            break;
        }
        int extra = atoi(second);
        virtualCluster = 1;
        free(myVirtualHostname);
        myVirtualHostname = putstr_((local + ":" + std::to_string(basePort)).c_str());
        openVirtualLog(0, daemonMode);
        vy_syslog(LOG_DEBUG, "%s: VIRTUAL <%s> on virtualHost=<%s> running in virtualCluster", kFn,
                  name != nullptr ? name : "",
                  myVirtualHostname != nullptr ? myVirtualHostname : "");
        for (int n = 1; n <= extra; ++n) {
            // A vector of exactly the given arguments, "-m", the virtual
            // host and a null: no shell ever reads it.
            std::string virtualHost = local + ":" + std::to_string(basePort + 10 * n);
            std::vector<char*> argv;
            for (int i = 0; arguments != nullptr && i < count; ++i) {
                argv.push_back(arguments[i]);
            }
            argv.push_back(const_cast<char*>("-m"));
            argv.push_back(virtualHost.data());
            argv.push_back(nullptr);
            pid_t child = fork();
            if (child == 0) {
                execv(program.c_str(), argv.data());
                vy_syslog(LOG_DEBUG, "%s: Failed to exec child, %m", kFn);
                _exit(-1);
            }
            usleep(1000 * 1000);
        }
        break;
    }
    fclose(map);
}

void dumpHostRusage(int count, const struct hRusage* records, const char* caller) {
    dumpHostRusage2(LOG_DEBUG, count, records, caller);
}

void dumpHostRusage2(int level, int count, const struct hRusage* records, const char* caller) {
    static const char kFn[] = "dumpHostRusage";
    const char* who = caller != nullptr ? caller : "Unknown caller";
    vy_syslog(level, "------%s in %s: Begin dumping host rusage -----", kFn, who);
    for (int i = 0; records != nullptr && i < count; ++i) {
        const hRusage& record = records[i];
        vy_syslog(level, "Rusage on host %s mem=%d swap=%d utime=%ld stime=%ld",
                  record.host != nullptr ? record.host : "NULL", record.mem, record.swap,
                  static_cast<long>(record.utime), static_cast<long>(record.stime));
        const paramList& info = record.hostExtendInfo;
        for (int j = 0; info.params != nullptr && j < info.numParams; ++j) {
            const paramEntry& entry = info.params[j];
            if (entry.key != nullptr && entry.value != nullptr) {
                vy_syslog(level, "host extended info[%d] <%s=%s>", j, entry.key, entry.value);
            } else {
                vy_syslog(level, "host extended info[%d] unknown", j);
            }
        }
    }
    vy_syslog(level, "------%s in %s: End dumping host rusage ------", kFn, who);
}

void dumpJRusage_(int level, const struct jRusage* record, const char* label) {
    if (record == nullptr) {
        return;
    }
    vy_syslog(level,
              "            %s: Rusage: mem(%d) swap(%d) utime(%ld) stime(%ld) npids(%d) "
              "nthreads(%d)",
              label != nullptr ? label : "", record->mem, record->swap,
              static_cast<long>(record->utime), static_cast<long>(record->stime), record->npids,
              record->nthreads);
    for (int i = 0; record->pidInfo != nullptr && i < record->npids; ++i) {
        const pidInfo& p = record->pidInfo[i];
        vy_syslog(level, "                    pidInfo(%d) pid(%d) ppid(%d) pgid(%d) jobid(%d)", i,
                  p.pid, p.ppid, p.pgid, p.jobid);
    }
    for (int i = 0; record->pgid != nullptr && i < record->npgids; ++i) {
        vy_syslog(level, "                    pgid(%d): %d", i, record->pgid[i]);
    }
}

int isVnodeHost_(const struct hostInfoEnt* host) {
    if (host == nullptr) {
        return 0;
    }
    if (host->flag16 > 0) {
        return 1;
    }
    for (int i = 0; host->resources != nullptr && i < host->nRes; ++i) {
        if (host->resources[i] != nullptr && strcmp(host->resources[i], "vnode") == 0) {
            return 1;
        }
    }
    return 0;
}

namespace {

struct GpuUsage {
    int id = 0;
    long execTime = 0;
    long long energy = 0;
    int sm[3] = {};   // average, maximum, minimum
    int mem[3] = {};  // average, maximum, minimum
    long long maxMemory = 0;
    std::string extra;
    bool hasExtra = false;
};

// The number right after the label, found from the cursor on; it ends at the
// next blank, "," or "!". False when the label is not there.
bool numberAfter(const std::string& record, size_t* at, const char* label, long long* value) {
    size_t found = record.find(label, *at);
    if (found == std::string::npos) {
        return false;
    }
    size_t start = found + strlen(label);
    size_t end = record.find_first_of(" ,!", start);
    std::string text =
        record.substr(start, end == std::string::npos ? std::string::npos : end - start);
    char* stop = nullptr;
    *value = strtoll(text.c_str(), &stop, 10);
    if (text.empty() || *stop != '\0') {
        return false;
    }
    *at = end == std::string::npos ? record.size() : end;
    return true;
}

bool parseRecord(const std::string& record, GpuUsage* usage) {
    size_t hash = record.find('#');
    if (hash == std::string::npos) {
        return false;
    }
    size_t blank = record.rfind(' ', hash);
    std::string id = record.substr(blank == std::string::npos ? 0 : blank + 1,
                                   hash - (blank == std::string::npos ? 0 : blank + 1));
    char* stop = nullptr;
    usage->id = static_cast<int>(strtol(id.c_str(), &stop, 10));
    if (id.empty() || *stop != '\0') {
        return false;
    }
    size_t at = hash;
    long long values[10];
    static const char* const kLabels[] = {"Total Execution Time: ",
                                          "Energy Consumed: ",
                                          "SM Utilization(%): Avg ",
                                          "Max ",
                                          "Min ",
                                          "Memory Utilization(%): Avg ",
                                          "Max ",
                                          "Min ",
                                          "Max GPU Memory Used: "};
    for (int i = 0; i < 9; ++i) {
        if (!numberAfter(record, &at, kLabels[i], &values[i])) {
            return false;
        }
    }
    usage->execTime = static_cast<long>(values[0]);
    usage->energy = values[1];
    for (int i = 0; i < 3; ++i) {
        usage->sm[i] = static_cast<int>(values[2 + i]);
        usage->mem[i] = static_cast<int>(values[5 + i]);
    }
    usage->maxMemory = values[8];
    // After the number and its blank: "bytes", then maybe "!" and the extra.
    std::string tail = at + 1 < record.size() ? record.substr(at + 1) : "";
    if (tail.size() > 5) {
        size_t bang = tail.find('!');
        if (bang != std::string::npos) {
            usage->extra = tail.substr(bang + 1);
            usage->hasExtra = true;
        }
    }
    return true;
}

// The records of a text; false when one does not follow the format.
bool parseUsage(const char* text, std::vector<GpuUsage>* out) {
    std::string all = text;
    size_t at = all.find_first_not_of(';');
    while (at != std::string::npos && at < all.size()) {
        size_t end = all.find(';', at);
        std::string record =
            all.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!record.empty()) {
            GpuUsage usage;
            if (!parseRecord(record, &usage)) {
                return false;
            }
            out->push_back(usage);
        }
        at = end == std::string::npos ? end : end + 1;
    }
    return true;
}

std::string formatUsage(const GpuUsage& u) {
    char buffer[1024];
    snprintf(buffer, sizeof buffer,
             "GPU ID: %d#Total Execution Time: %ld seconds!Energy Consumed: %lld Joules!SM "
             "Utilization(%%): Avg %d, Max %d, Min %d!Memory Utilization(%%): Avg %d, Max %d, Min "
             "%d!Max GPU Memory Used: %lld bytes%s%s",
             u.id, u.execTime, u.energy, u.sm[0], u.sm[1], u.sm[2], u.mem[0], u.mem[1], u.mem[2],
             u.maxMemory, u.hasExtra ? "!" : "", u.hasExtra ? u.extra.c_str() : "");
    return buffer;
}

}  // namespace

char* mergeGPUUsage(char** current, const char* fresh, int sum) {
    static const char kFn[] = "mergeGPUUsage";
    bool trace = (logclass & LC_TRACE) != 0;
    if (trace) {
        vy_syslog(LOG_DEBUG, "%s: Enter", kFn);
    }
    if (current == nullptr) {
        return nullptr;
    }
    if (fresh == nullptr) {
        if (trace) {
            vy_syslog(LOG_DEBUG, "%s: gpuUsage is null, leave", kFn);
        }
        return *current;
    }
    if (strstr(fresh, "Detected") != nullptr) {
        if (trace) {
            vy_syslog(LOG_DEBUG, "%s: donot merge GPU error here, leave", kFn);
        }
        return *current;
    }
    if (*current == nullptr) {
        // Nothing to merge with: the new usage is the usage.
        *current = putstr_(fresh);
        return *current;
    }
    std::vector<GpuUsage> have;
    std::vector<GpuUsage> add;
    // A text that does not follow the format is kept as it is, never half
    // merged.
    if (!parseUsage(*current, &have) || !parseUsage(fresh, &add) || have.size() != add.size()) {
        return *current;
    }
    std::string joined;
    for (GpuUsage& u : have) {
        for (const GpuUsage& n : add) {
            if (n.id != u.id) {
                continue;
            }
            if (sum != 0) {
                u.execTime += n.execTime;
                u.energy += n.energy;
                u.maxMemory += n.maxMemory;
            } else {
                u.execTime = std::max(u.execTime, n.execTime);
                u.energy = std::max(u.energy, n.energy);
                u.maxMemory = std::max(u.maxMemory, n.maxMemory);
            }
            u.sm[0] = std::max(u.sm[0], n.sm[0]);
            u.sm[1] = std::max(u.sm[1], n.sm[1]);
            u.sm[2] = std::min(u.sm[2], n.sm[2]);
            u.mem[0] = std::max(u.mem[0], n.mem[0]);
            u.mem[1] = std::max(u.mem[1], n.mem[1]);
            u.mem[2] = std::min(u.mem[2], n.mem[2]);
            if (!u.hasExtra && n.hasExtra) {
                u.extra = n.extra;
                u.hasExtra = true;
            }
            break;
        }
        joined += (joined.empty() ? "" : ";") + formatUsage(u);
    }
    char* merged = putstr_(joined.c_str());
    if (merged == nullptr) {
        return *current;
    }
    if (trace) {
        vy_syslog(LOG_DEBUG3, "%s: merge result: %s", kFn, merged);
    }
    free(*current);
    *current = merged;
    if (trace) {
        vy_syslog(LOG_DEBUG, "%s: Leave", kFn);
    }
    return *current;
}

int isDetectGPUError(const struct hRusage* records, int count, char** hosts, int* found) {
    static const char kFn[] = "isDetectGPUError";
    bool trace = (logclass & LC_TRACE) != 0;
    if (trace) {
        vy_syslog(LOG_DEBUG3, "%s, Entering...", kFn);
    }
    if (records == nullptr || count < 1 || hosts == nullptr || found == nullptr) {
        return 0;
    }
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const paramList& info = records[i].hostExtendInfo;
        for (int j = 0; info.params != nullptr && j < info.numParams; ++j) {
            const paramEntry& entry = info.params[j];
            if (entry.key != nullptr && strcmp(entry.key, "HOST_GPU_USAGE") == 0 &&
                entry.value != nullptr && strstr(entry.value, "Detected") != nullptr) {
                hosts[n++] = putstr_(records[i].host != nullptr ? records[i].host : "");
                if (trace) {
                    vy_syslog(LOG_DEBUG3, "%s, detected error", kFn);
                }
            }
        }
    }
    *found = n;
    return n > 0 ? 1 : 0;
}

int isValidPortRange_(const char* text) {
    if (text == nullptr) {
        return 1;
    }
    uint16_t low = 0;
    uint16_t high = 0;
    parsePortRange_(text, &low, &high);
    if (low < 1024) {
        return 0;
    }
    return high != 0 && high >= low ? 1 : 0;
}
