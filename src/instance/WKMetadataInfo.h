#pragma once

#include <list>
#include <map>
#include <string>
#include <vector>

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
// value: where and how the run went (cluster, server, users, definition and
// version, directories, command, status and times, input and output files)
// and the user and environment variables in force. The owner forwards every
// operation; a job instance does so under its own lock, so the record needs
// none.
//
// At the end of a run the controller captures the run, has its output files
// tagged with the metadata when QN_ENABLE_DATA_PROVENANCE is on, and appends
// the history text of the run to the record that reports its end. Tagging
// runs the installation's metascripts (QN_ENVDIR "/metascripts/":
// wqsetfileid, wqsetmeta, wqgetmeta) through the external execution program,
// each bounded by QN_SYS_SCRIPT_TIMEOUT; a failing metascript stops nothing.
//
// Kinds: a flow's record, a job's record, and the record of a job array,
// whose elements are tagged one by one after setJobStatusInfo.
class WKMetadataInfo {
  public:
    enum Kind : int { kFlow = 0, kJob = 1, kJobArray = 2 };
    using ValueMap = std::map<std::string, std::string>;

    explicit WKMetadataInfo(int kind) : m_kind(kind) {}
    virtual ~WKMetadataInfo() = default;
    WKMetadataInfo(const WKMetadataInfo&) = default;
    WKMetadataInfo& operator=(const WKMetadataInfo&) = default;

    int getKind() const { return m_kind; }
    void setKind(int kind) { m_kind = kind; }

    // Where the captures read the name of the batch system's cluster: the
    // batch side, above the instances, provides it. None gives an empty
    // name.
    using ClusterNameSource = std::string (*)();
    static void setClusterNameSource(ClusterNameSource source);

    // Takes the run's values and user variables; a capture replaces what an
    // earlier run of the same instance left.
    void captureDataProvenance(const Ref<WKFlowInstance>& flow);
    void captureDataProvenance(const Ref<WKJobInstance>& job);
    // Tags every output file of the captured run; nothing when provenance is
    // off or nothing was captured. Throws nothing.
    void writeExtendedAttributes();

    // Rebuilds the job's environment list from its definition's "JobEnvVars"
    // and then "ParentEnvVars" (the job's own entries win), resolved in the
    // job's scope, and returns a copy of it.
    ValueMap getEnvVariables(const Ref<WKJobInstance>& job);
    // Records the status of one element of a job array run.
    void setJobStatusInfo(int index, const WKJobStatusInfo& status);
    // The "|" key "=" value parts that the end record of the run carries;
    // empty while nothing was captured.
    std::string generateMetadataHistoryLog() const;

    // A captured value; empty when the record holds none.
    std::string getValue(const std::string& key) const;

  private:
    // Key tables, each ended by an empty text: the values a flow's, a job's
    // and a job array element's attributes begin with, the variables every
    // flow has and so tell nothing, and the forms of a job's array index.
    static const char* const s_flowKeys[];
    static const char* const s_jobKeys[];
    static const char* const s_jobArrayElementKeys[];
    static const char* const s_builtinFlowVariables[];
    static const char* const s_jobIndexVariables[];

    static bool _provenanceEnabled();

    // Capture (WKMetadataInfo.cpp).
    void _captureFlowInfo(const Ref<WKFlowInstance>& flow);
    void _captureJobInfo(const Ref<WKJobInstance>& job);
    void _collectFlowUserVariables(const Ref<WKFlowInstance>& flow);
    void _collectJobUserVariables(const Ref<WKJobInstance>& job);
    // The scope's user variables, values resolved, into the target; names
    // already there keep their value. With an index its forms in the values
    // become the index first.
    static void _resolveVariables(const std::string& scope, ValueMap& target,
                                  const std::string& index);
    // The scope one level out; false when there is none.
    static bool _stripInnermostScope(std::string& scope);
    // The text with its references resolved in the run's scope: a job
    // array's element scope unless plainJobScope. True when all resolved.
    bool _substituteVariables(const std::string& text, std::string& out,
                              std::list<std::string>& unresolved, bool plainJobScope) const;
    // Every entry of the comma-separated list resolved and trimmed, blank
    // entries dropped, appended to out.
    void _substituteFileNames(const std::string& list, std::string& out, bool plainJobScope) const;
    static void _appendMapText(const ValueMap& values, std::string& out, size_t limit);
    static std::string _replaceIndexVariables(const std::string& text, const std::string& index);

    // Tagging (WKMetadataInfoAttributes.cpp).
    std::vector<std::string> _buildAttributeLines() const;
    // The metascript's exit status, 102 when its time ran out, -1 when it
    // could not be set up; out receives what it printed.
    int _runMetascript(const std::string& name, const std::vector<std::string>& arguments,
                       std::string& out, const std::string& user) const;
    int _setGlobalFileID(const std::string& file, const std::string& user) const;
    int _setExtendedAttributes(const std::string& file, const std::vector<std::string>& lines,
                               const std::string& user) const;
    std::string _getRunAsUser(const std::string& file) const;
    void _logMetadataFailure(const std::string& failure) const;
    static void _splitOutputLines(const std::string& text, std::vector<std::string>& lines,
                                  std::string& joined);

    int m_kind;
    ValueMap m_userVariables;
    ValueMap m_envVariables;
    ValueMap m_values;
    ValueMap m_elementValues;
};
