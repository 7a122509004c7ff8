// The capture of a run and its history text; the tagging of output files
// is in WKMetadataInfoAttributes.cpp.
#include "instance/WKMetadataInfo.h"

#include <atomic>

#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/WKStringTokenizer.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowUtils.h"
#include "instance/WKJobInstance.h"
#include "security/WKUser.h"

namespace {

// Fills the record of one run and turns it into history text. A capture empties the values and
// user variables, reads the instance and its definition into m_values, hands the file lists back
// to the instance and then gathers the user variables, inner scopes before outer ones.
// Substitution takes its scope from m_values, so the identifying values must be stored before a
// text is resolved. A job array's file lists are stored as written, and setJobStatusInfo later
// resolves them for one index into m_elementValues. The environment is filled separately, by
// getEnvVariables.
const char* const kSource = "WKMetadataInfo";
// Items of a history record's data are cut at about this length.
constexpr size_t kHistoryItemLimit = 100;

// The pointer lives in a function-local static, so it is initialised on first use and can be set
// even while other units' statics are still being built. Being atomic, it can be set and read from
// different threads without a lock.
std::atomic<WKMetadataInfo::ClusterNameSource>& clusterNameSource() {
    static std::atomic<WKMetadataInfo::ClusterNameSource> source{nullptr};
    return source;
}

std::string clusterName() {
    // Loaded once into a local, so that the null test and the call see the same pointer even if
    // another thread stores a new one in between.
    WKMetadataInfo::ClusterNameSource source = clusterNameSource().load();
    return source != nullptr ? source() : std::string();
}

std::string decimal(long value) {
    return std::to_string(value);
}

}  // namespace

void WKMetadataInfo::setClusterNameSource(ClusterNameSource source) {
    clusterNameSource().store(source);
}

// The order here is the order of the attribute lines, and the loops over the table stop only at
// the empty text, so a new key goes before it. A key listed here also keeps a user variable of the
// same name out of the lines.
const char* const WKMetadataInfo::s_flowKeys[] = {
    "ClusterName", "ZQWServer", "Owner",      "FlowID",      "DefName",    "DefVersion",
    "Status",      "StartTime", "FinishTime", "FlowWorkDir", "InputFiles", ""};
const char* const WKMetadataInfo::s_jobKeys[] = {
    "ClusterName", "SubmissionUser", "JobID",         "JobName",    "FlowID",     "Status",
    "StartTime",   "FinishTime",     "SubmissionCmd", "JobWorkDir", "InputFiles", ""};
// "Index" carries the index list of the array, "CurrentIndex" the one element that
// setJobStatusInfo recorded last.
const char* const WKMetadataInfo::s_jobArrayElementKeys[] = {
    "ClusterName",   "SubmissionUser", "JobID",      "JobName",   "Index",
    "CurrentIndex",  "FlowID",         "Status",     "StartTime", "FinishTime",
    "SubmissionCmd", "JobWorkDir",     "InputFiles", ""};
const char* const WKMetadataInfo::s_builtinFlowVariables[] = {
    "QN_FLOW_ID", "QN_FLOW_NAME", "QN_FLOW_FULL_NAME", "QN_FLOW_SHORT_NAME", ""};
const char* const WKMetadataInfo::s_jobIndexVariables[] = {"$VYQ_JOBINDEX", "${VYQ_JOBINDEX}", "%I",
                                                           ""};

bool WKMetadataInfo::_provenanceEnabled() {
    // The administrator manager reads the same switch; reading it here keeps
    // the record usable where no administrator manager was made.
    bool enabled = false;
    // When the setting cannot be read, the switch counts as off.
    return WKSettings::QN_ENABLE_DATA_PROVENANCE.read(enabled) && enabled;
}

// A null flow leaves the record as it was. Only the values and user variables are emptied;
// m_envVariables keeps what the last getEnvVariables call put there.
void WKMetadataInfo::captureDataProvenance(const Ref<WKFlowInstance>& flow) {
    static const char* const kFn =
        "WKMetadataInfo::captureDataProvenance(const WKFlowInstancePtr& flowPtr)";
    logMessage(kSource, 8, "%s: entered", kFn);
    if (flow != nullptr) {
        // A rerun is a run of its own: nothing of the run before stays.
        m_values.clear();
        m_userVariables.clear();
        // The record only describes the run: a service it reads that fails
        // leaves it incomplete and never stops the end of the run.
        try {
            // The values come first: if this call throws, the user variables stay empty, while the
            // values stored up to that point remain. Exceptions other than WKException pass on to
            // the caller.
            _captureFlowInfo(flow);
            _collectFlowUserVariables(flow);
        } catch (const WKException& e) {
            e.log();
        }
    }
    logMessage(kSource, 8, "%s: ended", kFn);
}

