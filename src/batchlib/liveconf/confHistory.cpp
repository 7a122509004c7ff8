/*
 * Reads one line of the live reconfiguration history into a new record. vyq_getVqconfHistRec takes
 * the next line that is no comment, points eventLineStart at it and lays a HistLine cursor over
 * it; readRecord then pulls the fields off in their written order, with readRequest and readResult
 * doing the nested parts. The order of the calls is the file format, so they cannot be rearranged.
 * The first refused field ends the reading: its false travels up, vyqerrno tells why, and the
 * half-filled record is released.
 */
#include "batchlib/liveconf/confHistory.h"

#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include "batchlib/base/lineReader.h"
#include "batchlib/base/strUtil.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/events/eventRec.h"
#include "batchlib/conf/confMsg.h"

namespace {

const char kRecordCaller[] = "readVqconfHistRecord";
const char kRequestCaller[] = "readLiveConfReq";
const char kResultCaller[] = "readLiveConfResult";

// A cursor over one line. Each field moves it past what the field used and
// one separator, never past the line's end. A refused field leaves its
// message in the caller's buffer and vyqerrno 46 (55 when memory ran out).
class HistLine {
  public:
    // Message offsets are counted from eventLineStart, so that must already point at the start of
    // this same line. The cursor borrows both pointers and frees neither.
    HistLine(const char* line, char* msg) : m_at(line), m_msg(msg) {}

    [[nodiscard]] bool quoted(const char* caller, const char* name, char** field) {
        if (*m_at == '\0') {
            return refuse(caller, "Offset[%d:1]: %s", offset(), name);
        }
        // The scratch buffer is as large as the rest of the line with its terminator. The field
        // gets its own putstr_ copy, so the scratch is freed whether or not the field is accepted.
        size_t rest = strlen(m_at);
        char* scratch = static_cast<char*>(malloc(rest + 1));
        if (scratch == nullptr) {
            return outOfMemory();
        }
        int used = getQuotedStr_(m_at, scratch, static_cast<int>(rest + 1));
        if (used < 0) {
            free(scratch);
            return refuse(caller, "Offset[%d:1]: %s", offset() + 1, name);
        }
        *field = putstr_(scratch);
        free(scratch);
        if (*field == nullptr) {
            return outOfMemory();
        }
        advance(static_cast<size_t>(used));
        return true;
    }

    // One int, or two for the request's action and object type; the
    // message names the group.
    [[nodiscard]] bool numbers(const char* caller, const char* name, int* first,
                               int* second = nullptr) {
        // %n stores how many characters the conversions used, leading blanks included, and sscanf
        // leaves it out of its result. For "12 3 x" with two targets got is 2 and count is 4,
        // which is the distance to advance.
        int count = 0;
        int got = second == nullptr ? sscanf(m_at, "%d%n", first, &count)
                                    : sscanf(m_at, "%d%d%n", first, second, &count);
        if (got != (second == nullptr ? 1 : 2)) {
            return refuse(caller, "Offset[%d:%d]: %s", offset() + 1, got == EOF ? 1 : count + 1,
                          name);
        }
        advance(static_cast<size_t>(count));
        return true;
    }

    [[nodiscard]] bool resultNumber(int* value) {
        int count = 0;
        if (sscanf(m_at, "%d%n", value, &count) != 1) {
            return refuse(kResultCaller, "Offset[%d:%d] : object", offset() + 1, 1);
        }
        advance(static_cast<size_t>(count));
        return true;
    }

    // The result count: one below 1, or more than the rest of the line can
    // hold (each result takes far more than one character), is refused
    // before anything is allocated for it.
    [[nodiscard]] bool resultCount(int* value) {
        int count = 0;
        int got = sscanf(m_at, "%d%n", value, &count);
        if (got != 1) {
            return refuse(kRecordCaller, "Offset[%d:%d]: %s", offset() + 1,
                          got == EOF ? 1 : count + 1, "numResult");
        }
        // For the text 900 "a" the count uses 3 characters and 4 remain, so 900 is refused. The
        // lower bound also keeps readRecord from asking calloc for zero entries.
        if (*value < 1 || static_cast<size_t>(*value) > strlen(m_at + count)) {
            return refuse(kRecordCaller, "Offset[%d:%d]: %s", offset() + 1, 2, "numResult");
        }
        advance(static_cast<size_t>(count));
        return true;
    }

    [[nodiscard]] bool outOfMemory() {
        vyqerrno = 55;
        return false;
    }

  private:
    int offset() const { return static_cast<int>(m_at - eventLineStart); }

    void advance(size_t used) {
        // With 10 characters left, a field of 4 moves the cursor by 5. A field of all 10 moves it
        // by 10, onto the terminator, where a following quoted() refuses the line instead of
        // reading on.
        size_t rest = strlen(m_at);
        m_at += used + 1 < rest ? used + 1 : rest;
    }

