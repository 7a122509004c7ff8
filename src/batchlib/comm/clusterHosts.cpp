// The Host section of a cluster file, and the search for the cluster whose
// file lists the local host.
#include <strings.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/hostList.h"
#include "batchlib/base/lineReader.h"
#include "batchlib/base/strUtil.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/wordReader.h"
#include "batchlib/comm/clusterConf.h"
#include "batchlib/comm/hostName.h"
#include "batchlib/comm/nameService.h"

namespace {

constexpr float kIncreasingDefault = 2147483648.0f;
constexpr float kDecreasingDefault = -2147483648.0f;
const char* const kHostKeys[] = {"HOSTNAME",  "MODEL",  "TYPE",   "ND", "RESOURCES",
                                 "RUNWINDOW", "REXPRI", "SERVER", "R",  "S"};
enum { K_HOSTNAME, K_MODEL, K_TYPE, K_ND, K_RESOURCES, K_RUNWINDOW, K_REXPRI, K_SERVER, K_R, K_S };

// The keyword table of a Host section: the load indices first, then the
// fixed keywords; it owns the values it is given.
struct HostKeys {
    std::vector<keywordRow> rows;
    int nIndices = 0;
    std::vector<int> indexes;

    explicit HostKeys(const vyInfo* info) {
        nIndices = info->loadIndexCount;
        rows.assign(static_cast<size_t>(nIndices) + 11, keywordRow{nullptr, nullptr, -1});
        indexes.assign(static_cast<size_t>(nIndices) + 1, -1);
        fillLoadIndexKeys_(rows.data(), indexes.data(), nIndices, nIndices, info);
        for (int i = 0; i < 10; ++i) {
            rows[static_cast<size_t>(nIndices + i)] = keywordRow{kHostKeys[i], nullptr, -1};
        }
    }
    ~HostKeys() { freeKeyValues_(rows.data()); }
    keywordRow& key(int k) { return rows[static_cast<size_t>(nIndices + k)]; }
    const char* val(int k) { return key(k).position >= 0 ? key(k).val : nullptr; }
};

float defaultThreshold(const vyInfo* info, int index, int tableIndex) {
    if (index <= 6) {
        return kIncreasingDefault;
    }
    if (index <= 10) {
        return kDecreasingDefault;
    }
    if (tableIndex >= 0 && tableIndex < info->nRes) {
        return info->resTable[tableIndex].orderType == RES_INCR ? kIncreasingDefault
                                                                : kDecreasingDefault;
    }
    return kIncreasingDefault;
}

bool resolveName(const char* name, bool vnode, std::string& official) {
    if (vnode) {
        official = name;
        return true;
    }
    char buffer[1025];
    if (ns_getHostNameByName_(name, buffer, sizeof buffer) == nullptr) {
        return false;
    }
    official = buffer;
    return true;
}

bool growHosts() {
    static int capacity = 0;
    if (cConf->hosts == nullptr) {
        capacity = 0;
    }
    if (cConf->numHosts < capacity) {
        return true;
    }
    int wanted = capacity == 0 ? 32 : capacity * 2;
    auto* grown = static_cast<clusterHostEntry*>(
        realloc(cConf->hosts, sizeof(clusterHostEntry) * static_cast<size_t>(wanted)));
    if (grown == nullptr) {
        return false;
    }
    cConf->hosts = grown;
    capacity = wanted;
    return true;
}

char** copyList(const std::vector<std::string>& words) {
    auto** list = static_cast<char**>(calloc(words.size() + 1, sizeof(char*)));
    for (size_t i = 0; list != nullptr && i < words.size(); ++i) {
        list[i] = putstr_(words[i].c_str());
    }
    return list;
}

// The hosts of the cluster read so far by the part of their names before the
// first dot, lower-cased (names that compare equal share it), so that the
// redefinition check of each new host does not scan every host before it.
// The index is made again whenever the table is not the one it follows.
class ReadHostIndex {
  public:
    const clusterHostEntry* find(const std::string& name) {
        if (!follows()) {
            rebuild();
        }
        auto found = m_positions.find(keyOf(name.c_str()));
        if (found == m_positions.end()) {
            return nullptr;
        }
        for (int position : found->second) {
            const clusterHostEntry* entry = &cConf->hosts[position];
            if (hostNamePrefixEq_(entry->hostName, name.c_str())) {
                return entry;
            }
        }
        return nullptr;
    }
    // The host just appended to the table.
    void added() {
        if (m_conf != cConf || m_count != cConf->numHosts - 1) {
            return;
        }
        add(cConf->numHosts - 1);
    }