void WKMetadataInfo::captureDataProvenance(const Ref<WKJobInstance>& job) {
    static const char* const kFn =
        "WKMetadataInfo::captureDataProvenance(const WKJobInstancePtr& jobPtr)";
    logMessage(kSource, 8, "%s: entered", kFn);
    if (job != nullptr) {
        m_values.clear();
        m_userVariables.clear();
        try {
            _captureJobInfo(job);
            _collectJobUserVariables(job);
        } catch (const WKException& e) {
            e.log();
        }
    }
    logMessage(kSource, 8, "%s: ended", kFn);
}

// FlowID and DefName have to be in m_values before the first substitution below, because
// _substituteVariables builds the flow's scope from them. Without a definition the name, version
// and file lists are empty texts.
void WKMetadataInfo::_captureFlowInfo(const Ref<WKFlowInstance>& flow) {
    std::string port;
    WKSettings::QN_PORT.readText(port);
    Ref<WKFlow> definition = flow->getFlow();
    m_values["ClusterName"] = clusterName();
    m_values["ZQWServer"] = WKUser::getLocalHostName() + ":" + port;
    m_values["Owner"] = flow->getOwner();
    m_values["FlowID"] = flow->getIdString();
    m_values["DefName"] = definition != nullptr ? definition->getName() : std::string();
    m_values["DefVersion"] =
        definition != nullptr ? definition->getFlowVersion().getVersion() : std::string();
    m_values["Status"] = decimal(flow->getStatusCode());
    m_values["StartTime"] = decimal(static_cast<long>(flow->getStartTime().getTime()));
    m_values["FinishTime"] = decimal(static_cast<long>(flow->getFinishTime().getTime()));

    std::string workDir;
    std::list<std::string> unresolved;
    (void)_substituteVariables(flow->getFlowWorkDir(), workDir, unresolved, true);
    // The flow gets the resolved directory back, so the instance and the record agree. This
    // happens even when some reference did not resolve, since the result of the substitution is
    // ignored.
    flow->setFlowWorkDir(workDir);
    m_values["FlowWorkDir"] = workDir;

    std::string inputs;
    std::string outputs;
    if (definition != nullptr) {
        _substituteFileNames(definition->getAttribute("InputFiles"), inputs, true);
        _substituteFileNames(definition->getAttribute("OutputFiles"), outputs, true);
    }
    // The instance receives the lists as _substituteFileNames built them; the record keeps them
    // after joinAssignmentValues.
    flow->setInputData(inputs);
    flow->setOutputData(outputs);
    m_values["InputFiles"] = WKUtils::joinAssignmentValues(inputs);
    m_values["OutputFiles"] = WKUtils::joinAssignmentValues(outputs);
    m_values["SubmissionUser"] = flow->getEffectiveUser().getName();
}

