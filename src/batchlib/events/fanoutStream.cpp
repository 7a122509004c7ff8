// The text form of a job's fan-out record in the batch event log: every
// number written as "%ld " and every string as its length and, when not
// empty, the text in double quotes and a blank, without escaping; the
// length governs the read, so a string may hold blanks and quotes.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "batchlib/base/vyLog.h"
#include "batchlib/comm/hostRecords.h"
#include "batchlib/events/fanoutHosts.h"
#include "batchlib/xdr/nameLists.h"

int fileHandleType = 0;

namespace {

// Where the read of one body stands: its own for every call, so two threads
// reading event logs never move each other's position.
struct fanoutReader {
    const char* text;
    size_t length;
    size_t pos;
    long announced;  // the last number read: the length of the next string
};

// One number at the read position, white space around it skipped. Only the
// end of the text fails; a field that is not a number reads as 0 and leaves
// the position where it was.
bool readNumber(fanoutReader& r, long* value) {
    *value = 0;
    size_t pos = r.pos;
    while (pos < r.length && isspace(static_cast<unsigned char>(r.text[pos]))) {
        ++pos;
    }
    if (pos >= r.length) {
        errno = ENODATA;
        vy_syslog(3, "%s: %s() failed, %m.", "_file_data", "sscanf");
        return false;
    }
    // strtol saturates a number too large for 64 bits instead of leaving it
    // undefined.
    char* end = nullptr;
    long number = strtol(r.text + pos, &end, 10);
    if (end != r.text + pos) {
        *value = number;
        pos = static_cast<size_t>(end - r.text);
        while (pos < r.length && isspace(static_cast<unsigned char>(r.text[pos]))) {
            ++pos;
        }
        r.pos = pos;
    }
    r.announced = *value;
    return true;
}

bool readInt(fanoutReader& r, int* value) {
    long number = 0;
    if (!readNumber(r, &number)) {
        return false;
    }
    // A 32-bit field takes the low bits of what was written.
    *value = static_cast<int>(static_cast<unsigned long>(number) & 0xffffffffUL);
    return true;
}

// A count of entries that take at least minChars characters each: a negative
// count, or one the rest of the text cannot hold, fails before anything is
// allocated for it.
bool readCount(fanoutReader& r, int* count, size_t minChars) {
    if (!readInt(r, count) || *count < 0) {
        return false;
    }
    size_t left = r.length - r.pos;
    return static_cast<size_t>(*count) <= (left + 1) / minChars;
}

void* allocOrFail(size_t count, size_t size, const char* caller) {
    void* block = calloc(count, size);
    if (block == nullptr) {
        vy_syslog(3, "%s: %s() failed.", caller, "calloc");
    }
    return block;
}

// One length-prefixed string into a new owned text (the empty text for 0).
bool readString(fanoutReader& r, char** out) {
    long length = 0;
    if (!readNumber(r, &length) || length < 0) {
        return false;
    }
    // The opening quote, the text and the closing quote must lie inside the
    // line; a length past its end fails the record before any allocation.
    size_t n = static_cast<size_t>(length);
    if (n > 0 && (r.pos >= r.length || n > r.length - r.pos - 1)) {
        return false;
    }
    *out = static_cast<char*>(allocOrFail(n + 1, 1, "_file_string"));
    if (*out == nullptr) {
        return false;
    }
    if (n > 0) {
        memcpy(*out, r.text + r.pos + 1, n);
        r.pos += n + 3;
        if (r.pos > r.length) {
            r.pos = r.length;
        }
    }
    return true;
}

template <typename T>
bool allocArray(T** array, int count) {
    *array = nullptr;
    if (count == 0) {
        return true;
    }
    *array = static_cast<T*>(allocOrFail(static_cast<size_t>(count), sizeof(T), "_file_data"));
    return *array != nullptr;
}

bool readTask(fanoutReader& r, taskAffSpec& task) {
    int cpus = 0;
    if (!readInt(r, &task.memPolicy) || !readInt(r, &task.numaNode) ||
        !readInt(r, &task.threadUnits) || !readInt(r, &task.threadsPerUnit) ||
        !readCount(r, &cpus, 2) || !allocArray(&task.cpus, cpus)) {
        return false;
    }
    task.numCpus = cpus;
    for (int c = 0; c < cpus; ++c) {
        long cpu = 0;
        if (!readNumber(r, &cpu)) {
            return false;
        }
        task.cpus[c] = static_cast<uint16_t>(cpu);
    }
    return true;
}

// The smallest text of a task (five numbers) and of a pair (two empty
// strings), each number with its blank.
constexpr size_t kMinTaskChars = 10;
constexpr size_t kMinPairChars = 4;

bool readHostSpec(fanoutReader& r, fanoutHostSpec& host) {
    int tasks = 0;
    if (!readString(r, &host.hostName) || !readCount(r, &tasks, kMinTaskChars) ||
        !allocArray(&host.taskAffSpecs, tasks)) {
        return false;
    }
    host.numTaskAffSpecs = tasks;
    for (int i = 0; i < tasks; ++i) {
        if (!readTask(r, host.taskAffSpecs[i])) {
            return false;
        }
    }
    int pairs = 0;
    if (!readCount(r, &pairs, kMinPairChars) || !allocArray(&host.keyVals, pairs)) {
        return false;
    }
    host.numKeyVals = pairs;
    for (int i = 0; i < pairs; ++i) {
        if (!readString(r, &host.keyVals[i].key) || !readString(r, &host.keyVals[i].value)) {
            return false;
        }
    }
    return true;
}

int readFanout(const char* text, jobFanoutInfoRec* rec) {
    rec->hostSpec = static_cast<fanoutHostSpec*>(
        allocOrFail(1, sizeof(fanoutHostSpec), "handleFanoutFileStream"));
    if (rec->hostSpec == nullptr) {
        return -1;
    }
    fanoutReader r{text, strlen(text), 0, 0};
    int number = 0;
    int index = 0;
    long fanoutLong = 0;
    if (!readInt(r, &number) || !readInt(r, &index) || !readNumber(r, &fanoutLong) ||
        !readInt(r, &rec->fanoutInt1) || !readInt(r, &rec->fanoutInt2) ||
        !readInt(r, &rec->fanoutInt3) || !readHostSpec(r, *rec->hostSpec)) {
        return -1;
    }
    rec->jobId = jobId32To64(number, index);
    rec->fanoutLong = fanoutLong;
    return 0;
}

bool writeNumber(FILE* out, long value) {
    if (fprintf(out, "%ld ", value) < 0) {
        vy_syslog(3, "%s: %s() failed.", "_file_data", "fprintf");
        return false;
    }
    return true;
}

bool writeString(FILE* out, const char* text) {
    if (text == nullptr) {
        return false;
    }
    long length = static_cast<long>(strlen(text));
    if (!writeNumber(out, length)) {
        return false;
    }
    if (length != 0 && fprintf(out, "\"%s\" ", text) < 0) {
        vy_syslog(3, "%s: %s() failed.", "_file_data", "fprintf");
        return false;
    }
    return true;
}

int writeFanout(FILE* out, const jobFanoutInfoRec* rec) {
    const fanoutHostSpec* host = rec->hostSpec;
    if (host == nullptr || fprintf(out, " ") < 0) {
        return -1;
    }
    int number = 0;
    int index = 0;
    jobId64To32(rec->jobId, &number, &index);
    if (!writeNumber(out, number) || !writeNumber(out, index) ||
        !writeNumber(out, static_cast<long>(rec->fanoutLong)) ||
        !writeNumber(out, rec->fanoutInt1) || !writeNumber(out, rec->fanoutInt2) ||
        !writeNumber(out, rec->fanoutInt3) || !writeString(out, host->hostName) ||
        !writeNumber(out, host->numTaskAffSpecs)) {
        return -1;
    }
    for (int i = 0; i < host->numTaskAffSpecs; ++i) {
        if (host->taskAffSpecs == nullptr) {
            return -1;
        }
        const taskAffSpec& task = host->taskAffSpecs[i];
        if (!writeNumber(out, task.memPolicy) || !writeNumber(out, task.numaNode) ||
            !writeNumber(out, task.threadUnits) || !writeNumber(out, task.threadsPerUnit) ||
            !writeNumber(out, task.numCpus) || (task.numCpus > 0 && task.cpus == nullptr)) {
            return -1;
        }
        for (int c = 0; c < task.numCpus; ++c) {
            if (!writeNumber(out, task.cpus[c])) {
                return -1;
            }
        }
    }
    if (!writeNumber(out, host->numKeyVals)) {
        return -1;
    }
    for (int i = 0; i < host->numKeyVals; ++i) {
        if (host->keyVals == nullptr || !writeString(out, host->keyVals[i].key) ||
            !writeString(out, host->keyVals[i].value)) {
            return -1;
        }
    }
    return 0;
}

}  // namespace

int handleFanoutFileStream(void* stream, struct jobFanoutInfoRec* rec) {
    bool reading = fileHandleType == 0;
    int result = -1;
    if (stream != nullptr && rec != nullptr) {
        if (reading) {
            rec->hostSpec = nullptr;
            result = readFanout(static_cast<const char*>(stream), rec);
        } else {
            result = writeFanout(static_cast<FILE*>(stream), rec);
        }
    }
    if (result != 0) {
        vy_syslog(3, "%s: Error occurred when %s file", "handleFanoutFileStream",
                  reading ? "reading" : "writing");
        if (reading && rec != nullptr) {
            freeFanoutEventSpec(rec);
        }
    }
    return result;
}
