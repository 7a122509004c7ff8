#pragma once

#include <cstdint>
#include <ctime>
#include <list>
#include <map>
#include <string>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "flow/WKEventDef.h"
#include "trigger/WKFileExpression.h"

// The event definition of a file condition (generator "FileAgent_v1.0"). At
// every poll of the file agent it looks at the files its condition names and
// makes one event for each file that satisfies the condition and was not yet
// reported: the per-file states remember what was reported (arrival: when a
// file was first seen, or that it went missing; size and age: the file time
// of the last event). The states travel with the definition's archive.
//
// Every definition has a number of its own in the process, shown in log lines
// as text#id; copies made with the copy constructor share it (and so one
// registration with the agent), clones get a new one.
class WKFileEventDef final : public WKEventDef {
  public:
    static const WKRuntimeClass runtimeClass;
    static const char* const kGeneratorType;  // "FileAgent_v1.0"

    WKFileEventDef();
    explicit WKFileEventDef(const WKFileExpression& expression);
    // Shares the id; the states start afresh.
    WKFileEventDef(const WKFileEventDef& other);
    // Takes the definition part, the expression and the id; keeps the states.
    WKFileEventDef& operator=(const WKFileEventDef& other);
    ~WKFileEventDef() override = default;

    const WKRuntimeClass* getRuntimeClass() const override;
    void WriteObject(WKArchive& ar) override;
    void ReadObject(WKArchive& ar) override;
    std::string getItemName() const override { return std::string(); }
    void setItemName(const std::string&) override {}
    bool isExpired() const override { return false; }
    // Exist conditions hold again and again.
    bool isRepeatable() const override;
    void getDefinition(std::string& definition) const override;
    bool matches(const WKEventDef* other) const override;
    bool equals(const WKEventDef* other) const override;
    std::string getGeneratorType() const override { return kGeneratorType; }
    std::string getDescription() const override;
    Ref<WKEvent> createEvent() override;
    Ref<WKEventDef> clone() const override;
    Ref<WKEventDef> copy() const override { return clone(); }
    std::string getTimeRangeText() const override { return std::string(); }

    // The folder listings of one poll by substituted path, so that many
    // definitions watching one folder list it once.
    using Listings = std::map<std::string, std::pair<bool, std::list<std::string>>>;

    // One poll: appends an event for every file that satisfies the condition
    // and has not been reported. Throws WKFileException 14007 (a file cannot
    // be examined) or 14009 (a host part) from size, age and arrival checks.
    void checkEvent(std::list<Ref<WKEvent>>& events, Listings* listings = nullptr);
    // Whether the condition holds now for the file; false for any failure.
    bool evaluate(const std::string& file);
    // Watching begins: an arrival condition takes note of the files already
    // there, so that every file that comes after it counts, however soon
    // before the first poll. Does nothing once noted, for other conditions,
    // or when the folder cannot be listed (the first poll notes them then).
    void startWatching();

    int64_t getId() const { return m_id; }
    const WKFileExpression& getExpression() const { return m_expression; }
    bool isFirstCheck() const { return m_firstCheck; }
    // A copy of the per-file states.
    std::map<std::string, int64_t> getFileStates() const;

  private:
    struct FileStat {
        bool exists = false;
        time_t time = 1;
        int64_t size = 0;
    };

    static int64_t newId();
    static void takeId(int64_t id);

    // The path with its variable references resolved in the context's scope.
    bool substituteVariables(std::string& path) const;
    FileStat getFileStat_(const std::string& host, const std::string& file) const;
    // The matching regular files of the substituted path, in name order:
    // from this poll's listings when given, else listed into own. None when
    // the folder cannot be listed.
    const std::list<std::string>* listFiles(const std::string& path, std::list<std::string>& own,
                                            Listings* listings = nullptr) const;
    Ref<WKEvent> createEvent(const std::string& file, time_t time);
    void checkExist(const std::list<std::string>& found, std::list<Ref<WKEvent>>& events);
    void checkNotExist(const std::list<std::string>& found, const std::string& path,
                       std::list<Ref<WKEvent>>& events);
    void checkArrival(const std::list<std::string>& found, std::list<Ref<WKEvent>>& events);
    // The files already there are not arrivals; called with m_mutex held.
    void noteFilesPresent(const std::list<std::string>& found, time_t now);
    void synchronizeStates(const std::list<std::string>& found);
    void checkSize(const std::list<std::string>& found, std::list<Ref<WKEvent>>& events);
    void checkAge(const std::list<std::string>& found, std::list<Ref<WKEvent>>& events);
    static int minutesSince(time_t then);

    // Innermost: taken by a poll under the agent's lock and by archive writes
    // under the storages' locks (the event log writes definitions); nothing
    // but the settings is asked while it is held.
    mutable Mutex m_mutex{LockRank::kUnranked};
    WKFileExpression m_expression;
    int64_t m_id = 0;
    std::map<std::string, int64_t> m_fileStates;
    bool m_firstCheck = true;
};