// Covers three cases: a plain job, whose file lists are resolved here; an array as a whole,
// recognised by an index list and a name without '%'; and array elements, whose name carries a '%'
// part. JobName must be stored before the substitutions, which use it as their scope.
void WKMetadataInfo::_captureJobInfo(const Ref<WKJobInstance>& job) {
    const std::string name = job->getName();
    Ref<WKJob> definition = job->getJob();
    // Lets the code below ask for attributes without testing for a definition each time; a job
    // without one answers with an empty text.
    auto attribute = [&definition](const char* key) {
        return definition != nullptr ? definition->getAttribute(key) : std::string();
    };
    m_values["ClusterName"] = clusterName();
    m_values["SubmissionUser"] = WKFlowUtils::getJobUserName(name, job->getOwner());
    m_values["JobID"] = decimal(job->getJobId());
    m_values["JobName"] = name;
    // The part before the first colon: "7:ann:nightly:load" gives "7". A name without a colon is
    // taken whole, as find then returns npos.
    m_values["FlowID"] = name.substr(0, name.find(':'));
    m_values["Status"] = decimal(job->getStatusCode());
    m_values["StartTime"] = decimal(static_cast<long>(job->getStartTime().getTime()));
    m_values["FinishTime"] = decimal(static_cast<long>(job->getFinishTime().getTime()));
    m_values["SubmissionCmd"] = job->getSubmissionCmd();
    m_values["JobWorkDir"] = job->getJobWorkDir();

    const bool array = job->hasIndexList();
    std::string inputs;
    std::string outputs;
    if (array) {
        // The elements resolve their own lists, index by index.
        inputs = attribute("InputFiles");
        outputs = attribute("OutputFiles");
    } else {
        _substituteFileNames(attribute("InputFiles"), inputs, true);
        _substituteFileNames(attribute("OutputFiles"), outputs, true);
    }
    // For an array these are still the lists as written in the definition, with their references
    // in place.
    job->setInputData(inputs);
    job->setOutputData(outputs);
    m_values["InputFiles"] = WKUtils::joinAssignmentValues(inputs);
    m_values["OutputFiles"] = WKUtils::joinAssignmentValues(outputs);
    if (!array) {
        return;
    }
    size_t percent = name.rfind('%');
    if (percent == std::string::npos) {
        // The array as a whole: its directory, and no command of its own.
        std::string workDir;
        std::list<std::string> unresolved;
        // The first source that is not empty decides: the job's own directory, then the flow's,
        // then the QN_FLOW_WORKING_DIR variable. A failed substitution in the first two is
        // accepted as it comes; only the variable is dropped for an empty directory when it does
        // not resolve.
        if (!attribute("WorkingDirectory").empty()) {
            (void)_substituteVariables(attribute("WorkingDirectory"), workDir, unresolved, true);
        } else if (!attribute("FlowWorkingDir").empty()) {
            (void)_substituteVariables(attribute("FlowWorkingDir"), workDir, unresolved, true);
        } else if (!_substituteVariables("#{QN_FLOW_WORKING_DIR}", workDir, unresolved, true)) {
            workDir.clear();
        }
        m_values["JobWorkDir"] = workDir;
        m_values["SubmissionCmd"] = std::string();
        job->setJobWorkDir(workDir);
        job->setSubmissionCmd(std::string());
    } else {
        // The name loses its '%' part, because element scopes are made by adding "[index]" to
        // JobName. This has to happen before setJobStatusInfo resolves anything.
        m_values["JobName"] = name.substr(0, percent);
        m_values["Index"] = job->getIndexList();
        // A placeholder until setJobStatusInfo stores the index of a real element.
        m_values["CurrentIndex"] = "0";
    }
}

// The flow's scope is read before the empty one. _resolveVariables keeps the first value of a
// name, so with X=1 in the flow and X=2 in the empty scope the record holds X=1. Swapping the
// calls would turn that round.
void WKMetadataInfo::_collectFlowUserVariables(const Ref<WKFlowInstance>& flow) {
    _resolveVariables(flow->getName(), m_userVariables, std::string());
    _resolveVariables(std::string(), m_userVariables, std::string());
    for (const char* const* name = s_builtinFlowVariables; **name != '\0'; ++name) {
        m_userVariables.erase(*name);
    }
}

void WKMetadataInfo::_collectJobUserVariables(const Ref<WKJobInstance>& job) {
    std::string scope = job->getName();
    // Without a '%' rfind returns npos and the whole name stays the scope.
    scope = scope.substr(0, scope.rfind('%'));
    // Walks from the job's own scope outwards, so the innermost definition of a name wins.
    // "7:ann:nightly:load:copy" is read first, then "7:ann:nightly:load", then "7:ann:nightly",
    // and after the loop the empty scope.
    do {
        _resolveVariables(scope, m_userVariables, std::string());
    } while (_stripInnermostScope(scope));
    _resolveVariables(std::string(), m_userVariables, std::string());
    for (const char* const* name = s_builtinFlowVariables; **name != '\0'; ++name) {
        m_userVariables.erase(*name);
    }
}

// Shortens the scope in place and leaves it untouched when it returns false, which is what ends
// the loop in _collectJobUserVariables.
bool WKMetadataInfo::_stripInnermostScope(std::string& scope) {
    size_t colons = 0;
    for (char c : scope) {
        colons += c == ':' ? 1 : 0;
    }
    // "id:owner:flow" is the outermost scope of an instance.
    if (colons <= 2) {
        return false;
    }
    // A trailing "(...)" is a level of its own: "7:ann:nightly:loop(3)" becomes
    // "7:ann:nightly:loop" and only the next call removes ":loop". With more than two colons
    // present, the rfind in the other branch always finds one.
    size_t open = scope.rfind('(');
    if (!scope.empty() && scope.back() == ')' && open != std::string::npos) {
        scope.erase(open);
    } else {
        scope.erase(scope.rfind(':'));
    }
    return true;
}

