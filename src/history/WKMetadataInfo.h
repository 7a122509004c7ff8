#pragma once

#include <map>
#include <string>

#include "common/Ref.h"

class WKFlowInstance;
class WKJobInstance;

// The status of one element index of a job run, as texts: state name, exit
// code, start and finish time (seconds since the epoch).
struct WKJobStatusInfo {
    std::string state;
    std::string exitCode;
    std::string startTime;
    std::string finishTime;
};

// The data-provenance record every flow instance and job instance holds by
// value: where and how the run went, the user variables in force and the
// environment and files of a job. The owner forwards every operation; a job
// instance does so under its own lock, so the record needs none.
//
// What is here is what the instances need now: the record, its job-file
// list, the status of an element and the history text. Capturing a run and
// tagging output files are hooks that do nothing until the provenance
// subsystem fills them.
class WKMetadataInfo {
  public:
    enum Kind : int { kFlow = 0, kJob = 1, kJobArray = 2 };

    explicit WKMetadataInfo(int kind) : m_kind(kind) {}
    virtual ~WKMetadataInfo() = default;
    WKMetadataInfo(const WKMetadataInfo&) = default;
    WKMetadataInfo& operator=(const WKMetadataInfo&) = default;

    int getKind() const { return m_kind; }
    void setKind(int kind) { m_kind = kind; }

    // The provenance of a finished run; nothing is captured yet.
    void captureDataProvenance(const Ref<WKFlowInstance>& instance);
    void captureDataProvenance(const Ref<WKJobInstance>& job);
    // Tags the output files of the run; nothing is tagged yet.
    void writeExtendedAttributes();

    // Rebuilds the job's environment list from its definition's "JobEnvVars"
    // and then "ParentEnvVars" (the job's own entries win), resolved in the
    // job's scope, and returns a copy of it.
    std::map<std::string, std::string> getJobFiles(const Ref<WKJobInstance>& job);
    // Records the status of one element of a job array run.
    void setJobStatusInfo(int index, const WKJobStatusInfo& status);
    // The "|" key "=" value parts that the end record of the run carries;
    // empty while nothing was recorded.
    std::string generateMetadataHistoryLog() const;

    // A recorded value; empty when the record holds none.
    std::string getValue(const std::string& key) const;

  private:
    static void appendMapText(const std::map<std::string, std::string>& values, std::string& out,
                              size_t limit);

    int m_kind;
    std::map<std::string, std::string> m_userVariables;
    std::map<std::string, std::string> m_envVariables;
    std::map<std::string, std::string> m_values;
    std::map<std::string, std::string> m_elementValues;
};
