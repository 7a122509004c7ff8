#pragma once

#include <map>
#include <string>

#include "common/Mutex.h"
#include "common/Ref.h"

class WKJobInstance;

// The table of manual jobs that wait for a user to complete them, keyed by the
// job instance's full name. Flow instances enter their manual jobs as they
// register their events; the manual job requests read and complete them.
//
// Only the table is kept so far: listing and completing manual jobs come with
// the manual job requests.
class WKManualJobManager final {
  public:
    // Makes the manager when there is none.
    static void init();
    // Catalogue message 26001 and WKCommonException 2 before init.
    static WKManualJobManager* getManualJobManager();
    static void cleanup();

    WKManualJobManager() = default;
    WKManualJobManager(const WKManualJobManager&) = delete;
    WKManualJobManager& operator=(const WKManualJobManager&) = delete;

    // Enters the job unless the name is already there.
    void addManualJob(const std::string& name, const Ref<WKJobInstance>& job);
    // A name not held changes nothing.
    void removeManualJob(const std::string& name);
    void updateManualJob(const std::string& name, const Ref<WKJobInstance>& job);
    // The job entered under the name; none when absent.
    Ref<WKJobInstance> getManualJob(const std::string& name) const;

  private:
    mutable Mutex m_lock{LockRank::kHandlerManager};
    std::map<std::string, Ref<WKJobInstance>> m_jobs;
};