  private:
    static std::string keyOf(const char* name) {
        std::string key;
        for (const char* p = name; *p != '\0' && *p != '.'; ++p) {
            key += static_cast<char>(tolower(static_cast<unsigned char>(*p)));
        }
        return key;
    }
    bool follows() const {
        return m_conf == cConf && m_count == cConf->numHosts &&
               (m_count == 0 || m_lastName == cConf->hosts[m_count - 1].hostName);
    }
    void rebuild() {
        m_positions.clear();
        m_conf = cConf;
        m_count = 0;
        m_lastName.clear();
        while (m_count < cConf->numHosts) {
            add(m_count);
        }
    }
    void add(int position) {
        const char* hostName = cConf->hosts[position].hostName;
        m_positions[keyOf(hostName)].push_back(position);
        m_count = position + 1;
        m_lastName = hostName;
    }

    std::unordered_map<std::string, std::vector<int>> m_positions;
    const clusterConf* m_conf = nullptr;
    int m_count = 0;
    std::string m_lastName;
};

ReadHostIndex readHostIndex;

// Appends one host; false when the host was a repeat (reported) or memory ran out.
bool addHost(const clusterHostEntry& base, const std::string& name,
             const std::vector<std::string>& boolRes, const float* thresholds, const char* path,
             int lineNum, bool* outOfMemory) {
    if (readHostIndex.find(name) != nullptr) {
        vy_syslog(LOG_WARNING, "%s: %s(%d): host <%s> redefined, using previous definition",
                  "addHost", path, lineNum, name.c_str());
        return false;
    }
    if (!growHosts()) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "addHost", "realloc",
                  static_cast<int>(sizeof(clusterHostEntry)) * (cConf->numHosts + 1));
        vyerrno = 23;
        *outOfMemory = true;
        return false;
    }
    clusterHostEntry entry = base;
    snprintf(entry.hostName, sizeof entry.hostName, "%s", name.c_str());
    entry.hostModel = putstr_(base.hostModel);
    entry.hostType = putstr_(base.hostType);
    entry.windows = base.windows != nullptr ? putstr_(base.windows) : nullptr;
    entry.resList = copyList(boolRes);
    entry.nRes = static_cast<int>(boolRes.size());
    entry.busyThreshold =
        static_cast<float*>(calloc(static_cast<size_t>(base.nLoadIndices) + 1, sizeof(float)));
    if (entry.busyThreshold != nullptr) {
        memcpy(entry.busyThreshold, thresholds,
               sizeof(float) * static_cast<size_t>(base.nLoadIndices));
    }
    cConf->hosts[cConf->numHosts++] = entry;
    readHostIndex.added();
    return true;
}

}  // namespace

