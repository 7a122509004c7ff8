#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "common/Mutex.h"
#include "common/Referable.h"

class WKJobInstanceInfo;

// A run of a flow. What exists of it so far is what the job event generators
// look up: the instance's id and the records of its jobs. Building an instance
// from its flow definition, its controller, sub-flows and archive form come
// with the flow instance model, which fills the same job table.
class WKFlowInstance : public Referable {
  public:
    explicit WKFlowInstance(int64_t id);
    virtual ~WKFlowInstance();
    WKFlowInstance(const WKFlowInstance&) = delete;
    WKFlowInstance& operator=(const WKFlowInstance&) = delete;

    int64_t getId() const { return m_id; }

    // The record of the job of that full name (this instance's id, ":" and the
    // job's path); null when the instance has no such job. The record stays
    // the instance's.
    WKJobInstanceInfo* findJobInfoByNameRecursive(const std::string& name);
    // Takes the record, under the job's path (its full name without the id
    // and its ":"); a path already present keeps its record.
    void addJobInfo(const std::string& path, std::unique_ptr<WKJobInstanceInfo> info);

  private:
    int64_t m_id;
    std::map<std::string, std::unique_ptr<WKJobInstanceInfo>> m_mJobs;
    Mutex m_lock{LockRank::kInstanceData};
};
