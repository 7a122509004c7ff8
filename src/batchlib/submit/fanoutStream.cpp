// The text form of a job's fan-out record, as an event-log body carries it:
// the job id, a 64-bit and three 32-bit values, the host name quoted, the
// task layouts (five numbers and the CPU numbers each) and the quoted key and
// value pairs, each list after its count.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/lineReader.h"
#include "batchlib/submit/fanoutHosts.h"

int fileHandleType = 0;

namespace {

// Where the reading of a body stands; reset at the start of every read.
struct fanoutCursor {
    const char* p = nullptr;
    const char* end = nullptr;
};
fanoutCursor g_cursor;

bool readLong(long long low, long long high, long long* value) {
    const char* p = g_cursor.p;
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    if (!(*p == '-' || *p == '+' || (*p >= '0' && *p <= '9'))) {
        return false;
    }
    char* stop = nullptr;
    errno = 0;
    long long v = strtoll(p, &stop, 10);
    if (stop == p || errno == ERANGE || v < low || v > high) {
        return false;
    }
    *value = v;
    g_cursor.p = stop;
    return true;
}

bool readInt(int* value) {
    long long v = 0;
    if (!readLong(INT_MIN, INT_MAX, &v)) {
        return false;
    }
    *value = static_cast<int>(v);
    return true;
}

// A count of entries of at least minChars characters each that the rest of
// the text can hold.
bool readCount(int* count, size_t minChars) {
    if (!readInt(count) || *count < 0) {
        return false;
    }
    return static_cast<size_t>(*count) <= static_cast<size_t>(g_cursor.end - g_cursor.p) / minChars;
}

bool readText(char** out) {
    std::string work(static_cast<size_t>(g_cursor.end - g_cursor.p) + 1, '\0');
    int taken = getQuotedStr_(g_cursor.p, &work[0], static_cast<int>(work.size()));
    if (taken < 0) {
        return false;
    }
    *out = strdup(work.c_str());
    g_cursor.p += taken;
    if (*g_cursor.p != '\0') {
        ++g_cursor.p;
    }
    return *out != nullptr;
}

template <typename T>
bool allocate(T** array, int count) {
    if (count == 0) {
        return true;
    }
    *array = static_cast<T*>(calloc(static_cast<size_t>(count), sizeof(T)));
    return *array != nullptr;
}

bool readTaskLayout(taskAffSpec& layout) {
    int numCpus = 0;
    if (!readInt(&layout.memPolicy) || !readInt(&layout.numaNode) ||
        !readInt(&layout.threadUnits) || !readInt(&layout.threadsPerUnit) ||
        !readCount(&numCpus, 2) || !allocate(&layout.cpus, numCpus)) {
        return false;
    }
    layout.numCpus = numCpus;
    for (int c = 0; c < numCpus; ++c) {
        long long cpu = 0;
        if (!readLong(0, 65535, &cpu)) {
            return false;
        }
        layout.cpus[c] = static_cast<uint16_t>(cpu);
    }
    return true;
}

int readFanout(const char* text, jobFanoutInfoRec* rec) {
    g_cursor.p = text;
    g_cursor.end = text + strlen(text);
    long long jobId = 0;
    long long fanoutLong = 0;
    if (!readLong(LLONG_MIN, LLONG_MAX, &jobId) || !readLong(LLONG_MIN, LLONG_MAX, &fanoutLong) ||
        !readInt(&rec->fanoutInt1) || !readInt(&rec->fanoutInt2) || !readInt(&rec->fanoutInt3)) {
        return -1;
    }
    rec->jobId = jobId;
    rec->fanoutLong = fanoutLong;
    fanoutHostSpec& host = rec->hostSpec;
    int layouts = 0;
    if (!readText(&host.hostName) || !readCount(&layouts, 10) ||
        !allocate(&host.taskAffSpecs, layouts)) {
        return -1;
    }
    for (int i = 0; i < layouts; ++i) {
        host.numTaskAffSpecs = i + 1;
        if (!readTaskLayout(host.taskAffSpecs[i])) {
            return -1;
        }
    }
    int pairs = 0;
    if (!readCount(&pairs, 6) || !allocate(&host.keyVals, pairs)) {
        return -1;
    }
    for (int i = 0; i < pairs; ++i) {
        host.numKeyVals = i + 1;
        if (!readText(&host.keyVals[i].key) || !readText(&host.keyVals[i].value)) {
            return -1;
        }
    }
    return 0;
}

int writeFanout(FILE* out, const jobFanoutInfoRec* rec) {
    const fanoutHostSpec& host = rec->hostSpec;
    if (host.hostName == nullptr ||
        fprintf(out, " %lld %lld %d %d %d", static_cast<long long>(rec->jobId),
                static_cast<long long>(rec->fanoutLong), rec->fanoutInt1, rec->fanoutInt2,
                rec->fanoutInt3) < 0 ||
        putQuotedStr_(out, host.hostName) < 0 || fprintf(out, " %d", host.numTaskAffSpecs) < 0) {
        return -1;
    }
    for (int i = 0; i < host.numTaskAffSpecs && host.taskAffSpecs != nullptr; ++i) {
        const taskAffSpec& layout = host.taskAffSpecs[i];
        if (fprintf(out, " %d %d %d %d %d", layout.memPolicy, layout.numaNode, layout.threadUnits,
                    layout.threadsPerUnit, layout.numCpus) < 0) {
            return -1;
        }
        for (int c = 0; c < layout.numCpus && layout.cpus != nullptr; ++c) {
            if (fprintf(out, " %u", static_cast<unsigned>(layout.cpus[c])) < 0) {
                return -1;
            }
        }
    }
    if (fprintf(out, " %d", host.numKeyVals) < 0) {
        return -1;
    }
    for (int i = 0; i < host.numKeyVals && host.keyVals != nullptr; ++i) {
        const char* key = host.keyVals[i].key;
        const char* value = host.keyVals[i].value;
        if (key == nullptr || value == nullptr || putQuotedStr_(out, key) < 0 ||
            putQuotedStr_(out, value) < 0) {
            return -1;
        }
    }
    return fprintf(out, "\n") < 0 ? -1 : 0;
}

char* dupText(const char* text, bool& failed) {
    if (text == nullptr) {
        return nullptr;
    }
    char* copy = strdup(text);
    failed = failed || copy == nullptr;
    return copy;
}

}  // namespace

