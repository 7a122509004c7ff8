// The job-id index of the rolled event-log files.
#include "batchlib/events/jobIdIndex.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "batchlib/base/lineReader.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/comm/containers.h"
#include "batchlib/events/eventRec.h"
#include "batchlib/events/lineReader.h"

namespace {

const char* const kIndexName = "#VYR_JOBID_INDEX_FILE";
const char* const kIndexVersion = "10.1";
constexpr int kIdsPerLine = 10;

int fail(int number) {
    vyqerrno = number;
    return -1;
}

bool firstIntIs(int code) {
    static const int codes[] = {1,  2,  3,  10, 12, 13, 14, 16, 17, 18, 22, 23, 24, 25, 26,
                                27, 28, 29, 30, 32, 34, 35, 37, 38, 42, 46, 47, 48, 73};
    for (int c : codes) {
        if (c == code) {
            return true;
        }
    }
    return false;
}

// The job id a job event's body names, or 0.
int jobIdOfEventBody(int code, const char* body) {
    int id = 0;
    const char* end = body;
    if (firstIntIs(code)) {
        return scanNumber_(body, asInt_(&id), &end) ? id : 0;
    }
    if (code == EVENT_JOB_SWITCH || code == EVENT_JOB_MOVE || code == EVENT_JOB_SWITCH2) {
        int first = 0;
        if (!scanNumber_(body, asInt_(&first), &end)) {
            return 0;
        }
        return scanNumber_(end, asInt_(&id), &end) ? id : 0;
    }
    if (code == EVENT_JOB_MODIFY2) {
        const char* quote = body;
        while (*quote == ' ') {
            ++quote;
        }
        return *quote == '"' && scanNumber_(quote + 1, asInt_(&id), &end) ? id : 0;
    }
    return 0;
}

// The job id of a record line of a job event, 0 for any other line.
int jobIdOfLine(const char* line, std::vector<char>& work) {
    if (work.size() < strlen(line) + 1) {
        work.resize(strlen(line) + 1);
    }
    int taken = getQuotedStr_(line, work.data(), static_cast<int>(work.size()));
    if (taken < 0 || strlen(work.data()) > 59) {
        return 0;
    }
    int jobEvent = 0;
    int code = eventTypeCode_(work.data(), &jobEvent);
    if (code < 0 || jobEvent == 0) {
        return 0;
    }
    const char* p = line + taken;
    if (*p == '\0') {
        return 0;
    }
    ++p;
    taken = getQuotedStr_(p, work.data(), static_cast<int>(work.size()));
    if (taken < 0 || strlen(work.data()) > 11) {
        return 0;
    }
    p += taken;
    if (*p != '\0') {
        ++p;
    }
    int64_t when = 0;
    const char* end = p;
    if (!scanNumber_(p, asTime32_(&when), &end)) {
        return 0;
    }
    return jobIdOfEventBody(code, *end != '\0' ? end + 1 : end);
}

// Indexes the rolled files count down to 1, each as a section at the end of
// the index; the number of sections written is added to *sections.
void indexFiles(FILE* index, const char* eventBase, int count, int* sections) {
    for (int n = count; n >= 1; --n) {
        std::string path = std::string(eventBase) + "." + std::to_string(n);
        intList* set = intListCreate_(0);
        if (set == nullptr) {
            vyqerrno = 55;
            return;
        }
        int64_t headerNumber = 0;
        bool written = getJobIdIndexFromEventFile(path.c_str(), set, &headerNumber) == 0 &&
                       writeJobIdIndexSection(index, set, headerNumber) == 0;
        intListFree_(set);
        if (!written) {
            return;
        }
        ++*sections;
    }
}

// Writes the first line over its place at the start of the index.
bool writeFirstLine(FILE* index, int sections) {
    errno = 0;
    rewind(index);
    if (errno != 0) {
        return false;
    }
    return fprintf(index, "%s %s %d %d", kIndexName, kIndexVersion, sections,
                   static_cast<int>(time(nullptr))) >= 0 &&
           fflush(index) == 0;
}

// Builds the index anew in a file of its own that then replaces it.
int rebuild(const char* indexPath, const char* eventBase, int fileCount) {
    std::string temp = std::string(indexPath) + ".XXXXXX";
    int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        return fail(54);
    }
    if (fchmod(fd, 0644) != 0) {
        vy_syslog(3, "%s: %s(%s) failed, %m.", "updateJobIdIndexFile", "fchmod", indexPath);
    }
    FILE* index = fdopen(fd, "w+");
    if (index == nullptr) {
        close(fd);
        unlink(temp.c_str());
        return fail(54);
    }
    int sections = 0;
    bool ok = fprintf(index, "%80s", "\n") >= 0;
    if (ok) {
        indexFiles(index, eventBase, fileCount, &sections);
        ok = writeFirstLine(index, sections);
    }
    ok = fclose(index) == 0 && ok;
    if (!ok || rename(temp.c_str(), indexPath) != 0) {
        unlink(temp.c_str());
        return fail(54);
    }
    return vyqerrno == 0 || vyqerrno == 47 ? 0 : -1;
}

}  // namespace

