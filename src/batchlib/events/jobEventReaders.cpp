/*
 * Finds the next event record that belongs to a set of wanted jobs. nextJobRecord draws lines from
 * a file or the service, reads each header, asks checkJobEventAndJobId whether the job is wanted
 * and then reads the body into a kept record. vyqGetNextJobEvent runs this over a series of log
 * files, opening a newer one when the present one ends. The caller's cluster names and found lists
 * change as forwarded jobs are recognised, so the same arrays must be passed from call to call.
 * Error numbers in vyqerrno steer the control flow, with 47 meaning the end of a source.
 */
#include "batchlib/events/jobEventReaders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/lineReader.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/calls/quarvexServers.h"
#include "batchlib/comm/clusterName.h"
#include "batchlib/events/jobDataSource.h"
#include "batchlib/events/jobNew.h"
#include "batchlib/events/recordLine.h"
#include "batchlib/events/scrambled.h"

int sizeOfJobId = 100;
int maxOpenFiles = 0;
int64_t lastEventFileCtime = -1;

namespace {

const char* const kEvents = "vyq.events";

// Types whose body does not begin with a job's number.
bool isNoJobRecord(int type) {
    // Type -1, given to a line that could not be restored, falls out here, and type 0 of a cleared
    // record is in the table below, so neither is taken for a job's record.
    if (type < 0 || type > 84) {
        return true;
    }
    static const int kOthers[] = {0,  6,  7,  8,  9,  11, 15, 19, 20, 21, 31, 33,
                                  36, 39, 40, 41, 43, 45, 49, 51, 52, 53, 54, 55,
                                  56, 57, 58, 59, 66, 67, 70, 71, 76, 77};
    for (int code : kOthers) {
        if (code == type) {
            return true;
        }
    }
    return false;
}

bool versionAboveThree() {
    double v = version;
    // The tolerance is relative, about 0.00003 near 3, so a 3.0 that is slightly off through
    // rounding still counts as 3, while 3.1 is above it.
    bool equal = std::fabs(v - 3.0) <= 0.00001 * std::fabs(v);
    return !equal && v > 3.0;
}

bool isLocalCluster(const char* name) {
    const char* local = vy_getclustername();
    // An empty name means local. The name itself must not be null; the callers in this file test
    // that first.
    return name[0] == '\0' || (local != nullptr && strcmp(name, local) == 0);
}

// Adds a local id to a found list, growing it by 100 when full.
bool appendFound(jobIdList& list, int64_t id) {
    if (list.count + 1 > sizeOfJobId || list.ids == nullptr) {
        size_t room = static_cast<size_t>(list.count) + 100;
        // The result is held apart until tested, so a failed growth leaves the list's array and
        // count as they were.
        auto* grown = static_cast<int64_t*>(realloc(list.ids, room * sizeof(int64_t)));
        if (grown == nullptr) {
            return false;
        }
        list.ids = grown;
        sizeOfJobId += 100;
    }
    list.ids[list.count++] = id;
    return true;
}

// The readers' own records, released and renewed at each call.
eventRec* renew(eventRec*& kept) {
    // This ends the life of the record returned by the previous call of the same reader. A failed
    // calloc leaves kept null, so the next call does not free the old record again.
    if (kept != nullptr) {
        freeLogRec(kept);
        free(kept);
    }
    kept = static_cast<eventRec*>(calloc(1, sizeof(eventRec)));
    return kept;
}

// One record for each source, so a call to the service reader does not release what the file
// reader returned last.
eventRec* g_fileRecord = nullptr;
eventRec* g_serviceRecord = nullptr;

eventRec* fail(int number) {
    vyqerrno = number;
    return nullptr;
}

// The next record of a wanted job from a line source.
template <typename Next>
eventRec* nextJobRecord(eventRec*& kept, const char* fn, Next next, int* lineCount, int count,
                        const int64_t* jobIds, char** clusters, jobIdList* found,
                        char** clusterCopies) {
    eventRec* rec = renew(kept);
    if (rec == nullptr) {
        return fail(55);
    }
    while (true) {
        if (lineCount != nullptr) {
            // Counts before reading, so comment lines, passed-over lines and the attempt that
            // meets the end are included.
            ++*lineCount;
        }
        // Both numbers are cleared because they are the only way to tell why next() gave null; one
        // left from earlier work would turn a plain end into a failure.
        vyerrno = 0;
        vyqerrno = 0;
        char* line = next();
        if (line == nullptr) {
            // The service reader's 54 and 55 pass through, 23 from the line reader becomes 55, and
            // anything else is the end of the source.
            int cause = vyqerrno == 54 || vyqerrno == 55 ? vyqerrno : vyerrno == 23 ? 55 : 47;
            return fail(cause);
        }
        if (line[0] == '#') {
            continue;
        }
        memset(rec, 0, sizeof *rec);
        const char* body = nullptr;
        if (line[0] == '_') {
            char* at = line;
            // A line that does not restore keeps type 0 or -1 and is passed
            // over by the job test below.
            if (decryptLine(&at, rec) < 0) {
                rec->type = -1;
            }
            body = at;
        } else {
            if (logclass & LC_TRACE) {
                vy_syslog(9, "%s: line=%s", fn, line);
            }
            lineFault_ fault = LINE_READ;
            int jobEvent = 0;
            if (readEventHeader_(line, rec, false, &fault, &body, &jobEvent) != 0) {
                if (fault == LINE_UNKNOWN_TYPE) {
                    continue;
                }
                return fail(vyqerrno == 55 ? 55 : 46);
            }
            if (jobEvent == 0) {
                continue;
            }
        }
        // The job is tested on the body text first, so a body is read into rec just for a wanted
        // job, after which the function returns either way.
        int wanted =
            checkJobEventAndJobId(body, rec->type, count, jobIds, clusters, found, clusterCopies);
        if (wanted < 0) {
            return fail(55);
        }
        if (wanted == 0) {
            continue;
        }
        if (logclass & LC_TRACE) {
            vy_syslog(9, "%s: log.type=%x", fn, rec->type);
        }
        // Success of readEventRecord is judged by this number alone, so it must be 0 beforehand.
        // After a failure the partly filled record stays in kept and is released by the next call.
        vyqerrno = 0;
        readEventRecord(body, rec);
        return vyqerrno == 0 ? rec : nullptr;
    }
}

int64_t ctimeOf(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 ? static_cast<int64_t>(st.st_ctime) : -1;
}

// Asks about the open file itself, so the answer stays with that file even when a log switch
// renames it.
int64_t ctimeOfFile(FILE* file) {
    struct stat st;
    return fstat(fileno(file), &st) == 0 ? static_cast<int64_t>(st.st_ctime) : -1;
}

std::string rolledPath(const std::string& dir, int number) {
    return dir + "/" + kEvents + "." + std::to_string(number);
}

}  // namespace

