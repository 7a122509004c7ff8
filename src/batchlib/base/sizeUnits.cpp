#include "batchlib/base/sizeUnits.h"

#include <strings.h>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"

int unifiedUnit = -1;
const char VYR_UNIT_C[8] = " KMGTPE";

namespace {

int unitOfLetter(char letter) {
    switch (letter) {
        case 'K':
            return 1;
        case 'M':
            return 2;
        case 'G':
            return 3;
        case 'T':
            return 4;
        case 'P':
            return 5;
        case 'E':
            return 6;
        case 'Z':
            return 7;
        default:
            return -1;
    }
}

// Divides by 1024, rounding to nearest while the value is below 1048576.
int64_t divideRounding(int64_t value) {
    return value < 1048576 ? (value + 512) / 1024 : value / 1024;
}

}  // namespace

int setUnifiedUnit_(const char* text) {
    if (unifiedUnit != -1) {
        return 0;
    }
    if (text == nullptr || text[0] == '\0') {
        unifiedUnit = 0;
        return 0;
    }
    int unit = unitOfLetter(static_cast<char>(toupper(static_cast<unsigned char>(text[0]))));
    bool tailOk = text[1] == '\0' || ((text[1] == 'B' || text[1] == 'b') && text[2] == '\0');
    if (unit < 0 || !tailOk) {
        unifiedUnit = 0;
        vyerrno = 25;
        return -1;
    }
    unifiedUnit = unit;
    return 0;
}

void resetUnifiedUnit_(void) {
    unifiedUnit = -1;
}

double unitScale_(int source, int target, double value) {
    for (int u = source; u > target; --u) {
        value *= 1024.0;
    }
    for (int u = source; u < target; ++u) {
        value /= 1024.0;
    }
    return value;
}

float unitScaleFloat_(int source, int target, float value) {
    for (int u = source; u > target; --u) {
        value *= 1024.0f;
    }
    for (int u = source; u < target; ++u) {
        value /= 1024.0f;
    }
    return value;
}

int parseUnitValue_(const char* text, int target, double* value) {
    if (text == nullptr || strlen(text) < 2) {
        return -1;
    }
    std::string number(text);
    if (number.back() == 'B') {
        number.pop_back();
    }
    if (number.size() < 2) {
        return -1;
    }
    int unit = unitOfLetter(number.back());
    if (unit < 0) {
        return -1;
    }
    number.pop_back();
    if (!isFloatStr_(number.c_str())) {
        return -1;
    }
    double parsed = strtod(number.c_str(), nullptr);
    if (parsed < 0) {
        return -1;
    }
    if (value != nullptr) {
        *value = unitScale_(unit, target, parsed);
    }
    return 0;
}

int limitToUnits_(const char* text, int target) {
    if (target <= 0) {
        target = unifiedUnit > 0 ? unifiedUnit : 1;
    }
    double value = 0;
    if (parseUnitValue_(text, target, &value) < 0 || value < 0) {
        return -1;
    }
    double whole = floor(value);
    if (value > whole) {
        whole += 1;
    }
    if (whole > 2147483646.0) {
        return -1;
    }
    return static_cast<int>(whole);
}

int limitToUnitsDouble_(const char* text, int target, double* value) {
    if (target < 1) {
        target = unifiedUnit > 0 ? unifiedUnit : 2;
    }
    double converted = 0;
    if (parseUnitValue_(text, target, &converted) < 0) {
        if (value != nullptr) {
            *value = -1.0;
        }
        return -1;
    }
    if (value != nullptr) {
        *value = converted;
    }
    return 0;
}

double convUnifiedUnit2Bytes(double value, int steps, double ceiling) {
    for (int i = 0; i < steps; ++i) {
        if (value * 1024.0 >= ceiling) {
            if (logclass & LC_TRACE) {
                vy_syslog(LOG_DEBUG,
                          "%s: actual value becomes too big, INFINITY will be used instead",
                          "convUnifiedUnit2Bytes");
            }
            return ceiling;
        }
        value *= 1024.0;
    }
    return value;
}

int64_t unitDown_(int64_t value, int steps) {
    for (int i = 0; i < steps && value != 0; ++i) {
        value = divideRounding(value);
    }
    return value;
}

uint64_t unitConvertU64_(uint64_t value, int source, int target) {
    if (target > source) {
        for (int u = source; u < target; ++u) {
            value = value < 1048576 ? (value + 512) / 1024 : value / 1024;
            if (value < 1024) {
                break;
            }
        }
        return value;
    }
    for (int u = source; u > target; --u) {
        if (value > UINT64_MAX / 1024) {
            return UINT64_MAX;
        }
        value *= 1024;
    }
    return value;
}

void scaleIntForDisplay_(int value, int unit, int* outValue, int* outUnit) {
    int64_t v = value;
    while (v >= 1024 && unit < 6) {
        v = divideRounding(v);
        ++unit;
    }
    if (outValue != nullptr) {
        *outValue = static_cast<int>(v);
    }
    if (outUnit != nullptr) {
        *outUnit = unit;
    }
}

void scaleToDisplayDouble_(int64_t value, int unit, double* outValue, int* outUnit) {
    double v = static_cast<double>(value);
    if (value >= 0) {
        while (v >= 1024.0 && unit < 6) {
            v /= 1024.0;
            ++unit;
        }
        v = floor(v * 10.0) / 10.0;
    }
    if (outValue != nullptr) {
        *outValue = v;
    }
    if (outUnit != nullptr) {
        *outUnit = unit;
    }
}

void scaleToDisplayFloat_(int value, int unit, float* outValue, int* outUnit) {
    double v = 0;
    scaleToDisplayDouble_(value, unit, &v, outUnit);
    if (outValue != nullptr) {
        *outValue = static_cast<float>(v);
    }
}

