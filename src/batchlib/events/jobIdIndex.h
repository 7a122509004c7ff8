#pragma once

#include <cstdint>
#include <cstdio>

struct intList;

// The job-id index of the rolled event-log files: a first line of 80 bytes
// ("#VYR_JOBID_INDEX_FILE", the format "10.1", the number of sections and the
// time of the last update), then one section per rolled file, the oldest
// first: "#TIME COUNT MIN MAX" and the file's job ids, largest first, ten to
// a line.

// The reading position in an index file; its caller opens the file and sets
// fileCount and sectionsRead.
struct jobIdIndexCursor {
    FILE* file;
    int fileCount;
    int sectionsRead;
    int64_t sectionTime;
    int64_t minJobId;
    int64_t maxJobId;
    int idCount;
    int* sectionJobIds;
};

// Brings the index up to date for fileCount rolled files "eventBase.N": one
// section more after one log switch, else built anew (in a file of its own
// that then replaces the index). 0, or -1 with vyqerrno (149 for a file that
// is no index, which is removed; 54 or 55).
int updateJobIdIndexFile(const char* indexPath, const char* eventBase, int fileCount);
// Adds the job ids of one event file's job events to set and stores the
// file's header number: 0 at its end (vyqerrno 47), or -1 with 54 or 55.
int getJobIdIndexFromEventFile(const char* eventPath, struct intList* set, int64_t* headerNumber);
// Writes one section: 0, or -1 with vyqerrno 54.
int writeJobIdIndexSection(FILE* indexFile, struct intList* set, int64_t headerNumber);
// The number of the next rolled file that holds one of the wanted jobs (the
// low 32 bits of each entry), 0 when the index is used up, or -1 with
// vyqerrno 54 (a section that does not read) or 55.
int getNextIndexedFile(struct jobIdIndexCursor* cursor, int count, const int64_t* jobIds);
