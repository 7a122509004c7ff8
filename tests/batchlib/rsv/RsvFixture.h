/*
 * Gives the reservation library a small made-up world to run in. The library asks for hosts, jobs,
 * queues and the name table through hooks, and these answer from one shared RsvHosts object that
 * tests may change. Before each test the fixture resets that object, installs the hooks and starts
 * the clock at a fixed Wednesday; afterwards it takes the hooks out.
 */
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <map>
#include <string>
#include <vector>

#include "batchlib/base/hashTable.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/rsv/rsvEntry.h"
#include "support/TestClock.h"

// The embedding daemon's host services as a test double: hosts a, b and c
// (8, 4 and 8 slots unless a test changes them), jobs a test adds, and a
// reservation name table. Time runs on the library clock in UTC.
class RsvHosts {
  public:
    // The hook lambdas capture nothing, so they reach their data through this one instance. It
    // outlives single tests, which is why SetUp has to call reset().
    static RsvHosts& get() {
        static RsvHosts hosts;
        return hosts;
    }
    void reset() {
        hosts_.clear();
        for (const char* name : {"a", "b", "c"}) {
            hosts_[name] = RsvHostData{name[0] == 'b' ? 4 : 8, 16, 0, 0, 0};
        }
        jobs_.clear();
        queues_ = {"q1", "q2"};
        perUser_ = 0;
        // Entries left in the table are destroyed together with their records, so a test must not
        // free an entry that it leaves here.
        h_freeTabWith_(&names_, [](void* value) {
            RsvEnt_destroy(static_cast<RsvEnt*>(value));
            free(value);
        });
        h_initTab(&names_, 37);
    }
    // An unknown name is added and not refused, so a misspelt name creates a new host.
    RsvHostData& host(const std::string& name) { return hosts_[name]; }
    void removeHost(const std::string& name) { hosts_.erase(name); }
    RsvJobData& job(int64_t id) { return jobs_[id]; }
    std::vector<std::string> queues_;
    int perUser_ = 0;
    hTable names_{};

    static RsvPlannerHooks hooks() {
        RsvPlannerHooks h{};
        h.allocate = [](size_t count, size_t size, const char*) { return calloc(count, size); };
        h.copyText = [](const char* text) { return strdup(text); };
        h.jobById = [](int64_t id) -> RsvJobData* {
            auto& jobs = get().jobs_;
            auto it = jobs.find(id);
            return it == jobs.end() ? nullptr : &it->second;
        };
        h.hostByName = [](const char* name) -> RsvHostData* {
            auto& hosts = get().hosts_;
            auto it = hosts.find(name);
            return it == hosts.end() ? nullptr : &it->second;
        };
        h.officialName = [](const char* name) -> char* {
            return get().hosts_.count(name) != 0 ? strdup(name) : nullptr;
        };
        h.rsvNameTable = []() { return &get().names_; };
        h.rsvPerUser = []() { return get().perUser_; };
        h.queueExists = [](const char* name) -> int {
            for (const auto& q : get().queues_) {
                if (q == name) {
                    return 1;
                }
            }
            return 0;
        };
        return h;
    }

  private:
    std::map<std::string, RsvHostData> hosts_;
    std::map<int64_t, RsvJobData> jobs_;
};

// Wednesday 2 April 2025, 11:00 UTC.
constexpr time_t kWednesday11 = 1743591600;

// struct tm counts years from 1900 and months from 0, so April 2025 becomes 125 and 3. timegm
// reads the result as UTC whatever TZ says.
inline time_t utc(int year, int month, int day, int hour = 0, int minute = 0) {
    struct tm parts {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    return timegm(&parts);
}

class RsvTest : public ::testing::Test {
  protected:
    RsvTest() : clock_(kWednesday11) {}
    void SetUp() override {
        // Windows such as 10:0-12:0 are times of day, so another zone would shift them against
        // utc(); tzset makes the new TZ take effect.
        setenv("TZ", "UTC", 1);
        tzset();
        RsvHosts::get().reset();
        RsvPlannerHooks h = RsvHosts::hooks();
        RsvPlanner_setHooks(&h);
        // A code left by an earlier test must not satisfy a check in this one.
        vyqerrno = 0;
    }
    void TearDown() override { RsvPlanner_setHooks(nullptr); }
    TestClock clock_;
};