int updateJobIdIndexFile(const char* indexPath, const char* eventBase, int fileCount) {
    vyqerrno = 0;
    if (indexPath == nullptr || eventBase == nullptr) {
        return fail(54);
    }
    FILE* index = fopen(indexPath, "r+e");
    if (index == nullptr) {
        return errno == ENOENT ? rebuild(indexPath, eventBase, fileCount) : fail(54);
    }
    char name[513] = {};
    char format[17] = {};
    int sections = 0;
    int updated = 0;
    if (fscanf(index, "%512s %16s %d %d\n", name, format, &sections, &updated) != 4 ||
        strcmp(name, kIndexName) != 0) {
        vy_syslog(3, "%s: %s is not an jobid index file", "updateJobIdIndexFile", indexPath);
        fclose(index);
        unlink(indexPath);
        return fail(149);
    }
    if (fileCount != sections + 1) {
        fclose(index);
        return rebuild(indexPath, eventBase, fileCount);
    }
    // One log switch since the last update: only the newest file is new.
    if (fseek(index, 0, SEEK_END) != 0) {
        fclose(index);
        return fail(54);
    }
    indexFiles(index, eventBase, 1, &sections);
    bool ok = writeFirstLine(index, sections);
    ok = fclose(index) == 0 && ok;
    if (!ok) {
        return fail(54);
    }
    return vyqerrno == 0 || vyqerrno == 47 ? 0 : -1;
}

int getJobIdIndexFromEventFile(const char* eventPath, struct intList* set, int64_t* headerNumber) {
    FILE* file = fopen(eventPath, "re");
    if (file == nullptr) {
        return fail(54);
    }
    char mark = 0;
    long long number = 0;
    if (fscanf(file, "%c%lld", &mark, &number) != 2 || mark != '#') {
        vy_syslog(6, "%s: fscanf(%s) failed: old event file format", "getJobIdIndexFromEventFile",
                  eventPath);
        if (fseek(file, 0, SEEK_SET) != 0) {
            vy_syslog(3, "%s: %s(%d) failed, %m.", "getJobIdIndexFromEventFile", "fseek", 0);
        }
        number = 0;
    }
    *headerNumber = number;
    std::vector<char> work;
    for (;;) {
        vyerrno = 0;
        const char* line = getNextLine_(file, 0);
        if (line == nullptr) {
            bool noMemory = vyerrno == 23;
            fclose(file);
            return noMemory ? fail(55) : (vyqerrno = 47, 0);
        }
        if (line[0] == '#') {
            continue;
        }
        int id = jobIdOfLine(line, work);
        if (id != 0 && intListInsert_(set, id) != 0) {
            fclose(file);
            return fail(55);
        }
    }
}

int writeJobIdIndexSection(FILE* indexFile, struct intList* set, int64_t headerNumber) {
    int smallest = 0;
    int largest = 0;
    int count = intListCount_(set);
    if (count > 0) {
        intListMin_(set, &smallest);
        intListMax_(set, &largest);
    }
    if (fprintf(indexFile, "#%lld %d %lld %lld\n", static_cast<long long>(headerNumber), count,
                static_cast<long long>(smallest), static_cast<long long>(largest)) < 0) {
        return fail(54);
    }
    int written = 0;
    int value = 0;
    for (intList* pos = intListNext_(set, set, &value); pos != nullptr;
         pos = intListNext_(set, pos, &value)) {
        bool lineStart = written % kIdsPerLine == 0;
        ++written;
        bool lineEnd = written % kIdsPerLine == 0 || written == count;
        if (fprintf(indexFile, lineStart ? "%d" : " %d", value) < 0 ||
            (lineEnd && fputc('\n', indexFile) == EOF)) {
            return fail(54);
        }
    }
    return 0;
}

int getNextIndexedFile(struct jobIdIndexCursor* cursor, int count, const int64_t* jobIds) {
    if (cursor == nullptr || cursor->file == nullptr) {
        return fail(54);
    }
    struct stat info {};
    int64_t fileSize = fstat(fileno(cursor->file), &info) == 0 ? info.st_size : 0;
    for (;;) {
        free(cursor->sectionJobIds);
        cursor->sectionJobIds = nullptr;
        ++cursor->sectionsRead;
        if (cursor->sectionsRead == cursor->fileCount) {
            fclose(cursor->file);
            cursor->file = nullptr;
            return 0;
        }
        long sectionTime = 0;
        long long minJobId = 0;
        long long maxJobId = 0;
        if (fscanf(cursor->file, "#%ld %d %lld %lld\n", &sectionTime, &cursor->idCount, &minJobId,
                   &maxJobId) != 4) {
            return fail(54);
        }
        cursor->sectionTime = sectionTime;
        cursor->minJobId = minJobId;
        cursor->maxJobId = maxJobId;
        // An id takes at least a digit and a blank: a count the file cannot
        // hold is no count.
        if (cursor->idCount < 0 || cursor->idCount > fileSize / 2 + 1) {
            cursor->idCount = 0;
            return fail(54);
        }
        if (cursor->idCount == 0) {
            continue;
        }
        cursor->sectionJobIds = static_cast<int*>(calloc(cursor->idCount, sizeof(int)));
        if (cursor->sectionJobIds == nullptr) {
            return fail(55);
        }
        for (int i = 0; i < cursor->idCount; ++i) {
            if (fscanf(cursor->file, "%d", &cursor->sectionJobIds[i]) != 1) {
                return fail(54);
            }
        }
        (void)fscanf(cursor->file, "\n");
        for (int j = 0; j < count && jobIds != nullptr; ++j) {
            auto wanted = static_cast<int32_t>(static_cast<uint32_t>(jobIds[j]));
            if (wanted > cursor->maxJobId || wanted < cursor->minJobId) {
                continue;
            }
            for (int i = 0; i < cursor->idCount; ++i) {
                if (cursor->sectionJobIds[i] == wanted) {
                    return cursor->fileCount - cursor->sectionsRead + 1;
                }
                if (cursor->sectionJobIds[i] < wanted) {
                    break;
                }
            }
        }
    }
}
