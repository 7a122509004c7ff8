// The event-log files: finding the files of a time window, moving from file
// to file, and the sequential readers of one open file.
#include "batchlib/events/eventLogFiles.h"
#include "batchlib/events/jobDataSource.h"

#include <sys/stat.h>
#include <sys/times.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/events/recordLine.h"

namespace {

const char* const kEvents = "vyq.events";

// Number 0 is the current file, without a suffix; for "/w" and 3 the path is "/w/vyq.events.3".
// Higher numbers are older files.
std::string filePath(const std::string& dir, int fileNo) {
    return fileNo == 0 ? dir + "/" + kEvents : dir + "/" + kEvents + "." + std::to_string(fileNo);
}

// The target must have room for 4096 bytes; a longer path is cut there and still ends in a NUL.
void copyPath(char* to, const std::string& path) {
    snprintf(to, 4096, "%s", path.c_str());
}

// Passes the lines moved out of the current file, counting their line ends.
void skipToOffset(FILE* file, int64_t offset, int* lineCount) {
    if (file == nullptr || offset <= 0) {
        return;
    }
    int c;
    while ((c = getc(file)) != EOF) {
        // The position is taken after the byte, so with offset 10 the tenth byte is still examined
        // and its line end counted. A byte beyond the offset is not counted, which matters when
        // the header itself reaches past it.
        int64_t at = ftello(file);
        if (at > offset) {
            return;
        }
        if (c == '\n' && lineCount != nullptr) {
            ++*lineCount;
        }
        if (at == offset) {
            return;
        }
    }
}

// Positions the current file at its first record; a file without the header
// is read from its start after the old-format line.
void openCurrent(FILE* file, const char* path, int* lineCount, const char* caller,
                 int oldFormatLevel, const char* oldFormatText) {
    char mark = 0;
    long long offset = 0;
    // For a first line "#512", offset becomes 512. The blank at the end of the format also eats
    // the line end, which skipToOffset therefore can't see; this is why the count starts at 1.
    if (fscanf(file, "%c%lld ", &mark, &offset) == 2 && mark == '#') {
        if (lineCount != nullptr) {
            *lineCount = 1;
        }
        skipToOffset(file, offset, lineCount);
    } else {
        vy_syslog(oldFormatLevel, oldFormatText, caller, path);
        offset = 0;
    }
    // The seek is needed in every case: after an old-format line it takes back what fscanf
    // consumed. With "#0" it returns to the header, which the readers then pass over as a comment.
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) {
        vy_syslog(3, "%s: %s(%d) failed, %m.", caller, "fseek", static_cast<int>(offset));
    }
}

// The record each sequential reader hands out until its next call.
struct keptRecord {
    eventRec* rec = nullptr;
    // Releases the previous record and makes a new cleared one.
    eventRec* renew() {
        // The pointer returned by the previous call is dead from here on. If calloc fails, rec is
        // null and the next call has nothing to free.
        if (rec != nullptr) {
            freeLogRec(rec);
            free(rec);
        }
        rec = static_cast<eventRec*>(calloc(1, sizeof(eventRec)));
        return rec;
    }
};

// Each reader has its own slot, so a record from one survives a call of another. The slot belongs
// to the reader, not the file: reading two files in turn with the same reader frees the first
// file's record.
keptRecord g_plain;
keptRecord g_decrypt;
keptRecord g_record;
keptRecord g_stream;
keptRecord g_service;

// How a reader reads its next line and what it does with it.
struct lineSource {
    const char* name;
    int traceLevel;
    bool headerTexts;
};

eventRec* fail(int number) {
    vyqerrno = number;
    return nullptr;
}

