#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "instance/WKManualJobBook.h"

class WKJobInstance;
class WKUser;

// The table of manual jobs that wait for a user to complete them, keyed by the
// job instance's full name ("id:flow:job"). Flow instances enter their manual
// jobs as they register their events and take them out when the jobs end; the
// table is not stored, restored instances enter theirs again. Clients list the
// waiting jobs and complete one, which becomes the job's Done or Exit event.
//
// Lock order: the table's lock ranks with the handler managers', after the
// controllers' that add and remove entries, so the flow manager is never asked
// while it is held.
class WKManualJobManager final : public WKManualJobBook {
  public:
    // The answers of ackManualJob.
    enum AckResult : int {
        kAccepted = 0,
        kNoInstance = 1,
        kNotWaiting = 2,
        kFailed = 3,
        kNotAllowed = 4,
        kSuspended = 5,
        kNotRunning = 6,
        kBadExitCode = 8,
    };
    // The answers of getManualJobs.
    enum ListResult : int { kListed = 0, kListNotAllowed = 4 };

    // Makes the manager when there is none.
    static void init();
    // Catalogue message 26001 and WKCommonException 2 before init.
    static WKManualJobManager* getManualJobManager();
    static void cleanup();

    WKManualJobManager() = default;
    WKManualJobManager(const WKManualJobManager&) = delete;
    WKManualJobManager& operator=(const WKManualJobManager&) = delete;

    // Enters the job unless the name is already there.
    void addManualJob(const std::string& name, const Ref<WKJobInstance>& job) override;
    // A name not held changes nothing.
    void removeManualJob(const std::string& name) override;
    void updateManualJob(const std::string& name, const Ref<WKJobInstance>& job) override;
    // The job entered under the name; none when absent.
    Ref<WKJobInstance> getManualJob(const std::string& name) const;

    // The waiting jobs, in name order, of the instances the user name owns
    // (every owner's for an empty name). Entries whose instance is no longer
    // active are dropped. kListNotAllowed at the first instance the caller may
    // not view, with the jobs gathered before it left in the list.
    [[nodiscard]] int getManualJobs(const WKUser& caller, const std::string& userName,
                                    std::list<Ref<WKJobInstance>>& jobs);
    // Completes the waiting job "flowId:jobName" with the exit code: Done when
    // the code is 0 or one of the job's "NonZeroSuccessExitCodes", Exit
    // otherwise, recorded in the history log. Never throws: a failure is
    // logged and answered kFailed. Any answer but kAccepted changes nothing.
    [[nodiscard]] int ackManualJob(const WKUser& caller, int64_t flowId, const std::string& jobName,
                                   const std::string& description, int exitCode);
    // The input with the variables of the job's scope substituted into the
    // output, with the substitution's history record; 0 when the output
    // differs from the input, -1 otherwise. The context ends the history
    // text of what could not be replaced.
    int substituteVariables(const Ref<WKJobInstance>& job, const std::string& input,
                            std::string& output, const std::string& context);

  private:
    struct Entry {
        Ref<WKJobInstance> job;
        // The addManualJob call that last named the entry, counted over the
        // table: tells a listing that its copy of the entry is still current.
        uint64_t lastAdd = 0;
    };

    int acknowledge(const WKUser& caller, int64_t flowId, const std::string& jobName,
                    const std::string& description, int exitCode);
    // Whether the exit code counts as a success of the job.
    bool isSuccess(const Ref<WKJobInstance>& job, int exitCode);
    // Drops the entries a listing found without an active instance, unless
    // something entered them again after the listing copied the table.
    void dropGone(const std::list<std::string>& names, uint64_t copiedAt);

    mutable Mutex m_lock{LockRank::kHandlerManager};
    std::map<std::string, Entry> m_jobs;
    uint64_t m_adds = 0;
};
