#pragma once

#include <list>
#include <string>

#include "execution/WKEemJobEventGenerator.h"

class WKEemJobInfo;

// The job events of local jobs, registered as "local": from the monitor
// program's reply to a submission and from its status updates on the
// sensing port. An ended job's values come from its status file under
// QN_WORK_DIR "/storage/job_storage/localjobs", which is removed once the
// end is published. After a restart the status files tell which local jobs
// still run, and the ends found there are published.
class WKLocalJobEventGenerator : public WKEemJobEventGenerator {
  public:
    static constexpr const char* kStatusFolder = "/storage/job_storage/localjobs";

    WKLocalJobEventGenerator();
    ~WKLocalJobEventGenerator() override = default;

    std::string getClassName() const override { return "WKLocalJobEventGenerator"; }
    std::string getName() const override { return "WKLocalJobEventGenerator"; }

    void recover() override;
    void startup() override {}
    void cleanup() override {}
    void processEemStatusMsg(const WKEemMessage& message) override;

    // A job that may not run because local jobs are disabled: New, then
    // Exit (status 32, exit status 1, the job's CPU usage), the exit
    // conditions that end satisfies and End, with the job id 0; a job
    // array's submission an Exit for each of its elements.
    void publishNotRun(const Ref<WKJobInstance>& job);
    // A job array's submission whose elements all run: its New.
    void publishArrayStarted(const Ref<WKJobInstance>& job);

    // QN_WORK_DIR + the status folder.
    static std::string statusDirectory();
    // "localjobs.<containerPid>.<jobPid>.dat" in the status folder.
    static std::string statusFileName(int containerPid, int jobPid);

  private:
    // publishEvents, with a level-7 line per job event.
    void publishLogged(const std::list<Ref<WKEvent>>& events);
    // Done or Exit from the file's values, the exit-condition events and End;
    // of the element of that index, or of the job itself (0).
    void appendEnd(const Ref<WKJobInstance>& job, const WKEemJobInfo& info, int index,
                   std::list<Ref<WKEvent>>& events);
    // The job, or the job array's submission, that the monitor's name is of,
    // and the element's index (0 for a job).
    Ref<WKJobInstance> jobOf(const std::string& monitorName, int& index);
};