// Reads the line (comments were passed over) into the reader's record.
eventRec* readLine(eventRec* rec, const char* line, const lineSource& source) {
    if (logclass & LC_TRACE) {
        vy_syslog(source.traceLevel, "%s: line=%s", source.name, line);
    }
    lineFault_ fault = LINE_READ;
    // Step logging is off, so the header and body stages don't log their failures; the fault tells
    // which stage refused the line.
    int result = readEventLine_(line, rec, false, &fault);
    if (result == 0) {
        if (logclass & LC_TRACE) {
            vy_syslog(source.traceLevel, "%s: log.type=%x", source.name, rec->type);
        }
        return rec;
    }
    // A header fault replaces the whole message with a short fixed text. An unknown type or a bad
    // body keeps the message built during the reading.
    if (source.headerTexts) {
        const char* text = fault == LINE_BAD_NAME      ? "bad eventName"
                           : fault == LINE_BAD_VERSION ? "bad eventVersion"
                           : fault == LINE_BAD_TIME    ? "bad eventTimeStamp"
                                                       : nullptr;
        if (text != nullptr) {
            snprintf(vyqEventErrMsg, sizeof vyqEventErrMsg, "%s", text);
        }
    }
    // The refused record stays in its reader's slot and is released by the next call, so nothing
    // is freed here.
    return nullptr;
}

// The first line that is no comment: 47 at the end, 55 for no memory.
template <typename Next>
const char* nextRecordLine(Next next, int* lineCount, int* end) {
    // The count goes up before the read, so the call that meets the end of the file adds one too.
    if (lineCount != nullptr) {
        ++*lineCount;
    }
    // Cleared first, so that a 23 found after the read comes from this read and not from an older
    // failure.
    vyerrno = 0;
    const char* line = next();
    if (line == nullptr) {
        *end = vyerrno == 23 ? 55 : 47;
        return nullptr;
    }
    while (line[0] == '#') {
        line = next();
        if (line == nullptr) {
            *end = 47;
            return nullptr;
        }
    }
    return line;
}

// The times of the phases of vyq_geteventrec_decrypt, user and system.
struct phaseTimes {
    float user = 0;
    float sys = 0;
};
phaseTimes g_readTimes;
phaseTimes g_freeTimes;
phaseTimes g_allocTimes;
phaseTimes g_lineTimes;
// Stays 0 until the first vyq_geteventrec_decrypt call asks the system; timed divides by it and so
// skips the timing while it isn't positive.
long g_ticks = 0;

// Runs a phase, adding its processor time to its totals when timing is on.
template <typename Phase>
auto timed(phaseTimes& totals, Phase phase) -> decltype(phase()) {
    if (timinglevel <= 0 || g_ticks <= 0) {
        return phase();
    }
    // Processor time of the process is measured, not elapsed time, so waiting for the disk doesn't
    // count. At 100 ticks a second, a phase taking 7 ticks adds 0.07.
    tms before{};
    times(&before);
    auto result = phase();
    tms after{};
    times(&after);
    totals.user += static_cast<float>(after.tms_utime - before.tms_utime) / g_ticks;
    totals.sys += static_cast<float>(after.tms_stime - before.tms_stime) / g_ticks;
    return result;
}

void reportTimes() {
    const char* name = "vyq_geteventrec_decrypt()";
    struct {
        const char* format;
        phaseTimes* totals;
    } lines[] = {
        {"%s: readEvent time u %4.2f s %4.2f", &g_readTimes},
        {"%s: freeLogRec time u %4.2f s %4.2f", &g_freeTimes},
        {"%s: calloc logRec time u %4.2f s %4.2f", &g_allocTimes},
        {"%s: getNextLine_ time u %4.2f s %4.2f", &g_lineTimes},
    };
    // Each total is cleared once logged, so the next report covers just the reading done since.
    // The formats expect the name, then user and then system seconds.
    for (auto& line : lines) {
        vy_syslog(6, line.format, name, static_cast<double>(line.totals->user),
                  static_cast<double>(line.totals->sys));
        *line.totals = phaseTimes{};
    }
}

}  // namespace

// Takes the address of the pointer in order to clear it, which makes a second call on the same
// pointer harmless.
void closeEventLogFile(FILE** file) {
    if (file != nullptr && *file != nullptr) {
        fclose(*file);
        *file = nullptr;
    }
}

