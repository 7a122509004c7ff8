#pragma once

#include <sys/types.h>

// What the tests that run flows of root's through the real daemon share: the
// flow document, the requests as root, and what they read back.

#include <map>
#include <string>
#include <vector>

#include "support/DaemonRunner.h"

class TempDir;

namespace daemonflows {

// The options of a daemon root administers, in demo mode, logging at debug
// level, whose flows work in /tmp (which every run has); conf wins over them.
DaemonRunner::Options rootDemoOptions(const std::map<std::string, std::string>& conf = {});

// One job of a flow: its definition's name, execution type and attributes
// (child elements with a Value), or its definition's inner text as written.
struct FlowJob {
    std::string name;
    std::string executionType;
    std::map<std::string, std::string> attributes;
    std::string innerXml;
};

// The schedule request of root's flow "root:<name>" whose jobs, run as root,
// run side by side.
std::string rootFlowDocument(const std::string& name, const std::vector<FlowJob>& jobs);

// Starts the daemon, again on the same folders after a stop, and waits until
// it accepts requests; what the run before logged is appended to earlierLogs
// first, so a failure can show every run.
bool startKeepingLogs(DaemonRunner& daemon, std::string& earlierLogs);

// The body of the daemon's answer to the request, sent as root.
std::string callAsRoot(const DaemonRunner& daemon, const std::string& service,
                       const std::string& request, const std::string& inner);

// The answer to root's WK_SubmitFlow of the document, ready at once.
std::string submitAsRoot(const DaemonRunner& daemon, const std::string& document);

// Publishes and triggers root's flow: the instance id, or -1 with a failure
// added when the daemon refused either.
long publishAndTrigger(const DaemonRunner& daemon, const std::string& name,
                       const std::string& document);

// Starts the daemon (again) on its folders, the log of the run before kept
// beside it as "stderr.log.<n>" (runs counts those kept); whether it came to
// accept client requests.
bool startKeepingLogs(DaemonRunner& daemon, int& runs);
// The logs of every run, those kept first, each after a "---- run" line.
std::string logsOfEveryRun(const DaemonRunner& daemon, int runs);

// A folder "bin" in files of the batch commands (for VYR_BINDIR) in which
// each command named runs the given shell lines before it does its work.
std::string commandsWith(const TempDir& files, const std::map<std::string, std::string>& before);

// How many of the lines are the line.
size_t countLines(const std::vector<std::string>& lines, const std::string& line);
// A batch job definition run as root, and the activity of a flow's job item
// with the events it waits for.
std::string rootVyrJob(const std::string& name, const std::string& command);
std::string jobActivity(const std::string& flow, const std::string& item,
                        const std::string& events = "");

// What tells one file written in a place from the next: a file left as it
// is keeps all three.
struct FileMark {
    ino_t inode = 0;
    long seconds = 0;
    long nanoseconds = 0;
    bool operator==(const FileMark& other) const {
        return inode == other.inode && seconds == other.seconds && nanoseconds == other.nanoseconds;
    }
};
// The file's mark; all 0 when there is none.
FileMark markOf(const std::string& path);
// Where the daemon keeps the file of an active instance.
std::string activeInstanceFile(const DaemonRunner& daemon, long id);

// The ids of the flow's instances, active and finished, as the daemon lists
// them.
std::vector<long> instancesOf(const DaemonRunner& daemon, const std::string& flow);

// The instance's information as the daemon answers it.
std::string instanceInfo(const DaemonRunner& daemon, long id);

// Waits (generously) until the instance is in the state: its last answer.
std::string waitForInstanceState(const DaemonRunner& daemon, long id, const std::string& state);

// Whether the instance's file has moved among the finished ones: asked of the
// file system, so that waiting costs the daemon nothing.
bool instanceFinished(const DaemonRunner& daemon, long id);
// Whether the files of all the instances have.
bool allFinished(const DaemonRunner& daemon, const std::vector<long>& ids);

// A field of a job in an instance's information (empty when the job has no
// such field), or "<missing>" without the job. Its batch id comes before its
// name: batchJobId.
std::string jobField(const std::string& info, const std::string& job, const std::string& field);
// The batch system's id of a job in an instance's information, or "<missing>".
std::string batchJobId(const std::string& info, const std::string& job);

// The epoch seconds of a job's time field ("startTime", "finishTime") in an
// instance's information; -1 when the job has no such field.
long jobTime(const std::string& info, const std::string& job, const std::string& field);

// Every history record the daemon has written, with its quotes restored.
std::string historyText(const DaemonRunner& daemon);

// One history record of the daemon's, read as the history reads its lines.
struct HistoryEntry {
    long time = 0;
    std::string action;
    std::string data;
};
// The records of the key (a job's or an instance's full name), in the order
// they were written.
std::vector<HistoryEntry> historyOf(const DaemonRunner& daemon, const std::string& key);
// Every record, by its key, each key's in the order they were written.
std::map<std::string, std::vector<HistoryEntry>> historyByKey(const DaemonRunner& daemon);

// The "State=..." of each "Finished flow" record of the instance (its full
// name), in the order they were written: one for each end.
std::vector<std::string> flowEnds(const DaemonRunner& daemon, const std::string& key);

// What a job's records tell of its run on one batch job: how many "Started
// job", "Execute job" and "Finished job" records name that batch job, the
// start and finish times and the "State=...|Status=..." of its end (0 and
// empty without one), and the latest time any of them was written at.
struct RunRecords {
    int started = 0;
    int executed = 0;
    int finished = 0;
    long startTime = 0;
    long finishTime = 0;
    std::string end;
    long lastWritten = 0;
};
RunRecords runRecords(const std::vector<HistoryEntry>& records, const std::string& jobId);
// The batch job ids of the job's "Started job" records, in their order.
std::vector<std::string> startedRuns(const std::vector<HistoryEntry>& records);

}  // namespace daemonflows
