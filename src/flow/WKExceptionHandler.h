#pragma once

#include "common/Ref.h"

class WKArchive;
class WKJob;

// What the system does when an exception event occurs for a job, a sub-flow or
// a flow array: kill it, run it again, or raise an alarm through an alarm job.
// A small value paired with its exception event definition in the handler lists
// of flows, jobs, dynamic flows and instances.
class WKExceptionHandler final {
  public:
    enum WKHandlerAction { Kill = 0, Rerun = 1, Alarm = 2 };

    static constexpr int kDefaultTimesLimit = 30;
    static constexpr int kMaxTimesLimit = 50;

    // The placeholder that containers and archive readers start from.
    WKExceptionHandler();
    // A rerun waits at least a minute; a limit outside 1 to 50 becomes 30.
    WKExceptionHandler(int action, int delay, int timesLimit);
    // Shares the alarm job.
    WKExceptionHandler(const WKExceptionHandler& other);
    // Gives the target its own copy of the alarm job, so every registered
    // handler owns the job it submits.
    WKExceptionHandler& operator=(const WKExceptionHandler& other);
    ~WKExceptionHandler();

    int getAction() const { return m_action; }
    int getDelay() const { return m_delay; }
    int getTimes() const { return m_times; }
    int getTimesLimit() const { return m_timesLimit; }
    // The firing count an instance records for its own copy of the handler,
    // so that a restart goes on counting where it stopped.
    void setRetryCount(int count) { m_times = count; }
    Ref<WKJob> getJob() const;
    void setJob(const Ref<WKJob>& job);

    // Counts one firing; true while the firings stay within the limit.
    bool isStillValid();

    friend WKArchive& operator<<(WKArchive& ar, const WKExceptionHandler& handler);
    friend WKArchive& operator>>(WKArchive& ar, WKExceptionHandler& handler);

  private:
    int m_action = Kill;
    int m_delay = 0;
    Ref<WKJob> m_job;
    int m_times = 0;
    int m_timesLimit = kDefaultTimesLimit;
};

WKArchive& operator<<(WKArchive& ar, const WKExceptionHandler& handler);
WKArchive& operator>>(WKArchive& ar, WKExceptionHandler& handler);
