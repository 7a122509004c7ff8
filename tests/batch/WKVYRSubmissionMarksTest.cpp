// A submission's mark holds the history records of its steps, which a
// restart writes where the history lacks them: only a mark that holds them
// all says so; a mark of an older daemon, or one cut short, holds none. It
// names the run of the job it was written for; an older daemon's reads as
// the first run. The marks are slots of one file, each written and forced
// alone; a start reads what a crash left of them as no mark or as the mark
// the slot held before, never as another job's, and takes in the marks an
// earlier release left as files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BatchTestSupport.h"
#include "batch/WKSubmissionSlotFile.h"
#include "batch/WKVYRSubmissionMarks.h"

namespace {

namespace fs = std::filesystem;
using Kind = WKSubmissionSlotFile::Kind;
constexpr size_t kSlot = WKSubmissionSlotFile::kSlotSize;

const char* const kName = "7:u:f:job";

std::string slotFile(const batchtest::WorkDir& work) {
    return WKVYRSubmissionMarks::slotFileOf(work.path());
}

// A file of an earlier release's marks' folder, written before the first
// use of the marks in the work directory (the start that takes it in).
void writeOlderFile(const batchtest::WorkDir& work, const std::string& file,
                    const std::string& text) {
    fs::create_directories(work.file("system/submitting"));
    writeFile(work.file("system/submitting/" + file), text);
}

// The entries of a slot file as a start reads them: "name kind" each.
std::set<std::string> entriesOf(const std::string& path) {
    std::set<std::string> entries;
    for (const WKSubmissionSlotFile::Entry& entry : WKSubmissionSlotFile::readAll(path)) {
        entries.insert(entry.name + (entry.kind == Kind::kMark ? " mark" : " record"));
    }
    return entries;
}

// A start on the slot file as given: a work directory of its own, whose
// first use of the marks reads it.
void startOn(const batchtest::WorkDir& fresh, const std::string& image) {
    fs::create_directories(fresh.file("system"));
    writeFile(slotFile(fresh), image);
}

// History lines enough to fill the given number of bytes.
std::vector<std::string> recordsOf(const std::string& name, size_t bytes) {
    std::vector<std::string> records;
    for (size_t size = 0; size < bytes;) {
        records.push_back("\"JOB\" \"u\" \"" + std::to_string(records.size()) + "\" \"" + name +
                          "\" \"Start job\" \"Execute command=vqsub x\" ");
        size += records.back().size() + 8;
    }
    return records;
}

}  // namespace

TEST(SubmissionMarks, TheRecordsOfAMarkAreReadBackOnlyWhenItHoldsThemAll) {
    const std::vector<std::string> records = {
        "\"JOB\" \"u\" \"1\" \"7:u:f:job\" \"Variable substitution\" \"Replaced a\\\\b with\nc\" ",
        "\"JOB\" \"u\" \"2\" \"7:u:f:job\" \"Start job\" \"Execute command=vqsub x\" "};
    const std::string header = "process 1.1\nsince 5\nbatch 7:u:f:job\nname 7:u:f:job\n";
    struct Case {
        const char* name;
        // The text of an earlier release's mark file; empty: written by this
        // one with the records.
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
            writeOlderFile(work, kName, c.text);
        }
        WKVYRSubmissionMarks::Mark mark;
        ASSERT_TRUE(WKVYRSubmissionMarks::read(kName, mark));
        EXPECT_EQ(mark.heldRecords, c.held);
        EXPECT_EQ(mark.run, c.text.empty() ? 4 : 0);
        EXPECT_EQ(mark.records, c.held ? records : std::vector<std::string>());
        // An earlier release's file is taken in, and goes with its folder.
        EXPECT_FALSE(fs::exists(work.file("system/submitting")));
        // Once the job's New is in, the record of the submission holds them.
        WKVYRSubmissionMarks::settle(kName);
        std::vector<std::string> submitted;
        EXPECT_EQ(WKVYRSubmissionMarks::submittedRecords(kName, submitted), c.held);
        EXPECT_EQ(submitted, c.held ? records : std::vector<std::string>());
        WKVYRSubmissionMarks::forgetRun(kName);
        EXPECT_FALSE(WKVYRSubmissionMarks::submittedRecords(kName, submitted));
        EXPECT_EQ(entriesOf(slotFile(work)), std::set<std::string>());
    }
}