// Names that do not resolve are not reported here; the variable is stored with whatever text the
// substitution gave.
void WKMetadataInfo::_resolveVariables(const std::string& scope, ValueMap& target,
                                       const std::string& index) {
    WKVariableMgr* variables = WKVariableMgr::getVariableMgr();
    for (const auto& [name, written] : variables->getVariableValues(scope)) {
        std::string value = index.empty() ? written : _replaceIndexVariables(written, index);
        std::string resolved;
        std::list<std::string> unresolved;
        (void)variables->substituteVariables(scope, value, resolved, unresolved, value, false,
                                             false, false);
        // emplace does nothing for a name already in the target. The order in which callers pass
        // scopes is therefore the order of precedence.
        target.emplace(name, resolved);
    }
}

// With index 4, "out.%I.${VYQ_JOBINDEX}" becomes "out.4.4". The argument itself is left alone, so
// the same text can serve the next index.
std::string WKMetadataInfo::_replaceIndexVariables(const std::string& text,
                                                   const std::string& index) {
    std::string out = text;
    for (const char* const* form = s_jobIndexVariables; **form != '\0'; ++form) {
        WKUtils::replaceAll(out, *form, index);
    }
    return out;
}

// Works only on a record whose identifying values are stored, as the scope is put together from
// them. A caller that ignores the result still gets in out what the substitution produced.
bool WKMetadataInfo::_substituteVariables(const std::string& text, std::string& out,
                                          std::list<std::string>& unresolved,
                                          bool plainJobScope) const {
    static const char* const kFn = "WKMetadataInfo::_substituteVariables()";
    logMessage(kSource, 8, "%s: entered", kFn);
    std::string scope;
    std::string written = text;
    if (m_kind == kFlow) {
        scope = getValue("FlowID") + ":" + getValue("DefName");
    } else if (m_kind == kJobArray && !plainJobScope) {
        const std::string index = getValue("CurrentIndex");
        // An element has its own scope: JobName "7:ann:nightly:load" and CurrentIndex "3" give
        // "7:ann:nightly:load[3]". The index forms in the text are replaced before the variables,
        // so both end up resolved for the same element.
        scope = getValue("JobName") + "[" + index + "]";
        written = _replaceIndexVariables(text, index);
    } else {
        scope = getValue("JobName");
    }
    out.clear();
    if (WKVariableMgr::getVariableMgr()->substituteVariables(scope, written, out, unresolved,
                                                             written, false, false,
                                                             false) == WKVariableMgr::kResolved) {
        logMessage(kSource, 8, "%s: ended", kFn);
        return true;
    }
    logMessage(kSource, 8, "%s: ended, variable substitute failed", kFn);
    return false;
}

// The result is appended, so callers pass an empty text; setJobStatusInfo clears its buffer
// between two lists for this reason. With D=/tmp, "a.txt, ,#{D}/b" gives "a.txt,/tmp/b".
void WKMetadataInfo::_substituteFileNames(const std::string& list, std::string& out,
                                          bool plainJobScope) const {
    static const char* const kFn = "WKMetadataInfo::_substituteFileNames()";
    logMessage(kSource, 8, "%s: entered", kFn);
    std::list<std::string> entries;
    WKStringTokenizer::split(list, entries, ",");
    for (const std::string& entry : entries) {
        std::string substituted;
        std::list<std::string> unresolved;
        if (!_substituteVariables(entry, substituted, unresolved, plainJobScope) &&
            !unresolved.empty()) {
            std::string names;
            for (const std::string& name : unresolved) {
                // For the unresolved names A and B the message shows "#{A}, #{B}". The entry is
                // only reported and stays in the list; writeExtendedAttributes later passes over
                // names that still hold a reference.
                names += (names.empty() ? "#{" : ", #{") + name + "}";
            }
            WKI18NMsg msg(26400, 3);
            msg << names << entry;
            logMessage(kSource, 3, "%s: %s: %m", kFn, msg.getText().c_str());
        }
        WKUtils::stripChars(substituted, " \t");
        // Tested after the substitution, so an entry whose variable resolves to blanks is dropped
        // as well.
        if (!substituted.empty()) {
            out += substituted + ",";
        }
    }
    if (!out.empty() && out.back() == ',') {
        out.pop_back();
    }
    logMessage(kSource, 8, "%s: ended", kFn);
}

// Neither capture calls this, so the environment shown in the history text and in the attribute
// lines is what the latest call left. A null job empties it.
WKMetadataInfo::ValueMap WKMetadataInfo::getEnvVariables(const Ref<WKJobInstance>& job) {
    m_envVariables.clear();
    if (job == nullptr) {
        return m_envVariables;
    }
    std::string name = job->getName();
    std::string scope = name.substr(0, name.rfind('%'));
    Ref<WKJob> definition = job->getJob();
    if (definition != nullptr) {
        WKFlowUtils::resolveNameValueList(scope, definition->getAttribute("JobEnvVars"),
                                          m_envVariables);
        WKFlowUtils::resolveNameValueList(scope, definition->getAttribute("ParentEnvVars"),
                                          m_envVariables);
    }
    return m_envVariables;
}

