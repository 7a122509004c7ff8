#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "batchlib/calexpr/calExpr.h"
#include "common/Mutex.h"

class WKArchive;

// The schedule state of one time event: on which calendar's days it fires,
// at which times of day, how long one occurrence's window lasts, how many
// occurrences it may have, and what the last evaluation found.
//
// The text form is the calendar name, ":" and the time expression, then
// optionally "#" and an occurrence limit and "+" and a zone name, then "@"
// and the user ("work:9,17:0%60#2+Asia/Tokyo@ann").
//
// The instance does no zone arithmetic: it is handed a clock already
// shifted to the wall clock of the event's zone, and its occurrence times are
// in that shifted scale. Times are seconds since the epoch in 64 bits.
class WKTimeInstance {
  public:
    WKTimeInstance();
    // Copies bind the calendar once more, so each holds an access of its own.
    WKTimeInstance(const WKTimeInstance& other);
    WKTimeInstance& operator=(const WKTimeInstance& other);
    virtual ~WKTimeInstance();

    // Builds the instance from a time-event text. WKCommonException 18 for
    // an empty user or expression; what initFromExpr throws.
    void fromString(const std::string& text);
    // Parses the expression part and binds the calendar. WKCalendarException
    // 18001 (no calendar named), 18002 (no cache), 18003 (no such calendar),
    // 18004 (no parsed expression), 18020 (no valid time expression).
    void initFromExpr(const std::string& expression, const std::string& user);
    void getCalendarFromCache();

    // Evaluates the schedule at the shifted time now (its time of day as
    // HHMM and its day key). True when an occurrence is to be published now;
    // counted when count is set. updated is set when the state was recomputed.
    bool checkAndUpdate(int64_t now, int nowHHMM, int today, bool count, bool& updated);

    // The local time of the day key at that hour, minute and second; 0 for a
    // key that is no day.
    static int64_t makeTime(int dayKey, int hour, int minute, int second);

    int64_t getLastEvent();
    int64_t getNextEvent();
    void resetNextEvent();
    void resetLastPublished();
    int getDuration() const { return m_duration; }
    bool hasNextEvent() const { return m_hasNextEvent; }
    std::string getUser() const { return m_user; }
    std::string getExprString() const { return m_exprString; }
    std::string getTimeZone() const { return m_timeZone; }
    std::string getCalendarId() const { return m_calId; }
    std::string toString() const { return m_exprString + "@" + m_user; }
    std::string getCalendarExpression() const;
    std::string getCalendarDescription() const;
    std::string getCalendarCreationTime() const;
    int64_t getRemainDuration() const { return m_RemainDuration; }
    int getNumOccurrence() const { return m_numOccurrence; }
    int getMaxOccurrence() const { return m_maxOccurrence; }
    const std::vector<int>& getHours() const { return *m_hours; }
    const std::vector<int>& getMinutes() const { return *m_minutes; }

    friend WKArchive& operator<<(WKArchive& ar, WKTimeInstance& instance);
    friend WKArchive& operator>>(WKArchive& ar, WKTimeInstance& instance);

  private:
    void copyFrom(const WKTimeInstance& other);
    // Binds the calendar by the key; each successful binding holds one
    // access, given back when the binding changes or the instance goes.
    void bindCalendar(const std::string& key, const char* operation, bool logMissingCache);
    void releaseCalendar();

    std::string m_exprString;
    std::string m_calName;
    std::string m_user;
    std::string m_calId;
    std::string m_timeZone;
    int m_kind = 0;
    // Shared between copies: the lists never change once parsed.
    std::shared_ptr<const std::vector<int>> m_hours;
    std::shared_ptr<const std::vector<int>> m_minutes;
    int m_duration = 0;
    int64_t m_lastEvent = -1;
    int64_t m_nextEvent = -1;
    int64_t m_RemainDuration = 0;
    int64_t m_lastPublished = -1;
    int m_numOccurrence = 0;
    int m_maxOccurrence = 0;
    bool m_hasNextEvent = true;
    CalRecord* m_Calendar = nullptr;
    // The id the access was taken under, for giving it back.
    std::string m_heldId;
    Mutex m_mutex;
};

WKArchive& operator<<(WKArchive& ar, WKTimeInstance& instance);
WKArchive& operator>>(WKArchive& ar, WKTimeInstance& instance);