namespace {

// What an earlier release left in its marks' folder: a mark with the note of
// its submitter beside it, the record of the same job's run before, a mark it
// was writing, an entry that cannot be read, and its spare files.
void writeOlderFolder(const batchtest::WorkDir& work) {
    const std::string older = "process 1.1\nsince 5\nbatch 7:u:f:job\nname 7:u:f:job\n";
    writeOlderFile(work, kName, older + "command vqsub 2\nworkdir /w\nrun 2\n");
    writeOlderFile(work, std::string(kName) + "%submitter", "1.1\n");
    writeOlderFile(work, std::string(kName) + "%submitted",
                   older + "command vqsub 1\nworkdir /w\nrun 1\n");
    writeOlderFile(work, "8:u:f:new%new", "process 1.1\nsince 5\nbatch 8:u:f:new\n");
    fs::create_directories(work.file("system/submitting/9:u:f:unreadable"));
    fs::create_directories(work.file("system/submitting.spare"));
    writeFile(work.file("system/submitting.spare/3"), older);
}

}  // namespace

// What an earlier release left is taken into the slot file at the first use
// after a start, and its files go; an entry that cannot be read stays as it
// is. A start after a crash in the middle, the slot file holding what the
// files hold, reads each of them once as well.
TEST(SubmissionMarks, AnEarlierReleasesMarksAreTakenInAtTheStart) {
    std::string slots;
    for (const bool again : {false, true}) {
        SCOPED_TRACE(again ? "the files beside the slots that hold them" : "the files alone");
        batchtest::WorkDir work;
        writeOlderFolder(work);
        if (again) {
            writeFile(slotFile(work), slots);
        }
        WKVYRSubmissionMarks::Mark mark;
        ASSERT_TRUE(WKVYRSubmissionMarks::read(kName, mark));
        EXPECT_TRUE(mark.leftOver);
        EXPECT_EQ(mark.run, 2);
        std::string command;
        std::string workDir;
        ASSERT_TRUE(WKVYRSubmissionMarks::submittedFields(kName, command, workDir));
        EXPECT_EQ(command, "vqsub 2");
        const auto entries = WKSubmissionSlotFile::readAll(slotFile(work));
        ASSERT_EQ(entries.size(), 2u);
        for (const auto& entry : entries) {
            EXPECT_EQ(entry.name, kName);
            if (entry.kind == Kind::kMark) {
                EXPECT_NE(entry.text.find("\nsubmitter 1.1\n"), std::string::npos) << entry.text;
            } else {
                EXPECT_NE(entry.text.find("\ncommand vqsub 1\n"), std::string::npos) << entry.text;
            }
        }
        EXPECT_EQ(entryNames(work.file("system/submitting")),
                  std::vector<std::string>{"9:u:f:unreadable"});
        EXPECT_FALSE(fs::exists(work.file("system/submitting.spare")));
        // Settled, the mark is the record, in place of the earlier run's.
        WKVYRSubmissionMarks::settle(kName);
        ASSERT_TRUE(WKVYRSubmissionMarks::submittedFields(kName, command, workDir));
        EXPECT_EQ(command, "vqsub 2");
        EXPECT_EQ(entriesOf(slotFile(work)), std::set<std::string>{std::string(kName) + " record"});
        if (!again) {
            // The slot file as the take-in left it, before the settling.
            batchtest::WorkDir first;
            writeOlderFolder(first);
            ASSERT_TRUE(WKVYRSubmissionMarks::read(kName, mark));
            slots = readFile(slotFile(first));
        }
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

}  // namespace

// The process that runs a marked submission's command is noted with the
// mark, not in a file made and removed beside it for every job; an earlier
// release's line of its mark, and a still older daemon's note beside it,
// still tell a restart that the command runs.
TEST(SubmissionMarks, TheSubmittersNoteTellsWhetherItsCommandStillRuns) {
    const long long startedFrom = WKVYRSubmissionMarks::startTicks();
    const pid_t submitter = fork();
    ASSERT_GE(submitter, 0);
    if (submitter == 0) {
        execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        _exit(127);
    }
    const std::string older = "process 1.1\nsince 5\nbatch 7:u:f:job\nname 7:u:f:job\n";
    enum class Form { kNoted, kNotedTimed, kLineOfTheMark, kNoteBeside };
    struct Case {
        const char* name;
        Form form;
    };
    for (const Case c : {Case{"noted with the mark", Form::kNoted},
                         Case{"noted with the mark, the start timed", Form::kNotedTimed},
                         Case{"an earlier release's line of its mark", Form::kLineOfTheMark},
                         Case{"an older daemon's note beside its mark", Form::kNoteBeside}}) {
        SCOPED_TRACE(c.name);
        batchtest::WorkDir work;
        switch (c.form) {
            case Form::kNoted:
            case Form::kNotedTimed:
                ASSERT_TRUE(WKVYRSubmissionMarks::write(kName, kName, "vqsub x", "/w"));
                EXPECT_FALSE(WKVYRSubmissionMarks::submitterRuns(kName));
                WKVYRSubmissionMarks::noteSubmitter(kName, submitter,
                                                    c.form == Form::kNotedTimed ? startedFrom : -1);
                break;
            case Form::kLineOfTheMark:
                writeOlderFile(work, kName, older + "submitter " + stampOf(submitter) + "\n");
                break;
            case Form::kNoteBeside:
                writeOlderFile(work, kName, older);
                writeOlderFile(work, std::string(kName) + "%submitter", stampOf(submitter) + "\n");
                break;
        }
        EXPECT_TRUE(WKVYRSubmissionMarks::submitterRuns(kName));
        const std::vector<WKSubmissionSlotFile::Entry> entries =
            WKSubmissionSlotFile::readAll(slotFile(work));
        ASSERT_EQ(entries.size(), 1u);
        if (c.form == Form::kNoted || c.form == Form::kNotedTimed) {
            EXPECT_EQ(entries[0].submitter, stampOf(submitter));
        }
        WKVYRSubmissionMarks::Mark mark;
        ASSERT_TRUE(WKVYRSubmissionMarks::read(kName, mark));
        EXPECT_EQ(mark.batchName, kName);
        WKVYRSubmissionMarks::settle(kName);
        EXPECT_FALSE(WKVYRSubmissionMarks::submitterRuns(kName));
    }
    kill(submitter, SIGKILL);
    waitpid(submitter, nullptr, 0);
    // A process that has ended runs no command, whatever its note says.
    batchtest::WorkDir work;
    ASSERT_TRUE(WKVYRSubmissionMarks::write(kName, kName, "vqsub x", "/w"));
    WKVYRSubmissionMarks::noteSubmitter(kName, submitter);
    EXPECT_FALSE(WKVYRSubmissionMarks::submitterRuns(kName));
}

// The file is made at the first mark, and again when it went meanwhile.
TEST(SubmissionMarks, AMarkIsWrittenAfterItsFolderWasRemoved) {
    batchtest::WorkDir work;
    ASSERT_TRUE(WKVYRSubmissionMarks::write(kName, kName, "vqsub x", "/w"));
    std::filesystem::remove_all(work.file("system"));
    ASSERT_TRUE(WKVYRSubmissionMarks::write(kName, kName, "vqsub y", "/w"));
    std::string command;
    std::string workDir;
    ASSERT_TRUE(WKVYRSubmissionMarks::submittedFields(kName, command, workDir));
    EXPECT_EQ(command, "vqsub y");
    EXPECT_EQ(entriesOf(slotFile(work)), std::set<std::string>{std::string(kName) + " mark"});
}

// The slots of a mark whose use is over (its run forgotten, or the mark
// removed as the batch system refused the job) take the next mark, which
// reads as written, nothing of the longer mark the slots held before: marks
// that come and go make the file no longer.
TEST(SubmissionMarks, AMarksSlotsAreWrittenAgainForTheNextMark) {
    batchtest::WorkDir work;
    // Two slots' worth.
    const std::vector<std::string> many = recordsOf(kName, kSlot + kSlot / 2);
    ASSERT_TRUE(WKVYRSubmissionMarks::write(kName, kName, "vqsub long", "/w/long", many, 2));
    const auto size = fs::file_size(slotFile(work));
    WKVYRSubmissionMarks::settle(kName);
    EXPECT_EQ(entriesOf(slotFile(work)), std::set<std::string>{std::string(kName) + " record"});
    WKVYRSubmissionMarks::forgetRun(kName);
    EXPECT_EQ(entriesOf(slotFile(work)), std::set<std::string>());

    const std::string other = "8:u:f:short";
    const std::vector<std::string> one = {
        "\"JOB\" \"u\" \"2\" \"8:u:f:short\" \"Start job\" \"y\" "};
    ASSERT_TRUE(WKVYRSubmissionMarks::write(other, other, "vqsub y", "/w", one, 1));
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
    EXPECT_FALSE(WKVYRSubmissionMarks::read(kName, mark));
    EXPECT_EQ(entriesOf(slotFile(work)), std::set<std::string>{other + " mark"});

    // Refused by the batch system: the mark goes.
    WKVYRSubmissionMarks::remove(other);
    EXPECT_FALSE(WKVYRSubmissionMarks::read(other, mark));
    EXPECT_EQ(entriesOf(slotFile(work)), std::set<std::string>());
    for (int i = 0; i < 200; ++i) {
        const std::string name = std::to_string(i) + ":u:f:j";
        ASSERT_TRUE(
            WKVYRSubmissionMarks::write(name, name, "vqsub", "/w", i % 7 == 0 ? many : one));
        WKVYRSubmissionMarks::settle(name);
        WKVYRSubmissionMarks::forgetRun(name);
    }
    EXPECT_EQ(fs::file_size(slotFile(work)), size);
}

// A growth of the file that a crash cut short can leave its end without
// blocks: the start takes no slot from there for a mark, whose write would
// leave the blocks' allocation unforced, and the file grows over it again.
TEST(SubmissionMarks, TheSlotsOfAGrowthACrashCutShortAreMadeAgain) {
    std::string image;
    {
        batchtest::WorkDir work;
        ASSERT_TRUE(WKVYRSubmissionMarks::write(kName, kName, "vqsub x", "/w"));
        image = readFile(slotFile(work));
    }
    batchtest::WorkDir start;
    startOn(start, image);
    // The file as long again, without its blocks.
    ASSERT_EQ(truncate(slotFile(start).c_str(), static_cast<off_t>(image.size() * 2)), 0);
    WKVYRSubmissionMarks::Mark mark;
    ASSERT_TRUE(WKVYRSubmissionMarks::read(kName, mark));
    const std::vector<std::string> records = recordsOf(kName, 200);
    for (int i = 0; i < 100; ++i) {
        const std::string name = std::to_string(i) + ":u:f:j";
        ASSERT_TRUE(WKVYRSubmissionMarks::write(name, name, "vqsub", "/w", records, i));
    }
    const int fd = open(slotFile(start).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const off_t size = lseek(fd, 0, SEEK_END);
    EXPECT_EQ(lseek(fd, 0, SEEK_HOLE), size);
    close(fd);
    EXPECT_EQ(WKSubmissionSlotFile::readAll(slotFile(start)).size(), 101u);
}

namespace {

// The bytes of a file with the given sectors (512 bytes) taken from another.
std::string withSectors(std::string base, const std::string& from, const std::vector<bool>& taken) {
    for (size_t sector = 0; sector < taken.size(); ++sector) {
        if (taken[sector]) {
            base.replace(sector * 512, 512, from, sector * 512, 512);
        }
    }
    return base;
}

}  // namespace

// A mark written over the slots of an earlier one and cut short by a crash of
// the host, any of the slots' sectors reaching the disk and the others not:
// the start reads it as no mark, or as the earlier mark where that was left
// whole (its free not on the disk either), never as a mark of another job or
// one made of both.
TEST(SubmissionMarks, ATornSlotReadsAsNoMarkOrAsTheEarlierOne) {
    struct Case {
        const char* name;
        size_t bytes;
    };
    for (const Case c : {Case{"one slot", 600}, Case{"two slots", kSlot + 600}}) {
        SCOPED_TRACE(c.name);
        const std::string earlier = "7:u:f:earlier";
        const std::string later = "8:u:f:later";
        std::string before;
        std::string after;
        {
            batchtest::WorkDir work;
            ASSERT_TRUE(WKVYRSubmissionMarks::write(earlier, earlier, "vqsub e", "/e",
                                                    recordsOf(earlier, c.bytes), 1));
            before = readFile(slotFile(work));
            WKVYRSubmissionMarks::remove(earlier);
            ASSERT_TRUE(WKVYRSubmissionMarks::write(later, later, "vqsub l", "/l",
                                                    recordsOf(later, c.bytes), 2));
            after = readFile(slotFile(work));
        }
        ASSERT_EQ(before.size(), after.size());
        const size_t slots = c.bytes > kSlot ? 2 : 1;
        const size_t sectors = slots * kSlot / 512;
        // The later mark took the earlier one's slots.
        ASSERT_NE(before.substr(0, slots * kSlot), after.substr(0, slots * kSlot));
        ASSERT_EQ(before.substr(slots * kSlot), after.substr(slots * kSlot));
        std::vector<std::vector<bool>> torn;
        for (size_t n = 0; n <= sectors; ++n) {
            std::vector<bool> head(sectors, false);
            std::fill(head.begin(), head.begin() + n, true);
            std::vector<bool> tail(sectors, false);
            std::fill(tail.end() - n, tail.end(), true);
            torn.push_back(head);
            torn.push_back(tail);
        }
        std::mt19937 random(7);
        for (int n = 0; n < 40; ++n) {
            std::vector<bool> any(sectors);
            for (size_t s = 0; s < sectors; ++s) {
                any[s] = random() % 2 == 0;
            }
            torn.push_back(any);
        }
        for (const std::vector<bool>& taken : torn) {
            const std::string image = withSectors(before, after, taken);
            // Sectors the two marks share (the zeros after a slot's part)
            // change nothing.
            const bool whole = image == after;
            const bool none = image == before;
            SCOPED_TRACE(::testing::PrintToString(taken));
            batchtest::WorkDir start;
            startOn(start, image);
            WKVYRSubmissionMarks::Mark mark;
            const bool laterRead = WKVYRSubmissionMarks::read(later, mark);
            if (laterRead) {
                EXPECT_EQ(mark.batchName, later);
                EXPECT_EQ(mark.run, 2);
                EXPECT_EQ(mark.records, recordsOf(later, c.bytes));
            }
            const bool earlierRead = WKVYRSubmissionMarks::read(earlier, mark);
            if (earlierRead) {
                EXPECT_EQ(mark.batchName, earlier);
                EXPECT_EQ(mark.run, 1);
                EXPECT_EQ(mark.records, recordsOf(earlier, c.bytes));
            }
            EXPECT_EQ(laterRead, whole);
            EXPECT_EQ(earlierRead, none);
            // Nothing else reads from the slots.
            EXPECT_LE(WKSubmissionSlotFile::readAll(slotFile(start)).size(), 1u);
            // A mark written now is read back after the next start.
            ASSERT_TRUE(WKVYRSubmissionMarks::write(kName, kName, "vqsub n", "/n"));
            const std::string now = readFile(slotFile(start));
            batchtest::WorkDir next;
            startOn(next, now);
            EXPECT_TRUE(WKVYRSubmissionMarks::read(kName, mark));
            EXPECT_EQ(WKVYRSubmissionMarks::read(later, mark), laterRead);
        }
    }
}

namespace {

// The slot of a file put in place of the same slot of another.
std::string withSlot(std::string base, const std::string& from, size_t slot) {
    return base.replace(slot * kSlot, kSlot, from, slot * kSlot, kSlot);
}

}  // namespace

// What is not forced (a free, a mark's settling) a crash may undo: the start
// takes the latest entry of a name, and no mark older than the name's record
// of its submission, whose settling made that record.
TEST(SubmissionMarks, AStartTakesTheLatestOfANameWhateverFreesACrashUndid) {
    const std::string other = "9:u:f:other";
    {
        SCOPED_TRACE("a mark written again, the earlier one's free undone");
        std::string first;
        std::string second;
        {
            batchtest::WorkDir work;
            ASSERT_TRUE(WKVYRSubmissionMarks::write(kName, kName, "vqsub 1", "/w"));
            first = readFile(slotFile(work));
            ASSERT_TRUE(WKVYRSubmissionMarks::write(kName, kName, "vqsub 2", "/w"));
            second = readFile(slotFile(work));
        }
        batchtest::WorkDir start;
        startOn(start, withSlot(second, first, 0));
        std::string command;
        std::string workDir;
        ASSERT_TRUE(WKVYRSubmissionMarks::submittedFields(kName, command, workDir));
        EXPECT_EQ(command, "vqsub 2");
        EXPECT_EQ(entriesOf(slotFile(start)), std::set<std::string>{std::string(kName) + " mark"});
    }
    {
        SCOPED_TRACE("a mark removed, written again and settled, the removal undone");
        std::string removed;
        std::string settled;
        {
            batchtest::WorkDir work;
            ASSERT_TRUE(WKVYRSubmissionMarks::write(other, other, "vqsub o", "/w"));
            ASSERT_TRUE(WKVYRSubmissionMarks::write(kName, kName, "vqsub 1", "/w"));
            removed = readFile(slotFile(work));
            WKVYRSubmissionMarks::remove(kName);
            WKVYRSubmissionMarks::remove(other);
            ASSERT_TRUE(WKVYRSubmissionMarks::write(kName, kName, "vqsub 2", "/w"));
            WKVYRSubmissionMarks::settle(kName);
            settled = readFile(slotFile(work));
        }
        batchtest::WorkDir start;
        // The mark of the first write in the second slot, as it was.
        startOn(start, withSlot(settled, removed, 1));
        WKVYRSubmissionMarks::Mark mark;
        EXPECT_FALSE(WKVYRSubmissionMarks::read(kName, mark));
        std::string command;
        std::string workDir;
        ASSERT_TRUE(WKVYRSubmissionMarks::submittedFields(kName, command, workDir));
        EXPECT_EQ(command, "vqsub 2");
        EXPECT_EQ(entriesOf(slotFile(start)),
                  std::set<std::string>{std::string(kName) + " record"});
    }
    {
        SCOPED_TRACE("a later run's mark beside the record of the run before");
        std::string both;
        {
            batchtest::WorkDir work;
            ASSERT_TRUE(WKVYRSubmissionMarks::write(kName, kName, "vqsub 1", "/w", {}, 1));
            WKVYRSubmissionMarks::settle(kName);
            ASSERT_TRUE(WKVYRSubmissionMarks::write(kName, kName, "vqsub 2", "/w", {}, 2));
            both = readFile(slotFile(work));
        }
        batchtest::WorkDir start;
        startOn(start, both);
        WKVYRSubmissionMarks::Mark mark;
        ASSERT_TRUE(WKVYRSubmissionMarks::read(kName, mark));
        EXPECT_EQ(mark.run, 2);
        EXPECT_EQ(
            entriesOf(slotFile(start)),
            (std::set<std::string>{std::string(kName) + " mark", std::string(kName) + " record"}));
        // Its settling replaces the record.
        WKVYRSubmissionMarks::settle(kName);
        EXPECT_EQ(entriesOf(slotFile(start)),
                  std::set<std::string>{std::string(kName) + " record"});
    }
}

// The agent's workers mark side by side while the follower settles and the
// instances forget: each mark reads back as its own, and the file holds
// exactly the marks and records left.
TEST(SubmissionMarks, MarksWrittenSideBySideEachReadAsTheirOwn) {
    batchtest::WorkDir work;
    constexpr int kThreads = 6;
    constexpr int kEach = 30;
    std::vector<std::thread> threads;
    std::vector<std::string> failures(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kEach; ++i) {
                const std::string name = std::to_string(t * 100 + i) + ":u:f:j";
                // Every fifth takes two slots.
                const std::vector<std::string> records = recordsOf(name, i % 5 == 0 ? kSlot : 100);
                WKVYRSubmissionMarks::Mark mark;
                if (!WKVYRSubmissionMarks::write(name, name, "vqsub " + name, "/w", records, i) ||
                    !WKVYRSubmissionMarks::read(name, mark) || mark.records != records ||
                    mark.run != i) {
                    failures[t] += name + " ";
                }
                if (i % 3 != 0) {
                    WKVYRSubmissionMarks::settle(name);
                }
                if (i % 3 == 1) {
                    WKVYRSubmissionMarks::forgetRun(name);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<std::string> left;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], "");
        for (int i = 0; i < kEach; ++i) {
            const std::string name = std::to_string(t * 100 + i) + ":u:f:j";
            if (i % 3 == 0) {
                left.insert(name + " mark");
            } else if (i % 3 == 2) {
                left.insert(name + " record");
            }
        }
    }
    EXPECT_EQ(entriesOf(slotFile(work)), left);
    batchtest::WorkDir start;
    startOn(start, readFile(slotFile(work)));
    std::vector<std::string> records;
    EXPECT_TRUE(WKVYRSubmissionMarks::submittedRecords("2:u:f:j", records));
    EXPECT_EQ(records, recordsOf("2:u:f:j", 100));
}