// For an array this must follow the capture, which supplies the texts resolved here. Those texts
// in m_values are not changed; the results go to m_elementValues, which is emptied first, so every
// index starts from the same originals and nothing of the previous element remains.
void WKMetadataInfo::setJobStatusInfo(int index, const WKJobStatusInfo& status) {
    m_elementValues.clear();
    // Stored before the substitutions below, because _substituteVariables reads CurrentIndex for
    // both the scope and the index forms.
    m_values["CurrentIndex"] = std::to_string(index);
    m_values["Status"] = status.exitCode;
    m_values["StartTime"] = status.startTime;
    m_values["FinishTime"] = status.finishTime;
    if (m_kind != kJobArray) {
        return;
    }
    // What the element resolves in its own scope, with its index in place.
    std::list<std::string> unresolved;
    std::string value;
    (void)_substituteVariables(getValue("SubmissionCmd"), value, unresolved, false);
    m_elementValues["SubmissionCmd"] = value;
    unresolved.clear();
    (void)_substituteVariables(getValue("JobWorkDir"), value, unresolved, false);
    m_elementValues["JobWorkDir"] = value;
    std::string files;
    _substituteFileNames(getValue("InputFiles"), files, false);
    m_elementValues["InputFiles"] = files;
    files.clear();
    _substituteFileNames(getValue("OutputFiles"), files, false);
    m_elementValues["OutputFiles"] = files;
    const std::string text = std::to_string(index);
    // Comes last so that the four values above keep their place: a user variable named
    // "JobWorkDir", for example, does not replace the element's directory.
    _resolveVariables(getValue("JobName") + "[" + text + "]", m_elementValues, text);
}

// A flow gives for example "|Version=2|FlowWorkDir=/work|UserVariables=A=1;B=2". The file lists
// appear only with provenance on, while the variable parts are written in either case, even when
// their maps are empty.
std::string WKMetadataInfo::generateMetadataHistoryLog() const {
    static const char* const kFn = "WKMetadataInfo::generateMetadataHistoryLog()";
    logMessage(kSource, 8, "%s: entered", kFn);
    std::string text;
    if (m_values.empty()) {
        return text;
    }
    if (m_kind == kFlow) {
        text += "|Version=" + getValue("DefVersion") + "|FlowWorkDir=" + getValue("FlowWorkDir");
    } else if (m_kind == kJob) {
        text +=
            "|SubmissionCmd=" + getValue("SubmissionCmd") + "|JobWorkDir=" + getValue("JobWorkDir");
    } else {
        // The array's record leaves the command out.
        text += "|JobWorkDir=" + getValue("JobWorkDir");
    }
    if (_provenanceEnabled()) {
        text += "|InputFiles=" + getValue("InputFiles") + "|OutputFiles=" + getValue("OutputFiles");
    }
    text += "|UserVariables=";
    _appendMapText(m_userVariables, text, kHistoryItemLimit);
    if (m_kind != kFlow) {
        text += "|EnvVariables=";
        _appendMapText(m_envVariables, text, kHistoryItemLimit);
    }
    logMessage(kSource, 8, "%s: ended", kFn);
    return text;
}

// Uses find because operator[] would add an empty entry for a missing key, and an m_values without
// entries is how the other methods tell that nothing was captured.
std::string WKMetadataInfo::getValue(const std::string& key) const {
    auto found = m_values.find(key);
    return found == m_values.end() ? std::string() : found->second;
}

void WKMetadataInfo::_appendMapText(const ValueMap& values, std::string& out, size_t limit) {
    size_t counter = 0;
    bool first = true;
    for (const auto& entry : values) {
        std::string item = entry.first + "=" + entry.second;
        if (first) {
            out += item;
            // The first item is written whole, however long it is. With items of 60, 30 and 20
            // characters the counter goes to 60, then 60+31=91, which is below 100 and joins with
            // ";", then 91+21=112, which makes the third item start with ";|".
            counter = item.size();
            first = false;
            continue;
        }
        counter += item.size() + 1;
        if (counter < limit) {
            out += ";" + item;
        } else {
            // Every ";|" starts a new item of the record's data.
            out += ";|" + item;
            counter = 0;
        }
    }
}