int do_Hosts(FILE* fp, const char* path, int* lineNum, vyInfo* info) {
    const char* fn = "do_Hosts";
    HostKeys keys(info);
    char* line = takeNextLine_(fp, lineNum, 1);
    if (line == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d): Premature EOF in section %s", fn, path, *lineNum, "host");
        return 0;
    }
    if (isSectionEnd_(line, path, lineNum, "host")) {
        vy_syslog(LOG_ERR, "%s: %s(%d): empty host section", fn, path, *lineNum);
        return 0;
    }
    if (strchr(line, '=') != nullptr) {
        vy_syslog(LOG_ERR,
                  "%s: File %s at line %d: Horizontal %s section not implemented yet; use "
                  "vertical format; section ignored",
                  fn, path, *lineNum, "host");
        doSkipSection(fp, lineNum, path, "host");
        return 0;
    }
    if (!setKeyIndexes_(keys.rows.data(), line, 0)) {
        vy_syslog(LOG_ERR,
                  "%s: %s(%d): keyword line format error for section host, ignoring section", fn,
                  path, *lineNum);
        doSkipSection(fp, lineNum, path, "host");
        return 0;
    }
    for (int k : {K_HOSTNAME, K_MODEL, K_TYPE, K_RESOURCES}) {
        if (keys.key(k).position < 0) {
            vy_syslog(
                LOG_ERR,
                "%s: %s(%d): keyword line: key %s is missing in section host, ignoring section", fn,
                path, *lineNum, kHostKeys[k]);
            doSkipSection(fp, lineNum, path, "host");
            return 0;
        }
    }
    bool useR = keys.key(K_R).position >= 0;
    if (useR && keys.key(K_SERVER).position >= 0) {
        vy_syslog(LOG_WARNING,
                  "%s: %s(%d): keyword line: conflicting keyword definition: you cannot define "
                  "both 'R' and 'SERVER'. 'R' ignored",
                  fn, path, *lineNum);
        useR = false;
    }
    while ((line = takeNextLine_(fp, lineNum, 1)) != nullptr) {
        if (isSectionEnd_(line, path, lineNum, "host")) {
            return 1;
        }
        if (fillKeyValues_(keys.rows.data(), line) < 0) {
            vy_syslog(LOG_ERR,
                      "%s: %s(%d): values do not match keys for section host, ignoring line", fn,
                      path, *lineNum);
            continue;
        }
        std::string written = keys.val(K_HOSTNAME) != nullptr ? keys.val(K_HOSTNAME) : "";
        if (written.size() > 512) {
            vy_syslog(LOG_ERR, "%s: %s(%d): too long host name, ignored.", fn, path, *lineNum);
            continue;
        }
        std::vector<std::string> resourceWords;
        bool vnode = false;
        if (keys.val(K_RESOURCES) != nullptr) {
            std::string all = keys.val(K_RESOURCES);
            char* cursor = &all[0];
            char* word;
            while ((word = takeNextWord_(&cursor)) != nullptr) {
                vnode = vnode || strcmp(word, "vnode") == 0;
                bool repeated = false;
                for (const std::string& seen : resourceWords) {
                    repeated = repeated || seen == word;
                }
                if (repeated) {
                    vy_syslog(LOG_ERR,
                              "%s: %s(%d): Resource <%s> multiply specified for host %s in "
                              "section host. Ignored.",
                              fn, path, *lineNum, word, written.c_str());
                    continue;
                }
                resourceWords.push_back(word);
            }
        }
        std::vector<std::string> names;
        bool isRange = written.find('[') != std::string::npos;
        if (isRange) {
            int count = 0;
            int err = 0;
            char** expanded = condensedExpand_(written.c_str(), &count, INT_MAX, &err);
            if (expanded == nullptr) {
                vy_syslog(LOG_ERR, "%s: %s(%d): Invalid hostname %s in section host. Ignoring host",
                          fn, path, *lineNum, written.c_str());
                if (logclass & LC_EXEC) {
                    vy_syslog(LOG_DEBUG, "%s: hostList is NULL, result=%d", path, err);
                }
                continue;
            }
            for (int i = 0; i < count; ++i) {
                std::string official;
                if (resolveName(expanded[i], vnode, official)) {
                    names.push_back(official);
                } else {
                    vy_syslog(LOG_ERR,
                              "%s: %s(%d): Invalid hostname %s in section host. Ignoring host", fn,
                              path, *lineNum, expanded[i]);
                }
            }
            freeStringArray_(expanded, count);
        } else {
            std::string official;
            if (!resolveName(written.c_str(), vnode, official)) {
                vy_syslog(LOG_ERR, "%s: %s(%d): Invalid hostname %s in section host. Ignoring host",
                          fn, path, *lineNum, written.c_str());
                continue;
            }
            names.push_back(official);
        }
        // Names longer than the entry's field are refused rather than cut
        // into the name of another host.
        std::vector<std::string> fitting;
        for (const std::string& name : names) {
            if (name.size() >= sizeof(clusterHostEntry{}.hostName)) {
                vy_syslog(LOG_ERR,
                          "%s: %s(%d): host name %s is longer than %d characters; ignoring host",
                          fn, path, *lineNum, name.c_str(),
                          static_cast<int>(sizeof(clusterHostEntry{}.hostName)) - 1);
                continue;
            }
            fitting.push_back(name);
        }
        clusterHostEntry base{};
        base.hostModel = const_cast<char*>(keys.val(K_MODEL) != nullptr ? keys.val(K_MODEL) : "");
        base.hostType = const_cast<char*>(keys.val(K_TYPE) != nullptr ? keys.val(K_TYPE) : "");
        base.nDisks = keys.val(K_ND) != nullptr ? atoi(keys.val(K_ND)) : INT_MAX;
        base.nLoadIndices = keys.nIndices;
        std::vector<float> thresholds(static_cast<size_t>(keys.nIndices) + 1, 0.0f);
        for (int i = 0; i < keys.nIndices; ++i) {
            keywordRow& row = keys.rows[static_cast<size_t>(i)];
            float value = defaultThreshold(info, i, keys.indexes[static_cast<size_t>(i)]);
            if (row.position >= 0 && row.val != nullptr && row.val[0] != '\0') {
                value = static_cast<float>(atof(row.val));
                if (strcmp(row.key, "ut") == 0 && value > 1.0f && value < kIncreasingDefault) {
                    vy_syslog(LOG_INFO,
                              "%s: %s(%d): value for threshold ut <%2.2f> is greater than 1, "
                              "assumming <%5.1f%%>",
                              fn, path, *lineNum, static_cast<double>(value),
                              static_cast<double>(value));
                    value /= 100.0f;
                }
            }
            thresholds[static_cast<size_t>(i)] = value;
        }
        base.rexPriority = keys.val(K_REXPRI) != nullptr ? atoi(keys.val(K_REXPRI)) : 0;
        // The one host the file marks specially is the virtual node: the hosts
        // reader gives it a slot per processor and its attribute.
        base.mark = vnode ? 1 : 0;
        base.isServer = 1;
        if (keys.key(K_SERVER).position >= 0 && keys.val(K_SERVER) != nullptr) {
            base.isServer = static_cast<char>(atoi(keys.val(K_SERVER)));
        } else if (useR && keys.val(K_R) != nullptr) {
            base.isServer = static_cast<char>(atoi(keys.val(K_R)));
        }
        std::string windows;
        if (keys.val(K_RUNWINDOW) != nullptr && keys.val(K_RUNWINDOW)[0] != '\0') {
            char* valid = parseTimeWindows_(keys.val(K_RUNWINDOW), path, *lineNum, "Host");
            if (valid == nullptr) {
                // "%M" is the text of vyerrno, put in by the log; a variable
                // format keeps the compiler's printf check out of it.
                const char* failed = "%s: %s() failed. %M.";
                vy_syslog(LOG_ERR, failed, fn, "validWindow");
                vyerrno = 23;
                doSkipSection(fp, lineNum, path, "host");
                return 0;
            }
            windows = valid;
            free(valid);
            base.windows = &windows[0];
        }
        // The Boolean resources stay with the host; the others become map
        // instances once the host is in the table.
        std::vector<std::string> boolRes;
        struct MapWord {
            std::string name;
            std::string value;
            bool hasValue;
        };
        std::vector<MapWord> mapWords;
        for (const std::string& word : resourceWords) {
            size_t eq = word.find('=');
            std::string name = eq == std::string::npos ? word : word.substr(0, eq);
            std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
            if (eq != std::string::npos && value.find_first_of("@[]") != std::string::npos) {
                vy_syslog(LOG_ERR,
                          "%s: %s(%d): character \"@\", \"[\", and \"]\" are not allowed in <%s> "
                          "of resource <%s>; ignoring the resource",
                          fn, path, *lineNum, value.c_str(), name.c_str());
                continue;
            }
            std::string bare = name[0] == '!' ? name.substr(1) : name;
            const resItem* res = nullptr;
            for (int i = 0; i < info->nRes; ++i) {
                if (bare == info->resTable[i].name) {
                    res = &info->resTable[i];
                }
            }
            if (res != nullptr && res->valueType == RES_BOOLEAN) {
                if (eq != std::string::npos) {
                    vy_syslog(LOG_ERR,
                              "%s: %s(%d): boolean resource <%s> cannot have value <%s>; ignoring "
                              "the value",
                              fn, path, *lineNum, name.c_str(), value.c_str());
                }
                boolRes.push_back(name);
            } else {
                mapWords.push_back({bare, value, eq != std::string::npos});
            }
        }
        for (const std::string& name : fitting) {
            bool outOfMemory = false;
            if (!addHost(base, name, boolRes, thresholds.data(), path, *lineNum, &outOfMemory)) {
                if (outOfMemory) {
                    doSkipSection(fp, lineNum, path, "host");
                    return 0;
                }
                continue;
            }
            for (const MapWord& word : mapWords) {
                std::string location =
                    word.hasValue ? word.value + "@[" + name + "]" : "[" + name + "]";
                keywordRow mapKeys[] = {{"RESOURCENAME", putstr_(word.name.c_str()), 0},
                                        {"LOCATION", putstr_(location.c_str()), 1},
                                        {nullptr, nullptr, -1}};
                int result = checkAndAddResourceMap(mapKeys, path, *lineNum);
                freeKeyValues_(mapKeys);
                if (result < 0) {
                    return -1;
                }
            }
        }
    }
    vy_syslog(LOG_ERR, "%s: %s(%d): Premature EOF in section %s", fn, path, *lineNum, "host");
    return 1;
}