int checkJobEventAndJobId(const char* body, int type, int count, const int64_t* jobIds,
                          char** clusters, struct jobIdList* found, char** clusterCopies) {
    int jobNumber = 0;
    int index = 0;
    const char* sourceCluster = nullptr;
    int64_t sourceJobId = 0;
    // Decided before the body is touched, since the first number of such a body would be mistaken
    // for a job's.
    if (isNoJobRecord(type)) {
        return 0;
    }
    jobNewRec scratch;
    memset(&scratch, 0, sizeof scratch);
    bool isNew = type == EVENT_JOB_NEW;
    int read = 0;
    int second = 0;
    if (isNew) {
        readJobNew(body, &scratch);
        jobNumber = scratch.jobId;
        index = scratch.idx;
        sourceJobId = scratch.srcJobId;
        sourceCluster = scratch.srcCluster;
        read = 1;
    } else if (type == EVENT_JOB_SWITCH || type == EVENT_JOB_MOVE || type == EVENT_JOB_SWITCH2) {
        // Here another number precedes the job's: the body "4 1207" gives job 1207.
        read = sscanf(body, "%d %d", &second, &jobNumber) == 2;
    } else if (type == EVENT_JOB_MODIFY2) {
        // The job is named in quotes, perhaps with an index: both "1207" and "1207[3]" give 1207,
        // because the conversion count is 1 before the bracket is compared.
        read = sscanf(body, "\"%d[", &jobNumber) == 1;
    } else if (type == EVENT_JOB_DATA_STAGE) {
        read = sscanf(body, "%d %d", &jobNumber, &index) == 2;
    } else {
        read = sscanf(body, "%d", &jobNumber) == 1;
    }
    int result = 0;
    // A body whose job cannot be read is passed on rather than lost, and a count of 0 wants all
    // jobs.
    if (!read || count == 0) {
        result = 1;
    } else {
        // A forwarded job has another number here than in the cluster it was submitted in. Its
        // JOB_NEW record carries both, so this pass matches the source side, notes the local id
        // and blanks the cluster name; the loop below and later records then match it by the local
        // id.
        if (isNew && clusters != nullptr) {
            for (int i = 0; i < count; ++i) {
                if (clusters[i] != nullptr && clusterCopies != nullptr &&
                    clusterCopies[i] != nullptr) {
                    // An earlier match has blanked the name, so it is set back from the
                    // first-given names. Without this a second JOB_NEW for the same source job
                    // would not be recognised.
                    char* copy = strdup(clusterCopies[i]);
                    if (copy == nullptr) {
                        freeJobNewRec_(&scratch);
                        return -1;
                    }
                    free(clusters[i]);
                    clusters[i] = copy;
                }
                if (clusters[i] != nullptr && sourceCluster != nullptr &&
                    static_cast<uint32_t>(sourceJobId) == static_cast<uint32_t>(jobIds[i]) &&
                    clusters[i][0] != '\0' && strcmp(clusters[i], sourceCluster) == 0 &&
                    !isLocalCluster(clusters[i])) {
                    // The index goes in the upper 32 bits and the number in the lower: index 3 and
                    // job 1207 give 12884903095. The unsigned step stops a negative number from
                    // spreading its sign over the index.
                    int64_t local = (static_cast<int64_t>(index) << 32) |
                                    static_cast<int64_t>(static_cast<uint32_t>(jobNumber));
                    char* empty = strdup("");
                    // The replacement text is obtained before the list is changed, so running out
                    // of memory cannot leave an id noted under a name not yet blanked. The found
                    // array must exist when a remote cluster is named.
                    if (empty == nullptr || !appendFound(found[i], local)) {
                        free(empty);
                        freeJobNewRec_(&scratch);
                        return -1;
                    }
                    free(clusters[i]);
                    clusters[i] = empty;
                }
            }
        }
        for (int i = 0; i < count && result == 0; ++i) {
            uint32_t number = static_cast<uint32_t>(jobNumber);
            // Up to version 3, or without cluster names, the number alone decides. Comparing the
            // low 32 bits makes a wanted 12884903095 match all records of job 1207, whatever the
            // index.
            if (!versionAboveThree() || clusters == nullptr) {
                result = number == static_cast<uint32_t>(jobIds[i]);
                continue;
            }
            // An entry that still has a remote name has not been found here yet, and its id is a
            // number of the other cluster, so comparing it would hit an unrelated local job.
            if (clusters[i] == nullptr || !isLocalCluster(clusters[i])) {
                continue;
            }
            // Once local ids are known they replace the wanted id, which is not compared any more
            // for this entry.
            if (found != nullptr && found[i].count > 0) {
                for (int k = 0; k < found[i].count; ++k) {
                    if (number == static_cast<uint32_t>(found[i].ids[k])) {
                        result = 1;
                    }
                }
            } else {
                result = number == static_cast<uint32_t>(jobIds[i]);
            }
        }
    }
    if (isNew) {
        freeJobNewRec_(&scratch);
    }
    return result;
}

