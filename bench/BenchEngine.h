#pragma once

// The engine's services for one benchmark, in a work directory of its own:
// the real switchboard, history log, update manager, exception handler
// managers, snapshot service and the daemon's job, job array, flow and flow
// exception generators. The execution agent for "vyr" is the tests'
// recording agent.

#include <memory>
#include <string>

#include "support/engine/RecordingAgent.h"

namespace wkbench {

class BenchEngine {
  public:
    BenchEngine();
    ~BenchEngine();
    BenchEngine(const BenchEngine&) = delete;
    BenchEngine& operator=(const BenchEngine&) = delete;

    bool ready() const { return !m_dir.empty(); }
    wktest::RecordingAgent& agent() const { return **m_agent; }

  private:
    std::string m_dir;
    std::unique_ptr<wktest::ScopedRecordingAgent> m_agent;
};

}  // namespace wkbench
