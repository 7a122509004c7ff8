// A submission's mark holds the history records of its steps, which a
// restart writes where the history lacks them: only a mark that holds them
// all says so; a mark of an older daemon, or one cut short, holds none. It
// names the run of the job it was written for; an older daemon's reads as
// the first run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "BatchTestSupport.h"
#include "batch/WKVYRSubmissionMarks.h"

namespace {

const char* const kName = "7:u:f:job";

std::string markFile() {
    return WKVYRSubmissionMarks::folder() + "/" + WKVYRSubmissionMarks::fileName(kName);
}

}  // namespace

TEST(SubmissionMarks, TheRecordsOfAMarkAreReadBackOnlyWhenItHoldsThemAll) {
    const std::vector<std::string> records = {
        "\"JOB\" \"u\" \"1\" \"7:u:f:job\" \"Variable substitution\" \"Replaced a\\\\b with\nc\" ",
        "\"JOB\" \"u\" \"2\" \"7:u:f:job\" \"Start job\" \"Execute command=vqsub x\" "};
    const std::string header = "process 1.1\nsince 5\nbatch 7:u:f:job\nname 7:u:f:job\n";
    struct Case {
        const char* name;
        // The mark's text; empty: written with the records.
        std::string text;
        bool held;
    };
    const std::vector<Case> cases = {
        {"written with its records", "", true},
        {"of an older daemon", header + "command x\nworkdir /w\n", false},
        {"cut short", header + "records 2\nrecord a\n", false},
        {"counted wrong", header + "records 1\nrecord a\nrecord b\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        batchtest::WorkDir work;
        if (c.text.empty()) {
            ASSERT_TRUE(WKVYRSubmissionMarks::write(kName, kName, "vqsub x", "/w", records, 4));
        } else {
            writeFile(markFile(), c.text);
        }
        WKVYRSubmissionMarks::Mark mark;
        ASSERT_TRUE(WKVYRSubmissionMarks::read(kName, mark));
        EXPECT_EQ(mark.heldRecords, c.held);
        EXPECT_EQ(mark.run, c.text.empty() ? 4 : 0);
        EXPECT_EQ(mark.records, c.held ? records : std::vector<std::string>());
        // Once the job's New is in, the record of the submission holds them.
        WKVYRSubmissionMarks::settle(kName);
        std::vector<std::string> submitted;
        EXPECT_EQ(WKVYRSubmissionMarks::submittedRecords(kName, submitted), c.held);
        EXPECT_EQ(submitted, c.held ? records : std::vector<std::string>());
        WKVYRSubmissionMarks::forgetRun(kName);
        EXPECT_FALSE(WKVYRSubmissionMarks::submittedRecords(kName, submitted));
    }
}

namespace {

// A process as the marks name it: its id and its start time (the 22nd field
// of its stat line, counted after the command's closing parenthesis).
std::string stampOf(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    return std::to_string(pid) + "." + field;
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// The process that runs a marked submission's command is a line of the mark,
// not a file made and removed beside it for every job; an older daemon's
// note beside its mark still tells a restart that the command runs.
TEST(SubmissionMarks, TheSubmittersLineTellsWhetherItsCommandStillRuns) {
    const long long startedFrom = WKVYRSubmissionMarks::startTicks();
    const pid_t submitter = fork();
    ASSERT_GE(submitter, 0);
    if (submitter == 0) {
        execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        _exit(127);
    }
    const std::string file = WKVYRSubmissionMarks::fileName(kName);
    struct Case {
        const char* name;
        bool olderNote;
        // The clock before the submitter started is given: the line is the
        // same as read from its stat line.
        bool timed;
    };
    for (const Case c : {Case{"a line of the mark", false, false},
                         Case{"a line of the mark, the start timed", false, true},
                         Case{"an older daemon's note", true, false}}) {
        SCOPED_TRACE(c.name);
        batchtest::WorkDir work;
        ASSERT_TRUE(WKVYRSubmissionMarks::write(kName, kName, "vqsub x", "/w"));
        EXPECT_FALSE(WKVYRSubmissionMarks::submitterRuns(kName));
        if (c.olderNote) {
            writeFile(markFile() + "%submitter", stampOf(submitter) + "\n");
        } else {
            WKVYRSubmissionMarks::noteSubmitter(kName, submitter, c.timed ? startedFrom : -1);
            EXPECT_EQ(filesIn(WKVYRSubmissionMarks::folder()), std::vector<std::string>{file});
            const std::string text = readFile(markFile());
            EXPECT_NE(text.find("\nsubmitter " + stampOf(submitter) + "\n"), std::string::npos)
                << text;
        }
        EXPECT_TRUE(WKVYRSubmissionMarks::submitterRuns(kName));
        WKVYRSubmissionMarks::Mark mark;
        ASSERT_TRUE(WKVYRSubmissionMarks::read(kName, mark));
        EXPECT_EQ(mark.batchName, kName);
        WKVYRSubmissionMarks::settle(kName);
        EXPECT_FALSE(WKVYRSubmissionMarks::submitterRuns(kName));
    }
    kill(submitter, SIGKILL);
    waitpid(submitter, nullptr, 0);
    // A process that has ended runs no command, whatever its line says.
    batchtest::WorkDir work;
    ASSERT_TRUE(WKVYRSubmissionMarks::write(kName, kName, "vqsub x", "/w"));
    WKVYRSubmissionMarks::noteSubmitter(kName, submitter);
    EXPECT_FALSE(WKVYRSubmissionMarks::submitterRuns(kName));
}

// The folder is made at the first mark, and again when it went meanwhile.
TEST(SubmissionMarks, AMarkIsWrittenAfterItsFolderWasRemoved) {
    batchtest::WorkDir work;
    ASSERT_TRUE(WKVYRSubmissionMarks::write(kName, kName, "vqsub x", "/w"));
    std::filesystem::remove_all(work.file("system"));
    ASSERT_TRUE(WKVYRSubmissionMarks::write(kName, kName, "vqsub y", "/w"));
    std::string command;
    std::string workDir;
    ASSERT_TRUE(WKVYRSubmissionMarks::submittedFields(kName, command, workDir));
    EXPECT_EQ(command, "vqsub y");
}

namespace {

ino_t inodeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

}  // namespace

// A mark's file whose use is over (its run forgotten, or the mark removed as
// the batch system refused the job) waits beside the marks for the next one,
// which reads as written, nothing of the longer mark the file held before;
// the marks' folder holds only marks. A spare gone under the daemon, with
// its folder, costs nothing but a file made anew.
TEST(SubmissionMarks, AMarksFileIsWrittenAgainForTheNextMark) {
    batchtest::WorkDir work;
    const std::string marks = WKVYRSubmissionMarks::folder();
    const std::string spares = marks + ".spare";
    const std::vector<std::string> many(40,
                                        "\"JOB\" \"u\" \"1\" \"7:u:f:job\" \"Start job\" \"x\" ");
    ASSERT_TRUE(WKVYRSubmissionMarks::write(kName, kName, "vqsub long", "/w/long", many, 2));
    const ino_t first = inodeOf(markFile());
    WKVYRSubmissionMarks::settle(kName);
    WKVYRSubmissionMarks::forgetRun(kName);
    EXPECT_EQ(filesIn(marks), std::vector<std::string>());
    ASSERT_EQ(filesIn(spares).size(), 1u);

    const std::string other = "8:u:f:short";
    const std::vector<std::string> one = {
        "\"JOB\" \"u\" \"2\" \"8:u:f:short\" \"Start job\" \"y\" "};
    ASSERT_TRUE(WKVYRSubmissionMarks::write(other, other, "vqsub y", "/w", one, 1));
    const std::string path = marks + "/" + WKVYRSubmissionMarks::fileName(other);
    EXPECT_EQ(inodeOf(path), first);
    EXPECT_EQ(filesIn(spares), std::vector<std::string>());
    const std::string text = readFile(path);
    EXPECT_EQ(text.find("7:u:f:job"), std::string::npos) << text;
    WKVYRSubmissionMarks::Mark mark;
    ASSERT_TRUE(WKVYRSubmissionMarks::read(other, mark));
    EXPECT_EQ(mark.batchName, other);
    EXPECT_EQ(mark.run, 1);
    EXPECT_TRUE(mark.heldRecords);
    EXPECT_EQ(mark.records, one);
    std::string command;
    std::string workDir;
    ASSERT_TRUE(WKVYRSubmissionMarks::submittedFields(other, command, workDir));
    EXPECT_EQ(command, "vqsub y");
    EXPECT_EQ(workDir, "/w");

    // Refused by the batch system: the mark goes, its file waits again.
    WKVYRSubmissionMarks::remove(other);
    EXPECT_FALSE(WKVYRSubmissionMarks::read(other, mark));
    EXPECT_EQ(filesIn(marks), std::vector<std::string>());
    EXPECT_EQ(filesIn(spares).size(), 1u);

    std::filesystem::remove_all(work.file("system"));
    ASSERT_TRUE(WKVYRSubmissionMarks::write(kName, kName, "vqsub z", "/w"));
    ASSERT_TRUE(WKVYRSubmissionMarks::submittedFields(kName, command, workDir));
    EXPECT_EQ(command, "vqsub z");
    WKVYRSubmissionMarks::remove(kName);
    EXPECT_EQ(filesIn(marks), std::vector<std::string>());
    EXPECT_EQ(filesIn(spares).size(), 1u);
}
