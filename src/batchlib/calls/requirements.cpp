#include "batchlib/calls/requirements.h"

#include <strings.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/dbcs.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/sizeUnits.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/baseServices.h"
#include "batchlib/xdr/valuePairs.h"

namespace {

std::string trimmed(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isspace(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    while (end > begin && isspace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    return text.substr(begin, end - begin);
}

bool sameWord(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// The terms of a network or GPU requirement: without surrounding quotes, cut
// at ":" (double-byte aware), each term cut to 767 characters, trimmed key and
// value handed on. A term without "=" or with an empty side answers syntax.
int eachRequirementTerm(const char* text, int syntax,
                        const std::function<int(const std::string&, const std::string&)>& term) {
    std::string all(text);
    if (all.size() > 1 && all.front() == '"' && all.back() == '"') {
        all = all.substr(1, all.size() - 2);
    }
    const char* cursor = all.c_str();
    while (true) {
        const char* colon = dbcsStrchr_(cursor, ':');
        std::string piece = colon != nullptr ? std::string(cursor, colon) : std::string(cursor);
        if (piece.size() > 767) {
            piece.resize(767);
        }
        if (!piece.empty()) {
            size_t equal = piece.find('=');
            if (equal == std::string::npos) {
                return syntax;
            }
            std::string key = trimmed(piece.substr(0, equal));
            std::string value = trimmed(piece.substr(equal + 1));
            if (key.empty() || value.empty()) {
                return syntax;
            }
            int result = term(key, value);
            if (result != 0) {
                return result;
            }
        }
        if (colon == nullptr) {
            return 0;
        }
        cursor = colon + 1;
    }
}

// The canonical protocol list and the sum of its counts.
int parseProtocols(const std::string& value, std::string& canonical, int& total) {
    canonical.clear();
    total = 0;
    size_t start = 0;
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos) {
            comma = value.size();
        }
        std::string item = trimmed(value.substr(start, comma - start));
        start = comma + 1;
        if (item.empty()) {
            return 586;
        }
        std::string name = item;
        int count = 1;
        bool counted = false;
        if (item.back() == ')') {
            const char* open = dbcsStrrchr_(item.c_str(), '(');
            if (open == nullptr || open == item.c_str()) {
                return 586;
            }
            name = item.substr(0, static_cast<size_t>(open - item.c_str()));
            std::string number = item.substr(name.size() + 1, item.size() - name.size() - 2);
            if (!isIntStr_(number.c_str())) {
                return 613;
            }
            long long parsed = strtoll(number.c_str(), nullptr, 10);
            if (parsed < 1 || parsed > 128) {
                return 591;
            }
            count = static_cast<int>(parsed);
            counted = true;
        }
        for (char c : name) {
            if (isspace(static_cast<unsigned char>(c))) {
                return 586;
            }
        }
        if (!canonical.empty()) {
            canonical += ",";
        }
        canonical += name;
        if (counted) {
            canonical += "(" + std::to_string(count) + ")";
        }
        total += count;
    }
    return canonical.empty() ? 586 : 0;
}

}  // namespace

int parseNetworkReq(const char* text, struct networkReq* req) {
    if (text == nullptr || req == nullptr) {
        return 35;
    }
    req->options = NET_TYPE_SN_ALL | NET_MODE_US | NET_USAGE_SHARED;
    req->nInstance = 1;
    req->nProtocol = 0;
    req->protocols = nullptr;
    bool typeGiven = false;
    bool instanceGiven = false;
    std::string protocols;
    bool protocolGiven = false;
    int result =
        eachRequirementTerm(text, 584, [&](const std::string& key, const std::string& value) {
            if (sameWord(key, "type")) {
                req->options &= ~NET_IP_NO_TYPE;
                if (sameWord(value, "sn_all")) {
                    req->options |= NET_TYPE_SN_ALL;
                } else if (sameWord(value, "sn_single")) {
                    req->options &= ~(NET_TYPE_SN_ALL | NET_IP_NO_TYPE);
                } else {
                    return 585;
                }
                typeGiven = true;
                return 0;
            }
            if (sameWord(key, "protocol")) {
                int failed = parseProtocols(value, protocols, req->nProtocol);
                protocolGiven = failed == 0;
                return failed;
            }
            if (sameWord(key, "mode")) {
                if (sameWord(value, "US")) {
                    req->options |= NET_MODE_US;
                } else if (sameWord(value, "IP")) {
                    if (instanceGiven) {
                        return 587;
                    }
                    if ((req->options & NET_USAGE_SHARED) == 0) {
                        return 593;
                    }
                    req->options &= ~NET_MODE_US;
                } else {
                    return 592;
                }
                return 0;
            }
            if (sameWord(key, "usage")) {
                if (sameWord(value, "shared")) {
                    req->options |= NET_USAGE_SHARED;
                } else if (sameWord(value, "dedicated")) {
                    if ((req->options & NET_MODE_US) == 0) {
                        return 593;
                    }
                    req->options &= ~NET_USAGE_SHARED;
                } else {
                    return 588;
                }
                return 0;
            }
            if (sameWord(key, "instance")) {
                if (!isIntStr_(value.c_str())) {
                    return 589;
                }
                long long instance = strtoll(value.c_str(), nullptr, 10);
                if (instance <= 0 || instance >= INT_MAX) {
                    return 589;
                }
                if ((req->options & NET_MODE_US) == 0) {
                    return 587;
                }
                req->nInstance = static_cast<int>(instance);
                instanceGiven = true;
                return 0;
            }
            return 584;
        });
    if (result != 0) {
        req->nProtocol = 0;
        return result;
    }
    if (!typeGiven) {
        if (req->options & NET_MODE_US) {
            req->options = (req->options | NET_TYPE_SN_ALL) & ~NET_IP_NO_TYPE;
        } else {
            req->options = (req->options & ~NET_TYPE_SN_ALL) | NET_IP_NO_TYPE;
        }
    }
    if (!protocolGiven) {
        protocols = "mpi";
        req->nProtocol = 1;
    }
    req->protocols = strdup(protocols.c_str());
    if (req->protocols == nullptr) {
        return 55;
    }
    return 0;
}

const char* networkReq2Str(const struct networkReq* req) {
    static char text[512];
    text[0] = '\0';
    if (req == nullptr || req->nInstance == -1) {
        return text;
    }
    const char* type = (req->options & NET_TYPE_SN_ALL) ? "sn_all" : "sn_single";
    const char* usage = (req->options & NET_USAGE_SHARED) ? "shared" : "dedicated";
    const char* protocols = req->protocols != nullptr ? req->protocols : "";
    if (req->options & NET_MODE_US) {
        snprintf(text, sizeof text, "type=%s:protocol=%s:mode=%s:usage=%s:instance=%d", type,
                 protocols, "US", usage, req->nInstance);
    } else if (req->options & NET_IP_NO_TYPE) {
        snprintf(text, sizeof text, "protocol=%s:mode=%s:usage=%s", protocols, "IP", usage);
    } else {
        snprintf(text, sizeof text, "type=%s:protocol=%s:mode=%s:usage=%s", type, protocols, "IP",
                 usage);
    }
    return text;
}

int copyNetworkReq(struct networkReq* dst, const struct networkReq* src) {
    if (dst == nullptr || src == nullptr) {
        return -1;
    }
    *dst = *src;
    dst->protocols = src->protocols != nullptr ? strdup(src->protocols) : nullptr;
    return 0;
}

void freeNetworkReq(struct networkReq* req) {
    if (req != nullptr) {
        free(req->protocols);
        req->protocols = nullptr;
    }
}

void initGpuReq(struct gpuReq* req) {
    memset(req, 0, sizeof *req);
    req->num = -1;
    req->mode = 4;
    req->mps = -1;
    req->j_exclusive = -1;
}

namespace {

bool isPlainNumber(const std::string& text, double* value) {
    char* end = nullptr;
    *value = strtod(text.c_str(), &end);
    return !text.empty() && end != text.c_str() && *end == '\0';
}

// Copies a value into a 60-byte field; longer values are the caller's error.
bool fitField(char (&field)[60], const std::string& value) {
    if (value.size() > sizeof field - 1) {
        return false;
    }
    memcpy(field, value.c_str(), value.size() + 1);
    return true;
}

int yesNo(const std::string& value, int* out, int error) {
    if (sameWord(value, "yes")) {
        *out = 1;
    } else if (sameWord(value, "no")) {
        *out = 0;
    } else {
        return error;
    }
    return 0;
}

}  // namespace

int parseGpuReq(const char* text, struct gpuReq* req) {
    if (text == nullptr || req == nullptr) {
        return 35;
    }
    bool numGiven = false, modeGiven = false, mpsGiven = false, jexGiven = false;
    bool otherGiven = false;
    bool numericTile = false;
    int tile = 0;
    req->num = 0;
    req->mps = 0;
    req->mode = -1;
    int result =
        eachRequirementTerm(text, 755, [&](const std::string& key, const std::string& value) {
            if (sameWord(key, "num")) {
                if (!isIntStr_(value.c_str()) || atoll(value.c_str()) <= 0 ||
                    atoll(value.c_str()) > INT_MAX) {
                    return 756;
                }
                req->num = atoi(value.c_str());
                numGiven = true;
                return 0;
            }
            if (sameWord(key, "mode")) {
                if (sameWord(value, "shared")) {
                    req->mode = 0;
                } else if (sameWord(value, "exclusive_process")) {
                    req->mode = 3;
                } else {
                    return 757;
                }
                modeGiven = true;
                return 0;
            }
            if (sameWord(key, "mps")) {
                mpsGiven = true;
                return yesNo(value, &req->mps, 758);
            }
            if (sameWord(key, "j_exclusive")) {
                jexGiven = true;
                return yesNo(value, &req->j_exclusive, 763);
            }
            if (sameWord(key, "gmodel")) {
                otherGiven = true;
                if (value.size() > 59) {
                    return 798;
                }
                size_t dash = value.find('-');
                if (dash == std::string::npos) {
                    return fitField(req->gmodel, value) ? 0 : 798;
                }
                if (dash == 0) {
                    return 798;
                }
                std::string size = value.substr(dash + 1);
                double number = 0;
                if (isPlainNumber(size, &number)) {
                    return number >= 1e-11 && fitField(req->gmodel, value) ? 0 : 798;
                }
                if (limitToUnitsDouble_(size.c_str(), 0, &number) != 0 || number < 1e-11) {
                    return 798;
                }
                char rewritten[128];
                snprintf(rewritten, sizeof rewritten, "%s-%lf", value.substr(0, dash).c_str(),
                         number);
                // A rewritten model that no longer fits its field is refused
                // rather than cut, so no model is silently misnamed.
                return fitField(req->gmodel, rewritten) ? 0 : 798;
            }
            if (sameWord(key, "gtile")) {
                otherGiven = true;
                if (value.size() > 59) {
                    return 800;
                }
                if (value != "'!'") {
                    if (!isIntStr_(value.c_str()) || atoll(value.c_str()) <= 0 ||
                        atoll(value.c_str()) > INT_MAX) {
                        return 800;
                    }
                    numericTile = true;
                    tile = atoi(value.c_str());
                }
                return fitField(req->gtile, value) ? 0 : 800;
            }
            if (sameWord(key, "gmem")) {
                otherGiven = true;
                if (value.size() > 59) {
                    return 799;
                }
                double number = 0;
                if (isPlainNumber(value, &number)) {
                    return number >= 1e-11 && fitField(req->gmem, value) ? 0 : 799;
                }
                if (limitToUnitsDouble_(value.c_str(), 0, &number) != 0 || number < 0) {
                    return 799;
                }
                char printed[64];
                snprintf(printed, sizeof printed, "%lf", number);
                return fitField(req->gmem, printed) ? 0 : 799;
            }
            if (sameWord(key, "nvlink")) {
                otherGiven = true;
                if (!sameWord(value, "yes")) {
                    return 801;
                }
                return fitField(req->nvlink, value) ? 0 : 801;
            }
            return 755;
        });
    if (result != 0) {
        return result;
    }
    if (otherGiven && !numGiven) {
        return 755;
    }
    if (numGiven && numericTile && req->num % tile != 0) {
        return 800;
    }
    if (!numGiven) {
        req->num = -1;
    }
    if (!modeGiven) {
        req->mode = 4;
    }
    if (!mpsGiven) {
        req->mps = -1;
    }
    if (!jexGiven) {
        req->j_exclusive = -1;
    }
    return 0;
}

char* gpuReq2Str(const struct gpuReq* req) {
    if (req == nullptr) {
        return nullptr;
    }
    std::string text;
    auto add = [&text](const char* key, const std::string& value) {
        if (!text.empty()) {
            text += ":";
        }
        text += key;
        text += "=";
        text += value;
    };
    auto twoPlaces = [](double value) {
        char printed[64];
        snprintf(printed, sizeof printed, "%.2lf", value);
        return std::string(printed);
    };
    if (req->num > 0) {
        add("num", std::to_string(req->num));
    }
    if (req->mode == 0 || req->mode == 3) {
        add("mode", req->mode == 0 ? "shared" : "exclusive_process");
    }
    if (req->mps >= 0) {
        add("mps", req->mps ? "yes" : "no");
    }
    if (req->j_exclusive >= 0) {
        add("j_exclusive", req->j_exclusive ? "yes" : "no");
    }
    if (req->gmodel[0] != '\0') {
        const char* dash = strchr(req->gmodel, '-');
        if (dash == nullptr) {
            add("gmodel", req->gmodel);
        } else {
            add("gmodel", std::string(req->gmodel, dash + 1) + twoPlaces(atof(dash + 1)));
        }
    }
    if (req->gmem[0] != '\0') {
        add("gmem", twoPlaces(atof(req->gmem)));
    }
    if (req->nvlink[0] != '\0') {
        add("nvlink", req->nvlink);
    }
    if (req->gtile[0] != '\0') {
        add("gtile", req->gtile);
    }
    if (text.empty()) {
        return nullptr;
    }
    if (text.size() > 511) {
        text.resize(511);
    }
    char* copy = strdup(text.c_str());
    if (copy == nullptr) {
        vyqerrno = 55;
    }
    return copy;
}

int parseAllocFlagsReq(const char* text, struct allocFlagsReq* req) {
    if (text == nullptr || req == nullptr) {
        return 35;
    }
    char* unquoted = nullptr;
    dupUnquoted(text, &unquoted);
    if (unquoted == nullptr || unquoted[0] == '\0') {
        free(unquoted);
        return 35;
    }
    free(req->text);
    req->text = unquoted;
    std::string all(unquoted);
    size_t start = 0;
    while (start <= all.size()) {
        size_t colon = all.find(':', start);
        if (colon == std::string::npos) {
            colon = all.size();
        }
        std::string piece = trimmed(all.substr(start, colon - start));
        start = colon + 1;
        size_t equal = piece.find('=');
        if (equal == std::string::npos) {
            return 776;
        }
        std::string key = trimmed(piece.substr(0, equal));
        std::string value = trimmed(piece.substr(equal + 1));
        if (key.empty() || value.empty()) {
            return 776;
        }
        if (key == "wuf" || key == "step_cgroup") {
            bool wuf = key == "wuf";
            if (sameWord(value, "y")) {
                req->flags |= wuf ? ALLOC_WUF_Y : ALLOC_STEP_CGROUP_Y;
            } else if (sameWord(value, "n")) {
                req->flags |= wuf ? ALLOC_WUF_N : ALLOC_STEP_CGROUP_N;
            } else {
                return wuf ? 777 : 778;
            }
        } else if (key == "core_isolation") {
            if (!isIntStr_(value.c_str()) || atoll(value.c_str()) < 0 || atoll(value.c_str()) > 6) {
                return 779;
            }
            req->core_isolation = atoi(value.c_str());
            req->flags |= req->core_isolation == 0 ? ALLOC_CORE_ISOLATION_0 : ALLOC_CORE_ISOLATION;
        } else if (key == "cn_mem") {
            if (!isIntStr_(value.c_str()) || atoll(value.c_str()) < 1 ||
                atoll(value.c_str()) > INT_MAX) {
                return 780;
            }
            req->cn_mem = atoi(value.c_str());
        } else if (key == "alloc_flags") {
            free(req->alloc_flags);
            req->alloc_flags = strdup(value.c_str());
            if (req->alloc_flags == nullptr) {
                return 55;
            }
        } else {
            return 782;
        }
    }
    return 0;
}

int parseNetworkAlloc(const char* text, int* count, struct networkAlloc** array) {
    *count = 0;
    *array = nullptr;
    if (text == nullptr || text[0] == '\0') {
        return 0;
    }
    const char* colon = strchr(text, ':');
    if (colon == nullptr) {
        return -1;
    }
    std::string head(text, colon);
    if (!isIntStr_(head.c_str()) || atoi(head.c_str()) <= 0) {
        return -1;
    }
    int announced = atoi(head.c_str());
    std::vector<networkAlloc> built;
    auto release = [&built]() {
        for (networkAlloc& entry : built) {
            free(entry.networkID);
        }
    };
    const char* at = colon + 1;
    for (int i = 0; i < announced; ++i) {
        const char* comma = strchr(at, ',');
        const char* next = strchr(at, ':');
        if (comma == nullptr || (next != nullptr && comma > next)) {
            release();
            return -1;
        }
        const char* end = next != nullptr ? next : at + strlen(at);
        std::string windows(comma + 1, end);
        if (!isIntStr_(windows.c_str())) {
            release();
            return -1;
        }
        networkAlloc entry{};
        entry.networkID = putstr_(std::string(at, comma).c_str());
        if (entry.networkID == nullptr) {
            release();
            return -1;
        }
        entry.num_window = atoi(windows.c_str());
        built.push_back(entry);
        if (next == nullptr) {
            if (i + 1 < announced) {
                release();
                return -1;
            }
            break;
        }
        at = next + 1;
    }
    auto* entries = static_cast<networkAlloc*>(calloc(built.size(), sizeof(networkAlloc)));
    if (entries == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "parseNetworkAlloc", "calloc");
        release();
        return -1;
    }
    for (size_t i = 0; i < built.size(); ++i) {
        entries[i] = built[i];
    }
    *count = static_cast<int>(built.size());
    *array = entries;
    return 0;
}

const char* networkAlloc2Str(int count, const struct networkAlloc* array) {
    static std::string text;
    text.clear();
    if (count < 1 || array == nullptr) {
        return text.c_str();
    }
    text = std::to_string(count);
    for (int i = 0; i < count; ++i) {
        text += ':';
        text += array[i].networkID != nullptr ? array[i].networkID : "";
        text += ',';
        text += std::to_string(array[i].num_window);
    }
    return text.c_str();
}
