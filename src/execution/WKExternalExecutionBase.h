#pragma once

#include <map>
#include <string>

#include "common/Mutex.h"
#include "common/Referable.h"

// A runner of one external execution program (the execution monitor of local
// jobs, "eem.local", or of one other batch system, "eem.otherbatch"): the
// daemon talks to the program through a pair of pipes, starting it when it is
// not running. What is here is the part the daemon's logging control needs;
// the program itself and the rest of the exchange come with job execution.
class WKExternalExecutionBase : public Referable {
  public:
    explicit WKExternalExecutionBase(const std::string& programName) : m_programName(programName) {}
    virtual ~WKExternalExecutionBase() = default;
    WKExternalExecutionBase(const WKExternalExecutionBase&) = delete;
    WKExternalExecutionBase& operator=(const WKExternalExecutionBase&) = delete;

    // Hands the logging settings to the program, starting it when it is not
    // running: 0 when the program accepted them, -1 when it refused them or
    // gave no answer, 120 when it cannot be started or reached.
    int debugCtrlToEem(const std::map<std::string, std::string>& settings);

    const std::string& getProgramName() const { return m_programName; }

  private:
    std::string m_programName;
    // One exchange with the program at a time.
    Mutex m_runnerLock;
};
