#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "batchlib/base/lineReader.h"
#include "batchlib/events/eventRec.h"

// The event log as a set of files in one directory: the current file
// "vyq.events" (number 0), whose first line is "#" and the byte offset of its
// first record, and the rolled files "vyq.events.N" (1 the newest), whose
// first line is "#" and the time of the roll. A file without a "#" first
// line is of the old form and read from its start; "#" lines are comments.

// What to read: the event directory and a time window.
struct elogSpan {
    char dir[4096];
    int64_t fromTime;
    int64_t toTime;
};

// An open position in the event log, the caller's once opened (close its
// file with closeEventLogFile, then free it).
struct elogCursor {
    FILE* file;
    char path[4096];
    int fileNo;
    // The newest file to read; -1 when the open file is the last one.
    int lastFileNo;
};

// The cursor at the first record of the window's first file, or null.
struct elogCursor* vyq_openelog(const struct elogSpan* span, int* lineCount);
// The next record of the window, moving on to newer files as each ends; null
// with vyqerrno 47 at the end of the last file.
struct eventRec* vyq_getelogrec(struct elogCursor* cursor, int* lineCount);

// The next record of an open file, valid until the reader's next call; null
// with vyqerrno (47 at the end). Comment and empty lines are passed over and
// not counted; lineCopy, when given, receives the line, cut to its size.
struct eventRec* vyq_geteventrec(FILE* file, int* lineCount, char* lineCopy = nullptr,
                                 size_t lineCopySize = 0);
// The same with the job-data service on the channel as the line source:
// vyqerrno 47 when the service has no more records, 54 or 55 when the
// exchange broke.
struct eventRec* vyq_geteventrecFromES(int chan, int* lineCount, char* lineCopy = nullptr,
                                       size_t lineCopySize = 0);
// Positions an opened current file at its first record from its header line;
// a file without one is logged with the text at the level and read from its
// start.
void seekCurrentEventFile_(FILE* file, const char* path, int* lineCount, const char* caller,
                           int oldFormatLevel, const char* oldFormatText);
// The same, as a new record of the caller's (release with freeLogRec, then
// free); a type that is not copied comes back all zero.
struct eventRec* vyq_geteventrecCopy(FILE* file, int* lineCount);
// The reader vyq_getelogrec uses; it keeps the times of its phases when the
// site asks for timing.
struct eventRec* vyq_geteventrec_decrypt(FILE* file, int* lineCount);
// Through the file's descriptor, with the line's header failures told as
// "bad eventName", "bad eventVersion" and "bad eventTimeStamp"; lineDup, when
// given, gets a new copy of the line in place of what it held.
struct eventRec* vyq_geteventrecord(FILE* file, int* lineCount, char** lineDup = nullptr);
// The same over a stream bounded by a byte limit: 455 when the limit ends it.
struct eventRec* vyq_geteventrecordStream(lineStream* stream, int* lineCount,
                                          char** lineDup = nullptr);

// The time of the first record of an accounting file, its modification time
// when it is empty, or -1.
int64_t vyq_getAcctFileTime(const char* path);

// Closes the stream a pointer holds and clears the pointer.
void closeEventLogFile(FILE** file);