// Picks the oldest file to start with and the newest to stop at, then opens the oldest. With
// header times 300, 200 and 100 in files 1, 2 and 3 and a window from 150 to 250, file 2 sets
// newest to 1 and file 3 sets start to 3, so the cursor reads 3, 2 and 1. The caller owns the
// cursor.
struct elogCursor* vyq_openelog(const struct elogSpan* span, int* lineCount) {
    const char* const name = "vyq_openelog";
    auto* cursor = static_cast<elogCursor*>(calloc(1, sizeof(elogCursor)));
    if (cursor == nullptr) {
        vyqerrno = 55;
        return nullptr;
    }
    if (span == nullptr) {
        vy_syslog(3, "%s: event directory is NULL", name);
        free(cursor);
        return nullptr;
    }
    const std::string dir = span->dir;
    int start = 0;
    int newest = -1;
    for (int i = 1;; ++i) {
        std::string path = filePath(dir, i);
        struct stat info {};
        // The first missing number ends the search: if file 4 is absent, file 3 is the oldest,
        // even if a file 5 exists. With no numbered file, start is 0, the current file.
        if (stat(path.c_str(), &info) != 0) {
            start = i - 1;
            break;
        }
        FILE* file = fopen(path.c_str(), "re");
        if (file == nullptr) {
            vyqerrno = 54;
            free(cursor);
            return nullptr;
        }
        char mark = 0;
        long long rolledAt = 0;
        bool header = fscanf(file, "%c%lld", &mark, &rolledAt) == 2 && mark == '#';
        fclose(file);
        // A file without the header time can't be placed in the window, so the search falls back
        // to the next newer file.
        if (!header) {
            vy_syslog(3, "%s: fscanf(%s) failed: old event file format", name, path.c_str());
            start = i - 1;
            break;
        }
        // The walk goes from new to old, so the first file with a header time before the window's
        // end fixes the newest file, one number lower. Later files must not change it.
        if (newest < 0 && span->toTime > rolledAt) {
            newest = i - 1;
        }
        if (span->fromTime >= rolledAt) {
            start = i;
            break;
        }
    }
    if (newest < 0) {
        newest = start;
    }
    // Minus one means that there is no further file to move to. Otherwise lastFileNo is lower than
    // fileNo, since newer files have lower numbers.
    cursor->lastFileNo = newest == start ? -1 : newest;
    std::string path = filePath(dir, start);
    cursor->file = fopen(path.c_str(), "re");
    if (cursor->file == nullptr) {
        vy_syslog(3, "%s: %s(%s) failed, %m.", name, "fopen", path.c_str());
        free(cursor);
        return nullptr;
    }
    // The first line of the current file holds an offset to seek to. A numbered file has a time
    // there instead, so it is read from its start and that line is passed over as a comment.
    if (start == 0) {
        openCurrent(cursor->file, path.c_str(), lineCount, name, 4,
                    "%s: fscanf(%s) failed: event file is old format");
    }
    copyPath(cursor->path, path);
    cursor->fileNo = start;
    return cursor;
}

// Returns the next record of the window, moving to a newer file when the open one is used up. The
// record belongs to vyq_geteventrec_decrypt and lasts until that reader's next call.
struct eventRec* vyq_getelogrec(struct elogCursor* cursor, int* lineCount) {
    const char* const name = "vyq_getelogrec";
    if (cursor == nullptr) {
        return fail(47);
    }
    if (cursor->file != nullptr) {
        eventRec* rec = vyq_geteventrec_decrypt(cursor->file, lineCount);
        if (rec != nullptr) {
            return rec;
        }
        // Just the end of the file closes it here. After a bad line in the last file it stays
        // open, so the caller can call again and go on with the following line.
        if (vyqerrno == 47) {
            closeEventLogFile(&cursor->file);
        }
    }
    if (cursor->lastFileNo < 0 || cursor->lastFileNo >= cursor->fileNo) {
        return nullptr;
    }
    // A read that failed otherwise ends its file: the next one is newer.
    closeEventLogFile(&cursor->file);
    std::string dir = cursor->path;
    // The directory is recovered from the path: in "/w/vyq.events.2" the name is found at 3, and
    // the first 2 characters give "/w". Searching from the right keeps a directory that is itself
    // called vyq.events intact.
    size_t at = dir.rfind(kEvents);
    dir = at != std::string::npos && at > 0 ? dir.substr(0, at - 1) : dir;
    if (cursor->fileNo == 1) {
        cursor->fileNo = 0;
        // The current file is the newest there is, so the move to it also marks the end of the
        // walk.
        cursor->lastFileNo = -1;
    } else {
        --cursor->fileNo;
    }
    std::string path = filePath(dir, cursor->fileNo);
    copyPath(cursor->path, path);
    FILE* file = fopen(path.c_str(), "re");
    // The file number has already moved on, so a further call does not try this file again.
    if (file == nullptr) {
        vy_syslog(3, "%s: %s(%s) failed, %m.", name, "fopen", path.c_str());
        return nullptr;
    }
    if (cursor->fileNo == 0) {
        openCurrent(file, path.c_str(), lineCount, name, 3,
                    "%s: fscanf(%s) failed: old event file format");
    }
    cursor->file = file;
    return vyq_geteventrec_decrypt(file, lineCount);
}