int handleFanoutFileStream(void* stream, struct jobFanoutInfoRec* rec) {
    if (stream == nullptr || rec == nullptr) {
        return -1;
    }
    if (fileHandleType == 0) {
        return readFanout(static_cast<const char*>(stream), rec);
    }
    return writeFanout(static_cast<FILE*>(stream), rec);
}

void freeFanoutInfo_(struct jobFanoutInfoRec* rec) {
    fanoutHostSpec& host = rec->hostSpec;
    free(host.hostName);
    host.hostName = nullptr;
    for (int i = 0; i < host.numTaskAffSpecs && host.taskAffSpecs != nullptr; ++i) {
        free(host.taskAffSpecs[i].cpus);
    }
    free(host.taskAffSpecs);
    host.taskAffSpecs = nullptr;
    host.numTaskAffSpecs = 0;
    for (int i = 0; i < host.numKeyVals && host.keyVals != nullptr; ++i) {
        free(host.keyVals[i].key);
        free(host.keyVals[i].value);
    }
    free(host.keyVals);
    host.keyVals = nullptr;
    host.numKeyVals = 0;
}

int copyFanoutInfo_(struct jobFanoutInfoRec* dst, const struct jobFanoutInfoRec* src) {
    const fanoutHostSpec& from = src->hostSpec;
    fanoutHostSpec& to = dst->hostSpec;
    to = fanoutHostSpec{};
    bool failed = false;
    to.hostName = dupText(from.hostName, failed);
    if (!failed && from.numTaskAffSpecs > 0 && from.taskAffSpecs != nullptr) {
        failed = !allocate(&to.taskAffSpecs, from.numTaskAffSpecs);
        for (int i = 0; !failed && i < from.numTaskAffSpecs; ++i) {
            to.numTaskAffSpecs = i + 1;
            to.taskAffSpecs[i] = from.taskAffSpecs[i];
            to.taskAffSpecs[i].cpus = nullptr;
            int cpus = from.taskAffSpecs[i].numCpus;
            if (cpus > 0 && from.taskAffSpecs[i].cpus != nullptr) {
                failed = !allocate(&to.taskAffSpecs[i].cpus, cpus);
                if (!failed) {
                    memcpy(to.taskAffSpecs[i].cpus, from.taskAffSpecs[i].cpus,
                           static_cast<size_t>(cpus) * sizeof(uint16_t));
                }
            }
        }
    }
    if (!failed && from.numKeyVals > 0 && from.keyVals != nullptr) {
        failed = !allocate(&to.keyVals, from.numKeyVals);
        for (int i = 0; !failed && i < from.numKeyVals; ++i) {
            to.numKeyVals = i + 1;
            to.keyVals[i].key = dupText(from.keyVals[i].key, failed);
            to.keyVals[i].value = dupText(from.keyVals[i].value, failed);
        }
    }
    if (failed) {
        freeFanoutInfo_(dst);
        return -1;
    }
    return 0;
}
