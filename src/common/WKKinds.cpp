/*
 * Answers questions about the names of job and event generator types from one constant table of
 * name, kind and trait bits. Look-ups by name go through rowOf, which indexes the table in a hash
 * map on its first call; look-ups by kind or by trait walk the table itself. The helpers at the
 * end build on these answers to choose a job's event generator, match dependencies with events,
 * and form or split the agent names of other batch systems.
 */
#include "common/WKKinds.h"

#include <string_view>
#include <unordered_map>

namespace WKKinds {

namespace {

// A name without a row here counts as unknown: kindOf gives Kind::kUnknown and traitsOf gives 0. A
// new kind therefore needs its row as well as its constant and its enum value.
struct Row {
    const char* name;
    Kind kind;
    // Trait bits joined with "|"; tests ask whether any of the bits given is set, not whether all
    // are.
    unsigned traits;
};

// The jobs that run a command somewhere: held, rerun and marked in arrays
// alike.
constexpr unsigned kRunsCommand = kHoldable | kHoldableInArray | kStartPoint | kArrayStartPoint |
                                  kArrayStartPointCleared | kCompletable;
// For types that both run jobs and generate events. The oracle row has kExecution alone, and the
// rows from the file agent down have kGenerator without kExecution.
constexpr unsigned kAgent = kExecution | kGenerator;

// clang-format off
const Row kRows[] = {
    {kVyr, Kind::kVyr, kAgent | kRunsCommand | kItemEvents | kBatchEvents | kBatchSubmitted |
        kBatchAnswered | kBatchOrScript | kAccessChecked | kUserChecked | kBatchFollower |
        kRunsArrays},
    {kKymos, Kind::kKymos, kAgent | kBatchEvents | kBatchAnswered | kCompletable | kStartPoint |
        kMainframeJob | kRunsArrays},
    {kOracle, Kind::kOracle, kExecution | kBatchEvents | kBatchAnswered | kCompletable},
    {kScript, Kind::kScript, kAgent | kRunsCommand | kBatchEvents | kBatchSubmitted |
        kBatchOrScript | kUserChecked | kRunsArrays},
    {kSubmissionForm, Kind::kSubmissionForm, kAgent | kBatchEvents | kBatchSubmitted | kHoldable |
        kStartPoint | kArrayStartPoint},
    {kLocal, Kind::kLocal, kAgent | kRunsCommand | kItemEvents | kMonitored | kAccessChecked |
        kUserChecked | kLocalJob | kRunsArrays},
    {kOtherBatch, Kind::kOtherBatch, kAgent | kRunsCommand | kItemEvents | kMonitored |
        kAccessChecked | kOtherBatchJob},
    {kLink, Kind::kLink, kAgent | kLinkJob | kRunsArrays},
    {kAlarm, Kind::kAlarm, kAgent | kAlarmJob},
    {kManual, Kind::kManual, kAgent | kItemEvents | kManualJob},
    {kVariable, Kind::kVariable, kAgent | kItemEvents | kBatchEvents | kCompletable |
        kVariableJob},
    {kFileAgent, Kind::kFileAgent, kGenerator | kFileEvents},
    {kJobArray, Kind::kJobArray, kGenerator | kItemEvents | kJobArrayEvents},
    {kFlow, Kind::kFlow, kGenerator | kItemEvents},
    {kFlowArray, Kind::kFlowArray, kGenerator | kItemEvents},
    {kDynamicFlow, Kind::kDynamicFlow, kGenerator | kItemEvents | kDynamic},
    {kDynamicFlowArray, Kind::kDynamicFlowArray, kGenerator | kItemEvents | kDynamic},
    {kJobExcept, Kind::kJobExcept, kGenerator | kExceptions},
    {kJobArrayExcept, Kind::kJobArrayExcept, kGenerator | kExceptions},
    {kFlowExcept, Kind::kFlowExcept, kGenerator | kExceptions},
    {kFlowArrayExcept, Kind::kFlowArrayExcept, kGenerator | kExceptions},
    {kDynamicFlowExcept, Kind::kDynamicFlowExcept, kGenerator | kExceptions | kDynamic},
    {kDynamicFlowArrayExcept, Kind::kDynamicFlowArrayExcept, kGenerator | kExceptions | kDynamic},
};
// clang-format on

// Every item a start registers asks its kinds several times: one hashed
// look-up instead of comparing the name with each row's in turn.
const Row* rowOf(const std::string& name) {
    // The keys view the name literals and the values point into kRows. Both last as long as the
    // program, so the map owns no text and a returned row stays valid.
    static const std::unordered_map<std::string_view, const Row*> rows = [] {
        std::unordered_map<std::string_view, const Row*> byName;
        for (const Row& row : kRows) {
            // The first row of a name answers for it, as the walk did.
            (void)byName.emplace(row.name, &row);
        }
        return byName;
    }();
    auto found = rows.find(std::string_view(name));
    return found != rows.end() ? found->second : nullptr;
}

}  // namespace

Kind kindOf(const std::string& name) {
    const Row* row = rowOf(name);
    return row != nullptr ? row->kind : Kind::kUnknown;
}

unsigned traitsOf(const std::string& name) {
    const Row* row = rowOf(name);
    return row != nullptr ? row->traits : 0u;
}

// Walks the table, since the map is keyed by name only. Kind::kUnknown has no row and so falls
// through to the empty text.
const char* nameOf(Kind kind) {
    for (const Row& row : kRows) {
        if (row.kind == kind) {
            return row.name;
        }
    }
    return "";
}

// For example, kMonitored gives "local, otherbatch". Reordering the rows changes this text, and a
// mask of 0 gives an empty one.
std::string namesWith(unsigned traits) {
    std::string names;
    for (const Row& row : kRows) {
        if ((row.traits & traits) != 0) {
            names += (names.empty() ? "" : ", ") + std::string(row.name);
        }
    }
    return names;
}

// "script" and "variable" give "vyr", while "local" gives "local". An unknown name has no traits
// and comes back unchanged.
std::string jobEventGeneratorOf(const std::string& executionType) {
    return has(executionType, kBatchEvents) ? kVyr : executionType;
}

// Awaiting "vyr" hears an arrived "local", but awaiting "local" does not hear "vyr". Equal names
// match before the table is asked, even if they are unknown.
bool hearsJobEvents(const std::string& awaited, const std::string& arrived) {
    return awaited == arrived || (has(awaited, kBatchFollower) && has(arrived, kLocalJob));
}

std::string otherBatchAgentOf(const std::string& batchName) {
    return std::string(kOtherBatch) + "." + batchName;
}

// "otherbatch.a.b" gives "a.b", as only the prefix is cut off. Plain "otherbatch" lacks the dot
// and is refused; batchName is then left as it was.
bool isOtherBatchAgent(const std::string& name, std::string& batchName) {
    const std::string prefix = otherBatchAgentOf("");
    if (name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    batchName = name.substr(prefix.size());
    return true;
}

}  // namespace WKKinds