// The returned record is owned by the reader and must not be freed by the caller; the next call
// releases it, whichever file it reads. A null result leaves the reason in vyqerrno, 47 being the
// end of the file.
struct eventRec* vyq_geteventrec(FILE* file, int* lineCount, char* lineCopy, size_t lineCopySize) {
    eventRec* rec = g_plain.renew();
    if (rec == nullptr) {
        return fail(55);
    }
    int end = 0;
    const char* line = nextRecordLine([file] { return getNextLine_(file, 0); }, lineCount, &end);
    if (line == nullptr) {
        return fail(end);
    }
    if (lineCopy != nullptr && lineCopySize > 0) {
        // The caller's buffer bounds the copy.
        snprintf(lineCopy, lineCopySize, "%s", line);
    }
    return readLine(rec, line, {"vyq_geteventrec", 9, false});
}

struct eventRec* vyq_geteventrecFromES(int chan, int* lineCount, char* lineCopy,
                                       size_t lineCopySize) {
    eventRec* rec = g_service.renew();
    if (rec == nullptr) {
        return fail(55);
    }
    int end = 0;
    // Cleared because it is examined after a null line: an old 54 or 55 would otherwise be taken
    // for a broken exchange.
    vyqerrno = 0;
    const char* line = nextRecordLine([chan] { return getNextLineFromES(chan); }, lineCount, &end);
    if (line == nullptr) {
        // A broken exchange is told apart from the service's end of records.
        return fail(vyqerrno == 54 || vyqerrno == 55 ? vyqerrno : end);
    }
    if (lineCopy != nullptr && lineCopySize > 0) {
        snprintf(lineCopy, lineCopySize, "%s", line);
    }
    return readLine(rec, line, {"vyq_geteventrec", 9, false});
}

void seekCurrentEventFile_(FILE* file, const char* path, int* lineCount, const char* caller,
                           int oldFormatLevel, const char* oldFormatText) {
    openCurrent(file, path, lineCount, caller, oldFormatLevel, oldFormatText);
}

// Gives the caller a record of its own, which outlives later reads. Its contents and then its
// block have to be released by the caller, as keptRecord does with freeLogRec and free.
struct eventRec* vyq_geteventrecCopy(FILE* file, int* lineCount) {
    eventRec* rec = vyq_geteventrec(file, lineCount);
    if (rec == nullptr) {
        return nullptr;
    }
    auto* copy = static_cast<eventRec*>(calloc(1, sizeof(eventRec)));
    if (copy == nullptr) {
        return fail(55);
    }
    (void)copyLogRec(copy, rec);
    return copy;
}

struct eventRec* vyq_geteventrec_decrypt(FILE* file, int* lineCount) {
    if (g_ticks == 0) {
        g_ticks = sysconf(_SC_CLK_TCK);
    }
    // Does the work of keptRecord's renew in two separate steps, so that freeing and allocating
    // are timed apart.
    if (g_decrypt.rec != nullptr) {
        timed(g_freeTimes, [] {
            freeLogRec(g_decrypt.rec);
            free(g_decrypt.rec);
            g_decrypt.rec = nullptr;
            return 0;
        });
    }
    eventRec* rec = timed(g_allocTimes, [] {
        g_decrypt.rec = static_cast<eventRec*>(calloc(1, sizeof(eventRec)));
        return g_decrypt.rec;
    });
    if (rec == nullptr) {
        return fail(55);
    }
    int end = 0;
    // The timing sits inside the function passed on, so each fetched line is measured, including
    // the comments passed over, and parsing is kept out of this total.
    const char* line = nextRecordLine(
        [file] { return timed(g_lineTimes, [file] { return getNextLine_(file, 0); }); }, lineCount,
        &end);
    if (line == nullptr) {
        if (timinglevel > 0) {
            reportTimes();
        }
        return fail(end);
    }
    return timed(g_readTimes, [&] {
        return readLine(rec, line, {"vyq_geteventrec_decrypt()", 9, false});
    });
}

