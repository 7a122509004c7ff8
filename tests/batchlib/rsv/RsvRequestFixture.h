#pragma once

#include <string>
#include <vector>

#include "RsvFixture.h"
#include "batchlib/rsv/rsvPlanner.h"
#include "batchlib/rsv/rsvTable.h"
#include "batchlib/rsv/rsvRequests.h"

// An add request over owned texts.
class AddRequest {
  public:
    AddRequest(int options, const std::string& names, int slots, std::vector<std::string> hosts,
               const std::string& window)
        : names_(names), hosts_(std::move(hosts)), window_(window) {
        req_.options = options;
        req_.procRange[0] = req_.procRange[1] = slots;
        for (std::string& h : hosts_) {
            ptrs_.push_back(h.data());
        }
        req_.numAskedHosts = static_cast<int>(ptrs_.size());
        req_.askedHosts = ptrs_.data();
        req_.name = names_.data();
        req_.timeWindow = window_.data();
    }
    AddRequest& unit(const std::string& unit) {
        unit_ = unit;
        req_.text3 = unit_.data();
        return *this;
    }
    AddRequest& named(const std::string& name) {
        rsvName_ = name;
        req_.rsvName = rsvName_.data();
        req_.options |= RsvOpt_Named;
        return *this;
    }
    addRsvRequest* get() { return &req_; }

  private:
    addRsvRequest req_{};
    std::string names_;
    std::vector<std::string> hosts_;
    std::vector<char*> ptrs_;
    std::string window_;
    std::string unit_;
    std::string rsvName_;
};

// An hour starting an hour from the test's now.
inline std::string nextHour() {
    return std::to_string(kWednesday11 + 3600) + "-" + std::to_string(kWednesday11 + 7200);
}

inline std::string allocText(const RsvEnt* entry) {
    std::string out;
    for (int i = 0; i < entry->numReses; ++i) {
        out += std::string(i ? " " : "") + entry->alloc[i].host + " " +
               std::to_string(entry->alloc[i].count);
    }
    return out;
}

class RsvTableTest : public RsvTest {
  protected:
    void SetUp() override {
        RsvTest::SetUp();
        table_ = RsvTimeTbl_new(nullptr);
    }
    void TearDown() override {
        freeTable(table_);
        RsvId_clear_();
        RsvTest::TearDown();
    }
    static void freeTable(RsvTimeTbl* table) {
        hWalk walk{};
        for (hEnt* h = h_walkFirst_(table->nameTbl, &walk); h != nullptr; h = h_walkNext_(&walk)) {
            RsvEnt_destroy(static_cast<RsvEnt*>(h->hData));
        }
        RsvTimeTbl_free(table);
    }
    RsvEnt* add(AddRequest& request, const char* creator = "alice") {
        return RsvTimeTbl_addrsvEntry(table_, request.get(), creator, 1001);
    }
    int maxOn(const char* host, const std::string& window, int recurring = 0) {
        return rsvMaxReserved_(table_, host, window.c_str(), recurring, nullptr);
    }
    RsvTimeTbl* table_ = nullptr;
};