char* getmyclustername(char** clusterNames, int count, vyInfo* info) {
    const char* fn = "getmyclustername";
    (void)info;
    paramRow own[] = {{"UXT_CONFDIR", nullptr}, {nullptr, nullptr}};
    int result;
    if (uxtEnabled) {
        const char* dir = getenv("UXT_ENVDIR");
        if (dir == nullptr) {
            dir = getenv("UXT_CONFDIR");
        }
        result = initenv_(own, dir != nullptr ? dir : "/etc");
    } else {
        result = initenv_(own, nullptr);
        copyParamValue_(&own[0].paramValue, &genParams_[GP_VYR_UXT_ENVDIR].paramValue);
    }
    std::string uxtDir = own[0].paramValue != nullptr ? own[0].paramValue : "";
    free(own[0].paramValue);
    if (result < 0) {
        return nullptr;
    }
    const char* local = vy_getmyhostname2();
    if (local == nullptr) {
        return nullptr;
    }
    std::string localName = local;
    const char* vyrConfDir = genParams_[GP_VYR_CONFDIR].paramValue;
    char* found = nullptr;
    for (int c = 0; c < count && found == nullptr; ++c) {
        if (logclass & LC_EXEC) {
            vy_syslog(LOG_DEBUG, "getmyclustername: searching cluster files ...");
        }
        std::string path = uxtDir + "/uxt.cluster." + clusterNames[c];
        FILE* fp = fopen(path.c_str(), "re");
        if (fp == nullptr) {
            path = std::string(vyrConfDir != nullptr ? vyrConfDir : "") + "/vyr.cluster." +
                   clusterNames[c];
            fp = fopen(path.c_str(), "re");
        }
        if (fp == nullptr) {
            vy_syslog(LOG_ERR, "%s: Can't open file <%s>, ignored.", fn, path.c_str());
            vyerrno = 80;
            continue;
        }
        int lineNum = 0;
        char* rest;
        while ((rest = getBeginLine_(fp, &lineNum)) != nullptr) {
            char* cursor = rest;
            char* word = takeNextWord_(&cursor);
            if (word == nullptr) {
                vy_syslog(LOG_ERR,
                          "%s: %s(%d): Section name expected after Begin; section ignored.", fn,
                          path.c_str(), lineNum);
                continue;
            }
            if (strcasecmp(word, "host") != 0) {
                continue;
            }
            char* header = takeNextLine_(fp, &lineNum, 1);
            if (header == nullptr) {
                vy_syslog(LOG_ERR, "%s: %s(%d): Premature EOF in section %s", fn, path.c_str(),
                          lineNum, "host");
                break;
            }
            if (strchr(header, '=') != nullptr) {
                vy_syslog(LOG_ERR,
                          "%s: File %s at line %d: Horizontal %s section not implemented yet; use "
                          "vertical format; section ignored",
                          fn, path.c_str(), lineNum, "host");
                continue;
            }
            // Only the HOSTNAME column matters here; the others are named
            // so that the header stays valid.
            std::string headerCopy = header;
            std::vector<keywordRow> rows;
            std::vector<std::string> words;
            char* hc = &headerCopy[0];
            char* w;
            while ((w = takeNextWord_(&hc)) != nullptr) {
                words.push_back(w);
            }
            for (const std::string& name : words) {
                rows.push_back({putstr_(name.c_str()), nullptr, -1});
            }
            rows.push_back({nullptr, nullptr, -1});
            std::string header2 = header;
            bool good = setKeyIndexes_(rows.data(), &header2[0], 0) != 0;
            int hostCol = keywordIndex_(rows.data(), "HOSTNAME");
            if (!good) {
                vy_syslog(LOG_ERR,
                          "%s: %s(%d): keyword line format error for section Host, section ignored",
                          fn, path.c_str(), lineNum);
            } else if (hostCol < 0) {
                vy_syslog(LOG_ERR,
                          "%s: %s(%d): key HOSTNAME is missing in section host, section ignored",
                          fn, path.c_str(), lineNum);
            }
            char* line;
            while ((line = takeNextLine_(fp, &lineNum, 1)) != nullptr &&
                   !isSectionEnd_(line, path.c_str(), &lineNum, "host")) {
                if (!good || hostCol < 0) {
                    continue;
                }
                if (fillKeyValues_(rows.data(), line) < 0) {
                    vy_syslog(
                        LOG_ERR,
                        "%s: %s(%d): values do not match keys for section Host, section ignored",
                        fn, path.c_str(), lineNum);
                    good = false;
                    continue;
                }
                char official[1025];
                const char* name = rows[static_cast<size_t>(hostCol)].val;
                if (ns_getHostNameByName_(name, official, sizeof official) == nullptr) {
                    vy_syslog(LOG_ERR,
                              "%s: %s(%d): Invalid hostname %s in section host, host ignored", fn,
                              path.c_str(), lineNum, name);
                    continue;
                }
                if (strcasecmp(official, localName.c_str()) == 0) {
                    if (found == nullptr) {
                        found = clusterNames[c];
                        if (logclass & LC_EXEC) {
                            vy_syslog(LOG_DEBUG, "%s: local host %s belongs to cluster %s", fn,
                                      localName.c_str(), found);
                        }
                    } else {
                        vy_syslog(LOG_ERR,
                                  "%s: %s(%d): local host %s defined in more than one cluster "
                                  "file. Previous definition was in vyr.cluster.%s, ignoring "
                                  "current definition",
                                  fn, path.c_str(), lineNum, localName.c_str(), found);
                    }
                    good = false;
                }
            }
            for (keywordRow& row : rows) {
                free(row.val);
                free(const_cast<char*>(row.key));
            }
        }
        fclose(fp);
        if (found == nullptr && (logclass & LC_EXEC)) {
            vy_syslog(LOG_DEBUG, "getmyclustername: Local host %s not defined in cluster file %s",
                      localName.c_str(), path.c_str());
        }
    }
    if (found == nullptr) {
        vy_syslog(LOG_ERR, "%s: unable to find the cluster file containing local host %s", fn,
                  localName.c_str());
    }
    return found;
}
