#pragma once

#include <atomic>
#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "batch/WKJobEventGenerator.h"
#include "batch/WKVYREventsFile.h"
#include "common/Mutex.h"
#include "common/ThreadEx.h"
#include "common/WKDiskSpace.h"
#include "common/WKFile.h"

class ThreadPool;
struct eventRec;
struct indexRangeList;
struct jobNewRec;

// The generator of the batch system's job events, registered as "vyr" and
// "kymos" (and "script" and "submissionForm", whose agents submit through
// the batch system too). Flows whose jobs run in the batch system register
// their job dependencies and proxy triggers here.
//
// Its follower reads the batch system's event log on a thread of its own (one
// worker of a one-thread pool) from the position it saved last, turns the
// records of the jobs some flow waits for into job events and publishes the
// events of the records that are ready together, up to kPublishRecords
// records in one call to the switchboard: one wake of its workers and one
// pass over the subscriptions for a burst of records instead of one for each
// record. Records are never held back waiting for more: whatever was read is
// published as soon as the log has nothing further. A pass reads to the end
// of the log once; while the log grows, passes start at most every 5 ms, and
// every 20 ms once it is busy with many jobs (see waitForRecords), so that
// a pass, a publish and a wake serve many records. The position is saved
// once per batch of published records: when no further record is ready and
// the batch is a second old, after kUnsavedRecords records, and when the
// follower stops. Rewriting the position file after every record cost more
// than the record itself; a crash replays at most the unsaved batch, whose
// events the job-id map and the instances take only once. Most records name a job only by its batch
// job id: the job-id map, filled from the submission records of registered jobs, gives the job
// name; it is journalled in QN_WORK_DIR "/system/jobidmap.dat.1", one line per new job, and
// rewritten whole by each snapshot.
//
// Between records the follower waits on its control channel and on a watch of
// the event-log folder, so that a new line is read at once and shutdown ends
// the wait; the poll of QN_VYR_EVENT_POLL seconds (5) stays as the fallback
// for file systems that report no change.
//
// A full disk does not stop it: the map lines, the position and the
// kill-requeue list that cannot be written wait in memory and are tried
// again (see WKRepeatedFailure), and the position is saved only once the
// events of its records and the map lines are written, so that a restart
// meanwhile reads those records again. A failure to read the log stops the
// daemon with exit status 7; any other unexpected failure with 6.
class WKVYRJobEventGenerator final : public WKJobEventGenerator {
  public:
    // Throws WKCommonException 3 when QN_WORK_DIR is not configured, and 1
    // when the control channel cannot be set up.
    WKVYRJobEventGenerator();
    ~WKVYRJobEventGenerator() override;

    std::string getClassName() const override { return "WKVYRJobEventGenerator"; }
    std::string getName() const override { return "WKVYRJobEventGenerator"; }

    // Restores the position, the job-id map, the kill-requeue list and the
    // latched proxies, then reads the log to its end on the calling thread.
    void recover() override;
    // Starts the follower thread.
    void startup() override;
    // Stops the follower thread and returns once it has finished.
    void cleanup() override;
    // The follower body.
    void start();

    // The snapshot of the job-id map: the whole map into the update file
    // (prepare), moved over the map file with the old map form deleted
    // (commit), or the update file deleted (abort).
    void doPrepare() override;
    void doCommit() override;
    void doAbort() override;

    // The job-id map. addJob appends the line "<id> <name>" to the map file
    // (false when it cannot yet: the line waits for room, see
    // journalWritten); removeJob(id, name) drops a stale entry of the
    // id that holds another name; removeJob(name) drops the lowest id that
    // holds the name (the last registration of the job went); getJobName
    // gives the name of an id, empty when unknown.
    bool addJob(int jobId, const std::string& jobName);
    bool removeJob(int jobId, const std::string& jobName);
    bool removeJob(const std::string& jobName) override;
    std::string getJobName(int jobId);
    void loadJobIdMap();
    void loadKillRequeueJobList();
    // False when the list could not be written (the caller logs it).
    [[nodiscard]] bool persistKillRequeueJobList();
    // Whether every line of the job-id map is journalled: lines that waited
    // for room are written first when their pause is over.
    [[nodiscard]] bool journalWritten();
    // Reads every latch file ("<n>.dat", n a positive number) of the proxy
    // storage folder into the proxy list, in ProxyId order, and continues the
    // ProxyIds above the highest n. Other names, temporary files among them,
    // are passed over.
    void loadLatchEvent();

    // The job events of one record, appended to the list; true when the
    // kill-requeue list changed.
    bool eventRecToJobEvents(eventRec* record, std::list<Ref<WKEvent>>& events);
    void processExitStatus(const std::string& jobName, const eventRec& record, int exitCode,
                           std::list<Ref<WKEvent>>& events);
    std::list<std::string>::iterator findKillRequeueJob(const std::string& jobName);

    // For tests and the snapshot of the map: a copy of the map.
    std::map<int, std::string> jobIdMap();
    const std::list<std::string>& killRequeueJobs() const { return m_killRequeueJobList; }
    WKVYREventsFile& eventsFile() { return m_eventsFile; }
    bool jobStatDone() const { return m_jobStatDone; }
    bool isFinished() const { return m_finished.load(); }
    // Seconds between polls when nothing changes in the event-log folder.
    int getPollInterval() const { return m_pollInterval; }

