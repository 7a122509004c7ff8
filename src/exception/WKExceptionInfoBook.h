#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "common/Ref.h"
#include "exception/WKJobExceptionInfo.h"
#include "flow/WKEventDef.h"

class WKTimeWatches;

// The records of the items an exception generator watches (jobs, sub-flows,
// flow arrays), by name, and the bookkeeping that keeps a record exactly as
// long as it holds a timed exception or a Misschedule watch. The owning
// generator's lock guards it.
class WKExceptionInfoBook final {
  public:
    explicit WKExceptionInfoBook(const char* logName) : m_logName(logName) {}

    // The item's record, made when it has none.
    Ref<WKJobExceptionInfo> add(const std::string& name);
    // The item's record; null when none, logged with the caller's name
    // unless there is none.
    Ref<WKJobExceptionInfo> find(const std::string& name, const char* caller) const;
    // Enters a timed exception once per definition text.
    void addException(const std::string& name, const Ref<WKEventDef>& eventDef);
    // Drops a timed exception and its timer's watch.
    void removeException(const std::string& name, const Ref<WKEventDef>& eventDef,
                         WKTimeWatches& watches);
    void removeIfNoExceptions(const std::string& name);
    void addMisscheduleEvent(const std::string& name, const Ref<WKEventDef>& timeEventDef);
    // Drops the first entry that is this very definition object.
    void removeMisscheduleEvent(const std::string& name, const Ref<WKEventDef>& timeEventDef);
    // The timed exception whose current timer is this very definition object.
    Ref<WKEventDef> getExceptionByTime(const std::string& name,
                                       const Ref<WKEventDef>& timeEventDef) const;
    // Each record, in name order.
    template <typename Visit>
    void forEach(Visit visit) const {
        for (const auto& entry : m_infos) {
            if (entry.second != nullptr) {
                visit(entry.first, *entry.second);
            }
        }
    }
    template <typename Visit>
    void forEach(Visit visit) {
        for (auto& entry : m_infos) {
            if (entry.second != nullptr) {
                visit(entry.first, *entry.second);
            }
        }
    }
    void erase(const std::string& name) { m_infos.erase(name); }
    size_t size() const { return m_infos.size(); }
    void clear() { m_infos.clear(); }

  private:
    const char* m_logName;
    std::map<std::string, Ref<WKJobExceptionInfo>> m_infos;
};
