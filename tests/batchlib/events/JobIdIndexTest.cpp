// The job-id index of the rolled event-log files: its sections, its update
// after a log switch, its id lines, and the search for the files of jobs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/events/jobIdIndex.h"
#include "support/TempDir.h"

namespace {

std::string requeue(int jobId) {
    return "\"JOB_REQUEUE\" \"10.1\" 1700000400 " + std::to_string(jobId) + " 0 1\n";
}

void write(const std::string& path, const std::string& text) {
    FILE* out = fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr) << path;
    fputs(text.c_str(), out);
    fclose(out);
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// The section headers of an index, in file order.
std::vector<std::string> sections(const std::string& index) {
    std::vector<std::string> headers;
    for (const std::string& line : linesOf(index)) {
        if (line.rfind("#", 0) == 0 && line.rfind("#VYR", 0) != 0) {
            headers.push_back(line);
        }
    }
    return headers;
}

}  // namespace

TEST(JobIdIndex, RolledFilesGiveSectionsOldestFirstAndASwitchAddsOne) {
    TempDir dir;
    const std::string base = dir.file("vyq.events");
    write(base + ".3", "#100\n" + requeue(31));
    // Jobs 7 and 12, one of them twice; a resize and a host record add none.
    write(base + ".2", "#200\n" + requeue(7) + requeue(12) + requeue(12) +
                           "\"JOB_RESIZE_CANCEL\" \"10.1\" 1 99 0 1 \"a\" 1\n"
                           "\"HOST_CTRL\" \"10.1\" 1 1 \"h\" 98 \"a\" \"\"\n");
    write(base + ".1", "#300\n");
    const std::string index = dir.file("vyq.events.index");
    ASSERT_EQ(updateJobIdIndexFile(index.c_str(), base.c_str(), 3), 0) << vyqerrno;
    std::string text = readFile(index);
    EXPECT_EQ(text.find('\n'), 79u);
    EXPECT_EQ(text.rfind("#VYR_JOBID_INDEX_FILE 10.1 3 ", 0), 0u) << text;
    EXPECT_EQ(sections(text),
              (std::vector<std::string>{"#100 1 31 31", "#200 2 7 12", "#300 0 0 0"}));
    EXPECT_NE(text.find("#200 2 7 12\n12 7\n"), std::string::npos) << text;

    // A log switch: the files move up one, a new file 1 comes.
    for (int n = 3; n >= 1; --n) {
        ASSERT_EQ(rename((base + "." + std::to_string(n)).c_str(),
                         (base + "." + std::to_string(n + 1)).c_str()),
                  0);
    }
    write(base + ".1", "#400\n" + requeue(41));
    ASSERT_EQ(updateJobIdIndexFile(index.c_str(), base.c_str(), 4), 0) << vyqerrno;
    std::string appended = readFile(index);
    EXPECT_EQ(appended.substr(80, text.size() - 80), text.substr(80));
    EXPECT_EQ(appended.rfind("#VYR_JOBID_INDEX_FILE 10.1 4 ", 0), 0u);
    EXPECT_EQ(sections(appended).back(), "#400 1 41 41");

    // The sections there stay as they were. Without a switch since the last
    // update the index is built anew.
    ASSERT_EQ(updateJobIdIndexFile(index.c_str(), base.c_str(), 4), 0) << vyqerrno;
    EXPECT_EQ(sections(readFile(index)), (std::vector<std::string>{"#100 1 31 31", "#200 2 7 12",
                                                                   "#300 0 0 0", "#400 1 41 41"}));
}

TEST(JobIdIndex, IdsStandTenToALine) {
    TempDir dir;
    const std::string base = dir.file("vyq.events");
    std::string records = "#100\n";
    for (int id = 1; id <= 25; ++id) {
        records += requeue(id);
    }
    write(base + ".1", records);
    const std::string index = dir.file("index");
    ASSERT_EQ(updateJobIdIndexFile(index.c_str(), base.c_str(), 1), 0) << vyqerrno;
    std::vector<std::string> lines = linesOf(readFile(index));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "#100 25 1 25");
    EXPECT_EQ(lines[2], "25 24 23 22 21 20 19 18 17 16");
    EXPECT_EQ(lines[3], "15 14 13 12 11 10 9 8 7 6");
    EXPECT_EQ(lines[4], "5 4 3 2 1");
}

TEST(JobIdIndex, AFileThatIsNoIndexIsRemoved) {
    TempDir dir;
    const std::string index = dir.file("index");
    write(index, "#SOMETHING_ELSE 10.1 3 0\n");
    EXPECT_EQ(updateJobIdIndexFile(index.c_str(), dir.file("vyq.events").c_str(), 1), -1);
    EXPECT_EQ(vyqerrno, 149);
    EXPECT_NE(access(index.c_str(), F_OK), 0);
}

TEST(JobIdIndex, TheSearchNamesTheRolledFilesOfTheWantedJobs) {
    TempDir dir;
    const std::string base = dir.file("vyq.events");
    write(base + ".3", "#100\n" + requeue(31));
    write(base + ".2", "#200\n" + requeue(7) + requeue(12));
    write(base + ".1", "#300\n" + requeue(5));
    const std::string index = dir.file("index");
    ASSERT_EQ(updateJobIdIndexFile(index.c_str(), base.c_str(), 3), 0);

    jobIdIndexCursor cursor{};
    cursor.file = fopen(index.c_str(), "r");
    ASSERT_NE(cursor.file, nullptr);
    char first[81];
    ASSERT_NE(fgets(first, sizeof first, cursor.file), nullptr);
    // Sections are numbered against the count: the k-th names file
    // fileCount - k + 1, and the count's own section ends the search.
    cursor.fileCount = 3;
    // The job ids are the low 32 bits of the entries.
    const int64_t wanted[] = {(int64_t{3} << 32) | 12, 5};
    EXPECT_EQ(getNextIndexedFile(&cursor, 2, wanted), 2);
    EXPECT_EQ(cursor.maxJobId, 12);
    EXPECT_EQ(getNextIndexedFile(&cursor, 2, wanted), 0);
    EXPECT_EQ(cursor.file, nullptr);
    free(cursor.sectionJobIds);

    // A section whose count the file cannot hold is refused unread.
    const std::string broken = dir.file("broken");
    write(broken, std::string(79, ' ') + "\n#100 2000000000 1 5\n1 5\n");
    jobIdIndexCursor bad{};
    bad.file = fopen(broken.c_str(), "r");
    ASSERT_NE(fgets(first, sizeof first, bad.file), nullptr);
    bad.fileCount = 3;
    EXPECT_EQ(getNextIndexedFile(&bad, 2, wanted), -1);
    EXPECT_EQ(vyqerrno, 54);
    fclose(bad.file);
    free(bad.sectionJobIds);
}