    __attribute__((format(printf, 3, 4))) bool refuse(const char* caller, const char* format, ...) {
        char text[VY_CONF_MSG_SIZE];
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof text, format, args);
        va_end(args);
        // The finished text goes through "%s", so a percent sign in it is not taken for a
        // conversion.
        appendConfMsg(LOG_DEBUG, caller, m_msg, "%s", text);
        vyqerrno = 46;
        return false;
    }

    const char* m_at;
    char* m_msg;
};

bool readRequest(HistLine& line, liveConfRequest* request) {
    return line.numbers(kRequestCaller, "actions object_type", &request->action,
                        &request->objectType) &&
           line.quoted(kRequestCaller, "identity", &request->objectName) &&
           line.quoted(kRequestCaller, "key_value", &request->settings) &&
           line.quoted(kRequestCaller, "comments", &request->text3);
}

bool readResult(HistLine& line, liveConfResult* result) {
    return line.resultNumber(&result->object) &&
           line.quoted(kResultCaller, "identity", &result->identity) &&
           line.resultNumber(&result->action) &&
           line.quoted(kResultCaller, "keyValues", &result->keyValues) &&
           line.quoted(kResultCaller, "impactedFile", &result->impactedFile);
}

// Fields 1 to 11 of the line into the zeroed record.
bool readRecord(HistLine& line, vqconfHistRec* rec) {
    int time = 0;
    if (!line.quoted(kRecordCaller, "version", &rec->version) ||
        !line.numbers(kRecordCaller, "time", &time)) {
        return false;
    }
    // numbers() scans with %d and needs an int to write to; the value is widened into the 64-bit
    // field afterwards.
    rec->time = time;
    if (!line.quoted(kRecordCaller, "user", &rec->user)) {
        return false;
    }
    rec->request = static_cast<liveConfRequest*>(calloc(1, sizeof(liveConfRequest)));
    if (rec->request == nullptr) {
        return line.outOfMemory();
    }
    int numResult = 0;
    if (!readRequest(line, rec->request) || !line.numbers(kRecordCaller, "done", &rec->done) ||
        !line.resultCount(&numResult)) {
        return false;
    }
    rec->results = static_cast<liveConfResult*>(
        calloc(static_cast<size_t>(numResult), sizeof(liveConfResult)));
    if (rec->results == nullptr) {
        return line.outOfMemory();
    }
    // The count is set once the array exists, because freeVqconfHistRec walks that many entries.
    // If readResult fails halfway, the entries after it are still zeroed by calloc and release as
    // nulls.
    rec->numResult = numResult;
    for (int i = 0; i < numResult; ++i) {
        if (!readResult(line, &rec->results[i])) {
            return false;
        }
    }
    return line.quoted(kRecordCaller, "reserved", &rec->reserved);
}

// The next line that is no comment; null at the end or when memory ran out.
const char* nextRecordLine(FILE* file) {
    const char* line = nullptr;
    do {
        line = getNextLine_(file, 0);
    } while (line != nullptr && line[0] == '#');
    return line;
}

}  // namespace

struct vqconfHistRec* vyq_getVqconfHistRec(FILE* file, int* lineNum, char** msg) {
    vyqerrno = 0;
    char* buffer = static_cast<char*>(calloc(VY_CONF_MSG_SIZE, 1));
    if (msg != nullptr) {
        *msg = buffer;
    }
    if (buffer == nullptr) {
        vyqerrno = 55;
        return nullptr;
    }
    if (msg == nullptr) {
        // Nobody to hand the messages to: they are still collected, then
        // dropped.
        free(buffer);
        buffer = nullptr;
    }
    if (lineNum != nullptr) {
        ++*lineNum;
    }
    vqconfHistRec* rec = nullptr;
    // Cleared first, so that a null line is judged by what this read left in vyerrno and not by an
    // older failure. A null file ends up as 47, like the end of the file.
    vyerrno = 0;
    const char* line = file != nullptr ? nextRecordLine(file) : nullptr;
    if (line == nullptr) {
        vyqerrno = vyerrno == 23 || vyerrno == 98 ? 55 : 47;
    } else {
        eventLineStart = line;
        rec = static_cast<vqconfHistRec*>(calloc(1, sizeof(vqconfHistRec)));
        if (rec == nullptr) {
            vyqerrno = 55;
        } else {
            HistLine reader(line, buffer);
            if (readRecord(reader, rec)) {
                vyqerrno = 0;
                return rec;
            }
        }
    }
    if (vyqerrno == 55) {
        appendConfMsg(LOG_DEBUG, "vyq_getVqconfHistRec", buffer, "Memory allocation failed");
    }
    // Reached with rec null or partly filled; both calls accept either, so the failure paths share
    // this release.
    freeVqconfHistRec(rec);
    free(rec);
    return nullptr;
}