void scaleToDisplayFloatF_(int unit, float value, float* outValue, int* outUnit) {
    if (value >= 0) {
        while (value >= 1024.0f && unit < 6) {
            value /= 1024.0f;
            ++unit;
        }
    }
    if (outValue != nullptr) {
        *outValue = value;
    }
    if (outUnit != nullptr) {
        *outUnit = unit;
    }
}

const char* sizeText_(int64_t value, int unit) {
    thread_local char text[64];
    double scaled = 0;
    int shown = unit;
    scaleToDisplayDouble_(value, unit, &scaled, &shown);
    if (shown > 0 && shown < 7) {
        snprintf(text, sizeof text, "%-g %cB", scaled, VYR_UNIT_C[shown]);
    } else {
        snprintf(text, sizeof text, "%-g B", scaled);
    }
    return text;
}

namespace {

enum class ValueKind { None, Tmp, Memory, Swap, GpuMemory, GpuModel };

ValueKind kindOf(const std::string& name) {
    if (name == "tmp" || name == "maxtmp") {
        return ValueKind::Tmp;
    }
    if (name == "mem" || name == "maxmem") {
        return ValueKind::Memory;
    }
    if (name == "swp" || name == "swap" || name == "maxswp") {
        return ValueKind::Swap;
    }
    if (name == "gmem") {
        return ValueKind::GpuMemory;
    }
    if (name == "gmodel") {
        return ValueKind::GpuModel;
    }
    return ValueKind::None;
}

bool isNameChar(char c) {
    return isalnum(static_cast<unsigned char>(c)) != 0;
}

// Rewrites one value word by word: integers stay (already in the configured
// unit), other words are converted, words that do not convert stay.
std::string rewriteValue(const std::string& value, ValueKind kind) {
    std::string out;
    size_t p = 0;
    while (p < value.size()) {
        size_t blank = value.find_first_not_of(' ', p);
        out.append(value, p, (blank == std::string::npos ? value.size() : blank) - p);
        if (blank == std::string::npos) {
            break;
        }
        size_t end = value.find(' ', blank);
        std::string word =
            value.substr(blank, end == std::string::npos ? std::string::npos : end - blank);
        p = end == std::string::npos ? value.size() : end;
        if (isIntStr_(word.c_str())) {
            out += word;
            continue;
        }
        int target = 0;
        if (kind == ValueKind::Tmp) {
            const char* tmpUnit = genParams_[GP_VYR_ENABLE_TMP_UNIT].paramValue;
            target = tmpUnit != nullptr && strcasecmp(tmpUnit, "Y") == 0 ? 0 : 2;
        }
        double converted = 0;
        if (limitToUnitsDouble_(word.c_str(), target, &converted) < 0) {
            out += word;
            continue;
        }
        char number[512];
        bool gpu = kind == ValueKind::GpuMemory || kind == ValueKind::GpuModel;
        if (gpu) {
            snprintf(number, sizeof number, "%lf", converted);
        } else {
            snprintf(number, sizeof number, "%.2f", converted);
        }
        out += number;
    }
    return out;
}

}  // namespace

void convertCusValInResreq(char** resreq) {
    static const char kFn[] = "convertCusValInResreq";
    if (resreq == nullptr || *resreq == nullptr) {
        return;
    }
    const std::string in = *resreq;
    if (logclass & LC_RESREQ) {
        vy_syslog(LOG_DEBUG2, "%s: original RES_REQ:%s", kFn, in.c_str());
    }
    std::string out;
    size_t p = 0;
    while (p < in.size()) {
        size_t start = p;
        while (start < in.size() && !isNameChar(in[start])) {
            ++start;
        }
        size_t end = start;
        while (end < in.size() && isNameChar(in[end])) {
            ++end;
        }
        out.append(in, p, end - p);
        p = end;
        ValueKind kind = kindOf(in.substr(start, end - start));
        if (kind == ValueKind::None) {
            continue;
        }
        size_t v = p;
        bool parenthesised = false;
        while (v < in.size() && strchr("!<=>( ", in[v]) != nullptr) {
            parenthesised = parenthesised || in[v] == '(';
            ++v;
        }
        if (kind == ValueKind::GpuModel) {
            // The model name stays; a memory size after a "-" is rewritten.
            size_t model = v;
            while (model < in.size() && in[model] != '-' && in[model] != ':' && in[model] != ']' &&
                   in[model] != ' ') {
                ++model;
            }
            if (model >= in.size() || in[model] != '-') {
                out.append(in, p, model - p);
                p = model;
                continue;
            }
            v = model + 1;
        }
        out.append(in, p, v - p);
        size_t valueEnd = v;
        if (parenthesised && kind == ValueKind::Memory) {
            size_t close = in.find(')', v);
            valueEnd = close == std::string::npos ? in.size() : close;
        } else {
            while (valueEnd < in.size() &&
                   (isdigit(static_cast<unsigned char>(in[valueEnd])) || in[valueEnd] == '.')) {
                ++valueEnd;
            }
            while (valueEnd < in.size() && isalpha(static_cast<unsigned char>(in[valueEnd]))) {
                ++valueEnd;
            }
        }
        out += rewriteValue(in.substr(v, valueEnd - v), kind);
        p = valueEnd;
    }
    if (out.size() > in.size()) {
        auto* grown = static_cast<char*>(realloc(*resreq, out.size() + 1));
        if (grown == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s() failed.", kFn, "realloc");
            return;
        }
        *resreq = grown;
    }
    memcpy(*resreq, out.c_str(), out.size() + 1);
    if (logclass & LC_RESREQ) {
        vy_syslog(LOG_DEBUG2, "%s: converted RES_REQ:%s", kFn, *resreq);
    }
}
