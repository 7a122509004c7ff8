// The line frame: "TYPE" "VERSION" TIME BODY.
#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "batchlib/base/vyLog.h"
#include "batchlib/comm/baseServices.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/events/eventRec.h"
#include "batchlib/events/lineReader.h"
#include "batchlib/events/recordLine.h"

// Number of the version of the line last parsed. It is set before the body is read, and a line
// refused earlier in its header leaves the previous value here.
float version = 0;
char vyqEventErrMsg[1024];
// Points into the caller's line, not to a copy, so it is valid just as long as that text is.
const char* eventLineStart = nullptr;

int readEventBody_(const char* body, struct eventRec* rec, bool* hasReader);

namespace {

const char* const kRead = "vyq_readeventrecord";

// The record vyq_geteventrecbyline hands out until its next call.
eventRec* g_lineRecord = nullptr;

// Longest texts accepted, without the NUL. The version is copied into rec->version with no further
// check, so kMaxVersion must stay below the size of that array.
enum { kMaxTypeName = 59, kMaxVersion = 11 };

int refuse(int number) {
    vyqerrno = number;
    return -1;
}

}  // namespace

// Reads the version with the C locale, so "10.1" keeps its decimal point whatever locale the
// process uses. Text without a number gives 0, and a value too large for a float is turned into 0
// as well; the header reader refuses both.
float eventVersionValue_(const char* text) {
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    double value = strtod_l(text, nullptr, cLocale);
    auto narrowed = static_cast<float>(value);
    return std::isfinite(narrowed) ? narrowed : 0.0F;
}

int readEventHeader_(const char* line, struct eventRec* rec, bool logSteps, lineFault_* fault,
                     const char** bodyOut, int* jobEvent) {
    *fault = LINE_READ;
    // This clears without freeing: whatever the record owned must have been released before the
    // call.
    memset(rec, 0, sizeof *rec);
    // Every text is appended after the first NUL: an empty text is a clear one.
    vyqEventErrMsg[0] = '\0';
    eventLineStart = line;
    if (*line == '\0') {
        *fault = LINE_BAD_NAME;
        return refuse(46);
    }
    // The type and the version are read into buffers that can hold the rest
    // of the line, kept from line to line.
    thread_local std::vector<char> typeWork;
    thread_local std::vector<char> versionWork;
    size_t need = strlen(line) + 1;
    // Both buffers are resized together, so testing one is enough. They grow to the longest line
    // seen by the thread.
    if (typeWork.size() < need) {
        typeWork.resize(need);
        versionWork.resize(need);
    }
    char* typeName = typeWork.data();
    int taken = getQuotedStr_(line, typeName, static_cast<int>(typeWork.size()));
    if (taken < 0 || strlen(typeName) > kMaxTypeName) {
        *fault = LINE_BAD_NAME;
        return refuse(46);
    }
    const char* p = line + taken;
    // At least a separator and one more character must follow the type, otherwise there is no
    // version to read.
    if (*p == '\0' || p[1] == '\0') {
        *fault = LINE_BAD_NAME;
        return refuse(46);
    }
    ++p;
    taken = getQuotedStr_(p, versionWork.data(), static_cast<int>(versionWork.size()));
    if (taken < 0 || strlen(versionWork.data()) > kMaxVersion) {
        *fault = LINE_BAD_VERSION;
        return refuse(46);
    }
    memcpy(rec->version, versionWork.data(), strlen(versionWork.data()) + 1);
    p += taken;
    if (*p != '\0') {
        ++p;
    }
    // In "X" "10.1" 1700000000 5, end stops at the blank after the time and the body starts at 5.
    // When the line ends with the time, the body is the empty text at its NUL, not a pointer past
    // it.
    const char* end = p;
    if (!scanNumber_(p, asTime32_(&rec->eventTime), &end)) {
        if (logSteps) {
            vy_syslog(9, "%s: get event time stamp fail", kRead);
        }
        *fault = LINE_BAD_TIME;
        return refuse(46);
    }
    // The type and time stand first in the message, so a text appended by a body reader says which
    // record it concerns.
    snprintf(vyqEventErrMsg, sizeof vyqEventErrMsg, "%s %d", typeName,
             static_cast<int>(rec->eventTime));
    version = eventVersionValue_(rec->version);
    if (!(version > 0)) {
        if (logSteps) {
            vy_syslog(9, "%s: get event version error", kRead);
        }
        *fault = LINE_BAD_VERSION;
        return refuse(46);
    }
    rec->type = eventTypeCode_(typeName, jobEvent);
    if (rec->type < 0) {
        if (logSteps) {
            vy_syslog(9, "%s: get event time stamp error", kRead);
        }
        *fault = LINE_UNKNOWN_TYPE;
        return -1;
    }
    *bodyOut = *end != '\0' ? end + 1 : end;
    return 0;
}

int readEventLine_(const char* line, struct eventRec* rec, bool logSteps, lineFault_* fault) {
    const char* body = nullptr;
    int jobEvent = 0;
    if (readEventHeader_(line, rec, logSteps, fault, &body, &jobEvent) != 0) {
        return -1;
    }
    vyqerrno = 0;
    bool hasReader = false;
    int result = readEventBody_(body, rec, &hasReader);
    // The body reader's result replaces any number set during the reading, so vyqerrno and the
    // result agree.
    vyqerrno = result;
    if (result != 0) {
        if (logSteps) {
            vy_syslog(9, "%s: readEventRecord fail", kRead);
        }
        *fault = LINE_BAD_BODY;
        return -1;
    }
    return 0;
}

int vyq_readeventrecord(const char* line, struct eventRec* rec) {
    if (logclass & LC_TRACE) {
        vy_syslog(9, "%s: Entering ...", kRead);
    }
    if (line == nullptr || rec == nullptr) {
        vy_syslog(9, "%s: line or logRec is NULL", kRead);
        return -1;
    }
    lineFault_ fault = LINE_READ;
    return readEventLine_(line, rec, true, &fault);
}

// The caller receives a shallow copy: its pointers still belong to the kept record and dangle
// after the next call, even one that fails. The caller must not free them.
int vyq_geteventrecbyline(const char* line, struct eventRec* rec) {
    // The record of the previous call goes with everything it owns; its
    // block serves the next line.
    if (g_lineRecord != nullptr) {
        // The release comes before the argument check, so a call with a null argument also ends
        // the life of the previous record. Clearing afterwards keeps a later call from freeing the
        // same pointers again.
        freeLogRec(g_lineRecord);
        memset(g_lineRecord, 0, sizeof *g_lineRecord);
    }
    if (line == nullptr || rec == nullptr) {
        return refuse(35);
    }
    if (g_lineRecord == nullptr) {
        g_lineRecord = static_cast<eventRec*>(calloc(1, sizeof(eventRec)));
        if (g_lineRecord == nullptr) {
            vy_syslog(3, "%s: fail to allocate memory for event record struct",
                      "vyq_geteventrecbyline()");
            return refuse(55);
        }
    }
    // A comment line is an error here, whereas the file readers pass over it.
    if (line[0] == '#') {
        vy_syslog(9, "vyq_geteventrecbyline: readEventRecord fail");
        return refuse(46);
    }
    if (vyq_readeventrecord(line, g_lineRecord) != 0) {
        return -1;
    }
    *rec = *g_lineRecord;
    return 0;
}
