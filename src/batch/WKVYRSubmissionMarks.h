#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// The submissions to the batch system that may have been taken without the
// daemon having recorded them. A job's batch job id reaches the daemon only
// with the job's New, which the event-log follower reads after the submit
// command has returned; a crash in between used to leave the job Waiting, and
// the restart submitted it a second time. So a mark is written, durably,
// before the submit command runs, naming the batch job, the time and the
// daemon process that wrote it: an entry of the slot file QN_WORK_DIR
// "/system/submitting.slots" (see WKSubmissionSlotFile), which costs one
// write and one fdatasync. The follower settles it once the job's New is in
// the daemon's event log; the agent removes it when the batch system refused
// the submission. The marks an earlier release left, a file per job under
// "/system/submitting/", are taken into the slot file at the first use after
// a start, and the files removed.
//
// A mark written by another process of the daemon than this one is left over
// from a crash: before the job is submitted again, the batch system is asked
// by the job's name for a job submitted since the mark, and such a job is the
// submission of this run, whose records the follower reads as usual. The mark
// names the run of the job it was written for (the job instance's run
// counter): a left-over mark of an earlier run, one whose submission timed
// out or was killed, is not the submission of a rerun made since.
//
// A job known by another name in the batch system (an element job of a
// script) has no mark: its submission is made as before.
//
// The jobs of other batch systems are marked the same way: their New comes
// with the monitor's answer to the submission, and a mark of the job's run
// has the monitor ask the system's query.sh for the job by its name before
// the submit script runs again (see WKOtherBatchJobExecutionAgent).
class WKVYRSubmissionMarks final {
  public:
    struct Mark {
        std::string batchName;
        // When the mark was written, seconds since the epoch.
        time_t since = 0;
        // Written by another process of the daemon: an earlier run's.
        bool leftOver = false;
        // The run of the job the mark was written for; 0 for a mark written
        // before marks named it.
        int run = 0;
        // The history records of the submission (file lines), which go to
        // the history only once the mark holds them; heldRecords is false
        // for a mark written before marks held them.
        bool heldRecords = false;
        std::vector<std::string> records;
    };
    // The answers of findBatchJob.
    enum class Found { kJob, kNone, kCannotAsk };

    WKVYRSubmissionMarks() = delete;

    // Writes the mark of the job instance name and forces it to the disk.
    // False, logged, when it cannot (nothing is taken for the mark then).
    // The mark holds the submission's command and working folder as well,
    // which otherwise only the running daemon knows.
    // The records are the history lines of the submission's steps; a
    // restart that finds the mark writes those the history lacks and not
    // its own of the same steps again.
    // The run is the job instance's run counter.
    [[nodiscard]] static bool write(const std::string& name, const std::string& batchName,
                                    const std::string& command, const std::string& workDir,
                                    const std::vector<std::string>& records = {}, int run = 0);
    // The mark of the name: false when there is none, or none that reads.
    [[nodiscard]] static bool read(const std::string& name, Mark& mark);
    // The mark of the name that may be of the job's run (its run counter):
    // as read, but false, logged, for a mark an earlier run left (its
    // submission timed out, was killed or lost its answer): the batch job it
    // may have made is that run's, and this run is submitted. A mark of a
    // later run than the job knows is taken for the run's own: the job's
    // count may lag the mark's after a crash, never the other way.
    [[nodiscard]] static bool readOfRun(const std::string& name, int run, Mark& mark);
    // Removes the mark of the name, if any, with the note of its submitter.
    static void remove(const std::string& name);
    // The job's New is taken in: the mark becomes the record of the
    // submission (its slots' state), which no longer counts as a mark but
    // keeps its command and folder for the records of the run that a restart
    // derives again, until the run has ended (forgetRun).
    static void settle(const std::string& name);
    static void forgetRun(const std::string& name);
    // Forgets the run of every record of a submission whose job has ended,
    // or whose instance is gone: a run whose end was taken in while nothing
    // forgot it (a kill, an older daemon) would keep its record for good.
    // Asked once the instances have recovered.
    static void dropEnded();
    // Hands settle, submittedFields and forgetRun to the instance side, which
    // calls them for every batch back-end's jobs: each agent that marks its
    // submissions asks for them, and the first request installs them.
    static void installHooks();
    // The command and working folder stored with the name's submission, in
    // its mark or its record: false when neither holds them (a mark written
    // before they were stored, or none at all).
    [[nodiscard]] static bool submittedFields(const std::string& name, std::string& command,
                                              std::string& workDir);
    // The records held by the name's mark or by its record of the
    // submission: false when neither holds them.
    [[nodiscard]] static bool submittedRecords(const std::string& name,
                                               std::vector<std::string>& records);
    // Notes the process that runs the submit command of the marked job, with
    // its mark (not forced to the disk: a crash of the system ends the
    // process as well). An earlier release noted it as a line of its mark's
    // file, or in a file of its own beside the mark (suffix "%submitter"),
    // which the mark taken in keeps as that line.
    // startedFrom is what startTicks() said before the process was started,
    // when it was asked: a process started between two readings of the same
    // tick started at that tick, and its stat line need not be read (which
    // cost more than the rest of the note).
    static void noteSubmitter(const std::string& name, pid_t pid, long long startedFrom = -1);
    // The clock of a process's start time (the 22nd field of its stat line,
    // in clock ticks since the boot) now.
    static long long startTicks();
    // Whether the process noted for the mark, started by an earlier run of
    // the daemon, still runs: its submission may still reach the batch
    // system, so that the batch system's answer means nothing yet.
    [[nodiscard]] static bool submitterRuns(const std::string& name);
    // Asks the batch system, through the library's job information query, for
    // the jobs of every user and state named as the batch job (its name up to
    // the index list): the last one submitted at or after the time, with its
    // id, leaving out the batch jobs of the job's earlier runs (`earlier`): a
    // run by hand or a rerun submitted in the second of the run before would
    // otherwise take that run's job for its own. Queries are made one at a
    // time (the library keeps one query).
    static Found findBatchJob(const std::string& batchName, time_t since,
                              const std::vector<int>& earlier, int64_t& jobId);
    // WK_FAULT_KILL_AFTER_SUBMIT ("n", or "n running"): whether this is the
    // n-th submission of the kind the switch names, counted over every agent
    // of the process, at which crash tests end the daemon.
    [[nodiscard]] static bool faultDue(bool running);

    // The slot file of the marks of a work directory.
    static std::string slotFileOf(const std::string& workDir);
};