// lineDup must point to null or to a block from malloc, because the old text is freed before the
// new one is stored. The caller frees the last one. At the end of the file the earlier text is
// left in place.
struct eventRec* vyq_geteventrecord(FILE* file, int* lineCount, char** lineDup) {
    eventRec* rec = g_record.renew();
    if (rec == nullptr) {
        return fail(55);
    }
    // Given to the line reader for its own use and started afresh on each call; the caller's count
    // is kept by nextRecordLine.
    int lineNum = 0;
    int end = 0;
    const char* line =
        nextRecordLine([&] { return readLineFd_(file, &lineNum, 0); }, lineCount, &end);
    if (line == nullptr) {
        return fail(end);
    }
    if (lineDup != nullptr) {
        free(*lineDup);
        *lineDup = strdup(line);
    }
    return readLine(rec, line, {"vyq_geteventrecord()", 10, true});
}

// Has its own loop instead of nextRecordLine because the stream also reports whether it is at its
// end. That lets a failed first read be told from a finished stream.
struct eventRec* vyq_geteventrecordStream(lineStream* stream, int* lineCount, char** lineDup) {
    eventRec* rec = g_stream.renew();
    if (rec == nullptr) {
        return fail(55);
    }
    if (lineCount != nullptr) {
        ++*lineCount;
    }
    int lineNum = 0;
    int atEof = 0;
    vyerrno = 0;
    const char* line = streamReadLine_(stream, &lineNum, 0, &atEof);
    if (line == nullptr) {
        // Lack of memory is tested first, then the end of the stream; a null line with neither
        // gives 455.
        return fail(vyerrno == 23 ? 55 : atEof != 0 ? 47 : 455);
    }
    while (line[0] == '#') {
        line = streamReadLine_(stream, &lineNum, 0, &atEof);
        if (line == nullptr) {
            return fail(47);
        }
    }
    if (lineDup != nullptr) {
        free(*lineDup);
        *lineDup = strdup(line);
    }
    return readLine(rec, line, {"vyq_geteventrecord()", 9, true});
}

// Returns the time of the first record that can be read, passing over lines that fail. An empty
// file yields its modification time, and a file with content but no readable record yields -1.
int64_t vyq_getAcctFileTime(const char* path) {
    if (path == nullptr) {
        return -1;
    }
    // The loop below takes 47 for the end of the file. Since readEventHeader_ itself sets no
    // number for an unknown type, a 47 left from earlier reading could stop the search at such a
    // line.
    if (vyqerrno == 47) {
        vyqerrno = 0;
    }
    FILE* file = fopen(path, "re");
    struct stat info {};
    if (file == nullptr || fstat(fileno(file), &info) != 0) {
        // Handles both failures: the call does nothing when the open failed and closes the file
        // when just fstat did.
        closeEventLogFile(&file);
        return -1;
    }
    int counter = 0;
    for (;;) {
        eventRec* rec = vyq_geteventrec(file, &counter);
        if (rec != nullptr) {
            int64_t when = rec->eventTime;
            fclose(file);
            return when;
        }
        // Lack of memory ends the loop as the end of the file does, since trying again would not
        // move past a bad line.
        if (vyqerrno == 47 || vyqerrno == 55) {
            fclose(file);
            return info.st_size == 0 ? static_cast<int64_t>(info.st_mtime) : -1;
        }
        if (logclass & LC_EXEC) {
            vy_syslog(7, "%s: Error in reading event file <%s> at line <%d>\n",
                      "vyq_getAcctFileTime", path, counter);
        }
    }
}
