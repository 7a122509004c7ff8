#pragma once

#include <string>

// The execution types of jobs and the types of event generators, known here
// once with what the engine asks of them. The names are those of flow files,
// stored instances, the wire and the registries, and stay exactly as they
// are; everything else asks the traits (or the kind) of a name instead of
// comparing it with a text of its own.
namespace WKKinds {

// The names.
constexpr const char* kVyr = "vyr";
constexpr const char* kKymos = "kymos";
constexpr const char* kOracle = "oracle";
constexpr const char* kScript = "script";
constexpr const char* kSubmissionForm = "submissionForm";
constexpr const char* kLocal = "local";
constexpr const char* kOtherBatch = "otherbatch";
constexpr const char* kLink = "link";
constexpr const char* kAlarm = "alarm";
constexpr const char* kManual = "manual";
constexpr const char* kVariable = "variable";
constexpr const char* kFileAgent = "FileAgent_v1.0";
constexpr const char* kJobArray = "jobarray";
constexpr const char* kFlow = "flow";
constexpr const char* kFlowArray = "flowarray";
constexpr const char* kDynamicFlow = "dynamicflow";
constexpr const char* kDynamicFlowArray = "dynamicflowarray";
constexpr const char* kJobExcept = "job_except";
constexpr const char* kJobArrayExcept = "jobarray_except";
constexpr const char* kFlowExcept = "flow_except";
constexpr const char* kFlowArrayExcept = "flowarray_except";
constexpr const char* kDynamicFlowExcept = "dynamicflow_except";
constexpr const char* kDynamicFlowArrayExcept = "dynamicflowarray_except";

// One value per known name, for the few places that do something of their
// own for each kind (a switch instead of an if-chain on texts).
enum class Kind {
    kUnknown,
    kVyr,
    kKymos,
    kOracle,
    kScript,
    kSubmissionForm,
    kLocal,
    kOtherBatch,
    kLink,
    kAlarm,
    kManual,
    kVariable,
    kFileAgent,
    kJobArray,
    kFlow,
    kFlowArray,
    kDynamicFlow,
    kDynamicFlowArray,
    kJobExcept,
    kJobArrayExcept,
    kFlowExcept,
    kFlowArrayExcept,
    kDynamicFlowExcept,
    kDynamicFlowArrayExcept,
};

// The questions the engine asks of a name; an unknown name has none.
enum Trait : unsigned {
    // A job's execution type: an agent runs jobs of it.
    kExecution = 1u << 0,
    // An event generator's type.
    kGenerator = 1u << 1,
    // Its events are those of another item of the same flow, on which an
    // item may depend.
    kItemEvents = 1u << 2,
    // The instance follows its jobs through the batch system's job events.
    kBatchEvents = 1u << 3,
    // Its agent submits through the batch system, whose follower publishes
    // its jobs' events.
    kBatchSubmitted = 1u << 4,
    // The batch system's generator answers for it.
    kBatchAnswered = 1u << 5,
    // A batch or script job: it leaves data and metadata behind.
    kBatchOrScript = 1u << 6,
    // Its jobs run under an execution monitor of this host (local jobs and
    // those of other batch systems): killed and suspended through it, their
    // scripts kept as files.
    kMonitored = 1u << 7,
    // Its agent checks the job owner's access before it submits.
    kAccessChecked = 1u << 8,
    // A flow checks the user names of its jobs of this type.
    kUserChecked = 1u << 9,
    // A user may complete its jobs by hand.
    kCompletable = 1u << 10,
    // Its jobs may be held.
    kHoldable = 1u << 11,
    // Its jobs may be held as job arrays.
    kHoldableInArray = 1u << 12,
    // Its jobs may be marked or cleared as a start point.
    kStartPoint = 1u << 13,
    // Its job arrays with an index list may be marked as a start point.
    kArrayStartPoint = 1u << 14,
    // Its job arrays with an index list may be cleared as a start point.
    kArrayStartPointCleared = 1u << 15,
    // A link: it runs nothing and ends as the item it names; not counted
    // among its instance's jobs and not written to the history.
    kLinkJob = 1u << 16,
    // An alarm: it runs nothing but a notification.
    kAlarmJob = 1u << 17,
    // A manual job: a user completes it.
    kManualJob = 1u << 18,
    // A variable job: it completes at once with its branches' events.
    kVariableJob = 1u << 19,
    // The file agent: file conditions.
    kFileEvents = 1u << 20,
    // A job run on this host, standing in for the same batch job.
    kLocalJob = 1u << 21,
    // The batch system's own follower and agent.
    kBatchFollower = 1u << 22,
    // Jobs of another batch system: one agent per batch name.
    kOtherBatchJob = 1u << 23,
    // Mainframe jobs: a finished job's record carries its condition text.
    kMainframeJob = 1u << 24,
    // Dynamic items, only read until the flow expands them.
    kDynamic = 1u << 25,
    // Job arrays.
    kJobArrayEvents = 1u << 26,
    // An exception generator of a kind of item.
    kExceptions = 1u << 27,
    // Its agent runs a job array: each element once, with its index.
    kRunsArrays = 1u << 28,
};

// The kind of a name; Kind::kUnknown for a name not in the table.
Kind kindOf(const std::string& name);

// The traits of a name; 0 for a name not in the table.
unsigned traitsOf(const std::string& name);

// Whether the name has any of the traits.
inline bool has(const std::string& name, unsigned traits) {
    return (traitsOf(name) & traits) != 0;
}

// The name of a kind; empty for Kind::kUnknown.
const char* nameOf(Kind kind);

// The names that have any of the traits, in the table's order, joined by ", ".
std::string namesWith(unsigned traits);

// The generator type of the job events an instance waits for from a job of
// the execution type: the batch system's for the types it follows, else the
// type itself.
std::string jobEventGeneratorOf(const std::string& executionType);

// Whether a job dependency written for the generator type awaited hears a
// job event of the generator type arrived: the same type, or a job run on
// this host standing in for the batch system's job. Not the other way round:
// a dependency written for this host's generator hears its jobs alone.
bool hearsJobEvents(const std::string& awaited, const std::string& arrived);

// The agent of one other batch system is registered as "otherbatch." and
// the system's name.
std::string otherBatchAgentOf(const std::string& batchName);

// Whether the name is that of one other batch system's agent, and the
// system's name (empty after a bare "otherbatch.").
bool isOtherBatchAgent(const std::string& name, std::string& batchName);

}  // namespace WKKinds