  private:
    class FolderWatch;

    // Offers an event to the list: filters, source, proxy copies.
    void offer(const Ref<WKEvent>& event, const std::string& jobName,
               std::list<Ref<WKEvent>>& events);
    // Whether a JOB_NEW record of a registered name is that job's own
    // submission: made by the job's account (or the daemon's own, when the
    // daemon is not root and submits every job as itself), and not a second
    // batch job while the job already holds one. Any account can name its
    // batch job as it likes; the record of another's is logged and dropped.
    bool isJobsOwnNew(const jobNewRec& record, const std::string& jobName);
    // The array elements a record stands for: its one index, or the indexes
    // of its ranges that the job's own index range holds as well.
    std::vector<int> recordElements(const std::string& jobName, int idx,
                                    const indexRangeList& ranges);
    // The pass's wait for more records: the control channel, the folder
    // watch and the poll interval; false when the follower stops.
    void waitForRecords(FolderWatch& watch);
    // The map from its two files; false when the event log must be read
    // again from its oldest file to rebuild it.
    bool readJobIdMap();
    // Writes the map lines that wait; false when they still wait. Under
    // m_jobMutex.
    bool writeJournal();
    // A pause of the reader during a rollover; false when the follower stops.
    bool pause(int seconds);

    // The records published since the position was saved last.
    struct UnsavedBatch {
        int records = 0;
        int endedJobs = 0;
        bool killRequeueListChanged = false;
        std::chrono::steady_clock::time_point since;
    };
    static constexpr int kUnsavedRecords = 512;
    static constexpr std::chrono::milliseconds kUnsavedAge{1000};
    // Counts a published record's events into the batch.
    void addToBatch(const std::list<Ref<WKEvent>>& events, bool listChanged);
    // The records read but not yet published: each one's events and whether
    // it changed the kill-requeue list.
    struct ReadRecord {
        std::list<Ref<WKEvent>> events;
        bool listChanged = false;
    };
    static constexpr size_t kPublishRecords = 64;
    static constexpr std::chrono::milliseconds kReadPause{5};
    // Two passes in a row that read kBusyRecords records or more find the
    // log busy: the next pass starts kBusyPause after the last wake instead.
    static constexpr int kBusyRecords = 3;
    static constexpr std::chrono::milliseconds kBusyPause{20};
    // The records read by the pass in progress (the last one while the
    // follower waits), and by the pass before.
    int m_passRecords = 0;
    int m_previousPassRecords = 0;
    // When the watch last woke the follower.
    std::chrono::steady_clock::time_point m_lastWake;
    // The job events of the record just read.
    ReadRecord convertRecord(eventRec* record);
    // Publishes the records read so far in one call, then counts them into
    // the batch (saving it when due). False when they were not kept: the
    // position is then held before them.
    bool publishRead(std::vector<ReadRecord>& pending);
    // Saves the position (then the kill-requeue list when the batch changed
    // it) after the batch's events were published; a failure is logged and
    // the batch stays to be saved again.
    void saveBatch();
    bool batchIsDue() const;

    ThreadEx m_control;
    std::unique_ptr<ThreadPool> m_threadPool;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_stopAtEnd{false};
    std::atomic<bool> m_running{false};
    // Set once a record could not be kept (its events, or its job's map
    // line): the follower reads no more in this run, so that the saved
    // position stays before that record.
    std::atomic<bool> m_positionHeld{false};
    WKVYREventsFile m_eventsFile;
    // The batch job ids of the registered jobs and, the other way, the ids
    // that hold each name, so that the last registration of a job finds its
    // id without a look at every job's (under m_jobMutex). Changed only
    // through mapJob and unmapJob.
    std::map<int, std::string> m_jobIdMap;
    std::unordered_map<std::string, std::set<int>> m_jobIdsOfName;
    // The id now holds the name; false when it held one already and
    // replace is false (it keeps it then).
    bool mapJob(int jobId, const std::string& jobName, bool replace);
    void unmapJob(std::map<int, std::string>::iterator entry);
    bool m_jobStatDone = true;
    std::string m_jobIdMapFile;
    // The map's journal, open for append between jobs (under m_jobMutex),
    // and its end while it is open.
    WKFile m_jobIdMapAppend;
    long m_jobIdMapEnd = 0;
    std::string m_jobIdMapUpdateFile;
    // The map lines not yet in the journal, oldest first (under m_jobMutex).
    std::vector<std::string> m_unjournalled;
    WKRepeatedFailure m_journalFailure;
    // The failures to save the position (with what must be written first).
    WKRepeatedFailure m_saveFailure;
    std::list<std::string> m_killRequeueJobList;
    std::string m_killRequeueFile;
    Mutex m_jobMutex{LockRank::kGeneratorProxies};
    std::string m_oldJobIdMapFile;
    int m_pollInterval = 5;
    UnsavedBatch m_unsaved;
    // WK_FAULT_KILL_BEFORE_POSITION_SAVE: the follower kills the daemon
    // before it saves the position of the batch that published this many
    // job ends in all (0: never). Crash tests use it to die where a crash
    // replays the most.
    int m_faultEndsBeforeSave = 0;
    int m_endsPublished = 0;
};
