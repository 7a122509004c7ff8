#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/LockRank.h"
#include "common/Mutex.h"
#include "common/Ref.h"
#include "common/WKSettings.h"
#include "common/logMessage.h"

// The kills and reruns that a flow or flow array handler manager has
// recorded, by instance name, and the pass of its periodic task that carries
// them out: a kill at the next pass, a rerun once it is due and the instance
// has completed. The first record of a name stays until the pass or the
// instance's unregistration removes it.
//
// The table's lock is never held while an instance is asked or acted on, nor
// together with the manager's handler lock.
template <class Instance>
class WKRerunTable final {
  public:
    enum Mark : int { kRerun = 0, kKill = 1 };

    struct Entry {
        Ref<Instance> m_instance;
        int m_delay = 0;
        int m_mark = kRerun;
        // The handler's firing count when it was recorded.
        int m_times = 0;
        // The text of the exception definition whose handler recorded it.
        std::string m_definition;
        // Brought back at this start from what the stopped daemon stored:
        // the exception that recorded it comes again (the instance's
        // restore, a timer armed anew) and is not a new one.
        bool m_restored = false;
    };

    explicit WKRerunTable(const char* logName)
        : m_logName(logName), m_lock(LockRank::kHandlerManager), m_held(heldForTests()) {}

    // Enters the record unless one waits for the name; whether it did.
    bool addIfAbsent(const std::string& name, const Entry& entry) {
        MutexGuard guard(m_lock);
        if (m_entries.count(name) != 0) {
            return false;
        }
        logMessage(m_logName, 9, "%s: Preparing to rerun instance \"%s\"", m_logName, name.c_str());
        m_entries[name] = entry;
        logMessage(m_logName, 9, "%s: rerunflow map size: %d", m_logName,
                   static_cast<int>(m_entries.size()));
        return true;
    }
    // Drops the name's record; the one dropped (no instance: none).
    Entry remove(const std::string& name) {
        MutexGuard guard(m_lock);
        Entry removed;
        auto found = m_entries.find(name);
        if (found != m_entries.end()) {
            removed = found->second;
            m_entries.erase(found);
        }
        return removed;
    }
    // The names whose record was brought back at this start by an exception
    // of the definition's text.
    std::set<std::string> restoredBy(const std::string& definition) {
        MutexGuard guard(m_lock);
        std::set<std::string> names;
        for (const auto& entry : m_entries) {
            if (entry.second.m_restored && entry.second.m_definition == definition) {
                names.insert(entry.first);
            }
        }
        return names;
    }
    size_t size() {
        MutexGuard guard(m_lock);
        return m_entries.size();
    }

    // One pass: due(entry) says whether a rerun's time has come; kill and
    // rerun act on an entry. What they throw ends the pass; entries already
    // taken from the table stay out.
    template <class Due, class Kill, class Rerun>
    void process(Due due, Kill kill, Rerun rerun) {
        std::vector<std::pair<std::string, Entry>> candidates;
        std::vector<std::pair<std::string, Entry>> kills;
        {
            MutexGuard guard(m_lock);
            if (m_entries.empty()) {
                return;
            }
            if (m_held) {
                logMessage(m_logName, 9, "%s: held for a test", m_logName);
                return;
            }
            for (auto it = m_entries.begin(); it != m_entries.end();) {
                logMessage(m_logName, 9, "%s: processing entry...", m_logName);
                if (it->second.m_instance == nullptr) {
                    logMessage(m_logName, 7, "%s: instance is NULL, removing from map", m_logName);
                    it = m_entries.erase(it);
                    continue;
                }
                logMessage(m_logName, 9, "%s: name: %s", m_logName, it->first.c_str());
                if (it->second.m_mark == kKill) {
                    kills.emplace_back(*it);
                    logMessage(m_logName, 9, "%s: removing from list", m_logName);
                    it = m_entries.erase(it);
                } else {
                    candidates.emplace_back(*it);
                    ++it;
                }
            }
            logMessage(m_logName, 9, "%s: finished processing list phase 1", m_logName);
        }
        logMessage(m_logName, 9, "%s: Checking completion of candidate rerun flows", m_logName);
        std::vector<std::pair<std::string, Entry>> selected;
        for (const auto& candidate : candidates) {
            if (due(candidate.second)) {
                logMessage(m_logName, 7,
                           "%s: Instance \"%s\" with delay \"%d\" minutes might be rerun",
                           m_logName, candidate.first.c_str(), candidate.second.m_delay);
                if (candidate.second.m_instance->isAllCompleted(false)) {
                    selected.push_back(candidate);
                }
            }
        }
        logMessage(m_logName, 9, "%s: finished processing list phase 2", m_logName);
        logMessage(m_logName, 9, "%s: killing selected instances", m_logName);
        for (const auto& entry : kills) {
            logMessage(m_logName, 9, "%s: kill instance \"%s\"", m_logName, entry.first.c_str());
            kill(entry.second);
        }
        {
            MutexGuard guard(m_lock);
            for (const auto& entry : selected) {
                // Only the record that was looked at: one recorded anew
                // meanwhile, for a new registration, stays.
                auto found = m_entries.find(entry.first);
                if (found != m_entries.end() &&
                    found->second.m_instance == entry.second.m_instance) {
                    m_entries.erase(found);
                }
            }
            logMessage(m_logName, 9, "%s: done removing rerun flows", m_logName);
        }
        logMessage(m_logName, 9, "%s: rerunning selected instances", m_logName);
        for (const auto& entry : selected) {
            logMessage(m_logName, 9, "%s: rerunning instance \"%s\"", m_logName,
                       entry.first.c_str());
            rerun(entry.second);
        }
        logMessage(m_logName, 9, "%s: Finished", m_logName);
    }

  private:
    static bool heldForTests() {
        std::string text;
        WKEnvironment::WK_FAULT_HOLD_FLOW_RERUNS.read(text);
        return text == "yes";
    }

    const char* m_logName;
    Mutex m_lock;
    const bool m_held;
    std::map<std::string, Entry> m_entries;
};