struct eventRec* vyqGetNextJobRecFromFile(FILE* file, int* lineCount, int count,
                                          const int64_t* jobIds, char** clusters,
                                          struct jobIdList* found, char** clusterCopies) {
    return nextJobRecord(
        g_fileRecord, "vyqGetNextJobRecFromFile", [file] { return getNextLine_(file, 0); },
        lineCount, count, jobIds, clusters, found, clusterCopies);
}

struct eventRec* vyqGetNextJobRecFromES(int chan, int* lineCount, int count, const int64_t* jobIds,
                                        char** clusters, struct jobIdList* found,
                                        char** clusterCopies) {
    return nextJobRecord(
        g_serviceRecord, "vyqGetNextJobRecFromES", [chan] { return getNextLineFromES(chan); },
        lineCount, count, jobIds, clusters, found, clusterCopies);
}

struct eventRec* vyqGetNextJobEvent(struct elogCursor* cursor, int* lineCount, int count,
                                    const int64_t* jobIds, struct jobIdIndexCursor* indexCursor,
                                    char** clusters, struct jobIdList* found,
                                    char** clusterCopies) {
    const char* const fn = "vyqGetNextJobEvent";
    // The caller opened the first file, so its time is noted here, before any comparison; files
    // opened further down set it themselves.
    if (lastEventFileCtime == -1 && cursor != nullptr && cursor->file != nullptr) {
        int64_t changed = ctimeOfFile(cursor->file);
        if (changed != -1) {
            lastEventFileCtime = changed;
        }
    }
    while (true) {
        if (quarvexFd != -1) {
            return vyqGetNextJobRecFromES(quarvexFd, lineCount, count, jobIds, clusters, found,
                                          clusterCopies);
        }
        if (cursor == nullptr || cursor->file == nullptr) {
            return fail(47);
        }
        eventRec* rec = vyqGetNextJobRecFromFile(cursor->file, lineCount, count, jobIds, clusters,
                                                 found, clusterCopies);
        if (rec != nullptr) {
            return rec;
        }
        // Only the plain end of a rolled file leads on to a newer one. Number 0 is the current
        // file, which has none after it, and lastFileNo is where the caller wants to stop.
        if (cursor->fileNo <= 0 || vyqerrno != 47 || cursor->fileNo <= cursor->lastFileNo) {
            return nullptr;
        }
        closeEventLogFile(&cursor->file);
        std::string dir = cursor->path;
        // The directory is cut from the path: "/a/vyq.events.3" gives "/a". The last match is
        // used, so a directory with a similar name does no harm.
        size_t at = dir.rfind(kEvents);
        dir = at != std::string::npos && at > 0 ? dir.substr(0, at - 1) : dir;
        std::string next;
        bool current = false;
        // After rolled file 1 comes the current file, unless a switch has happened since file 1
        // was opened. A different time on file 1 shows that the name now belongs to the former
        // current file, which must be read first or its records would be missed.
        if (cursor->fileNo == 1) {
            std::string rolledOne = rolledPath(dir, 1);
            std::string switching = dir + "/" + kEvents + ".0";
            struct stat st;
            if (maxOpenFiles <= 0) {
                current = true;
            } else if (lastEventFileCtime != -1 && ctimeOf(rolledOne.c_str()) != -1 &&
                       ctimeOf(rolledOne.c_str()) != lastEventFileCtime) {
                next = rolledOne;
            } else if (stat(switching.c_str(), &st) == 0) {
                // A log switch is under way: the current file becomes rolled
                // file 1 once it is done.
                while (stat(switching.c_str(), &st) == 0) {
                    sleep(1);
                }
                next = rolledOne;
            } else {
                current = true;
            }
            // The look is taken once. fileNo stays 1 when file 1 is read again, and this value
            // sends the next round straight to the current file.
            maxOpenFiles = -1;
        } else {
            int indexed = -1;
            if (indexCursor != nullptr) {
                // A positive answer is the next rolled file to read and 0 the current one; a
                // negative answer, as without an index, falls back to stepping one file on.
                indexed = getNextIndexedFile(indexCursor, count, jobIds);
            }
            if (indexed > 0) {
                cursor->fileNo = indexed;
                next = rolledPath(dir, indexed);
            } else if (indexed == 0) {
                current = true;
            } else {
                std::string present = rolledPath(dir, cursor->fileNo);
                int64_t changed = ctimeOf(present.c_str());
                // A switch raises the numbers of the rolled files. If file 5 was just read and the
                // name 5 now shows another time, that file has become 6 and the next newer one is
                // 5: the step up and the step down cancel out. Otherwise 4 is opened.
                if (maxOpenFiles != -1 && lastEventFileCtime != -1 && changed != -1 &&
                    changed != lastEventFileCtime) {
                    ++cursor->fileNo;
                }
                --cursor->fileNo;
                next = rolledPath(dir, cursor->fileNo);
            }
        }
        if (current) {
            // These values make the end of this file final in the test above.
            cursor->fileNo = 0;
            cursor->lastFileNo = -1;
            next = dir + "/" + kEvents;
        }
        // The next round cuts the directory from this path again, so it must name the file being
        // opened. Line counting starts over with each file.
        snprintf(cursor->path, sizeof cursor->path, "%s", next.c_str());
        if (lineCount != nullptr) {
            *lineCount = 0;
        }
        FILE* file = nullptr;
        // The name can be absent for a moment while files are being renamed. Each failed try
        // sleeps, so a missing file holds the caller for about six seconds before 54. The "e" in
        // the mode closes the file in programs started by exec.
        for (int attempt = 0; attempt < 3 && file == nullptr; ++attempt) {
            file = fopen(next.c_str(), "re");
            if (file == nullptr) {
                sleep(2);
            }
        }
        if (file == nullptr) {
            vy_syslog(3, "%s: %s(%s) failed, %m.", fn, "fopen", next.c_str());
            return fail(54);
        }
        lastEventFileCtime = ctimeOfFile(file);
        // Only the current file is positioned by seekCurrentEventFile_; rolled files are read from
        // their first byte.
        if (cursor->fileNo == 0) {
            seekCurrentEventFile_(file, next.c_str(), lineCount, fn, 6,
                                  "%s: fscanf(%s) warning: old event file format");
        }
        cursor->file = file;
    }
}
