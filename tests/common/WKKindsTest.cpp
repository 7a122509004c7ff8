// The table of execution and generator types: each known name with the
// traits the engine asks of it, and nothing for a name it does not know.
#include <gtest/gtest.h>

#include <string>

#include "common/WKKinds.h"

namespace {

using namespace WKKinds;

// One row of the table below, tying a name to its kind and to the full set of traits expected for
// it.
struct Case {
    const char* name;
    Kind kind;
    // Bits joined with or. For example, "oracle" carries kExecution but not kGenerator, while
    // "flow" has it the other way round.
    unsigned traits;
};

// The six traits that "vyr", "script", "local" and "otherbatch" have in common. Kinds with just
// some of them, such as "kymos" with kCompletable and kStartPoint, list those one by one.
const unsigned kCommand = kHoldable | kHoldableInArray | kStartPoint | kArrayStartPoint |
                          kArrayStartPointCleared | kCompletable;

// Written out as the comparisons the engine made before asked each name.
const Case kCases[] = {
    {"vyr", Kind::kVyr,
     kExecution | kGenerator | kCommand | kItemEvents | kBatchEvents | kBatchSubmitted |
         kBatchAnswered | kBatchOrScript | kAccessChecked | kUserChecked | kBatchFollower |
         kRunsArrays},
    {"kymos", Kind::kKymos,
     kExecution | kGenerator | kBatchEvents | kBatchAnswered | kCompletable | kStartPoint |
         kMainframeJob | kRunsArrays},
    {"oracle", Kind::kOracle, kExecution | kBatchEvents | kBatchAnswered | kCompletable},
    {"script", Kind::kScript,
     kExecution | kGenerator | kCommand | kBatchEvents | kBatchSubmitted | kBatchOrScript |
         kUserChecked | kRunsArrays},
    {"submissionForm", Kind::kSubmissionForm,
     kExecution | kGenerator | kBatchEvents | kBatchSubmitted | kHoldable | kStartPoint |
         kArrayStartPoint},
    {"local", Kind::kLocal,
     kExecution | kGenerator | kCommand | kItemEvents | kMonitored | kAccessChecked | kUserChecked |
         kLocalJob | kRunsArrays},
    {"otherbatch", Kind::kOtherBatch,
     kExecution | kGenerator | kCommand | kItemEvents | kMonitored | kAccessChecked |
         kOtherBatchJob},
    {"link", Kind::kLink, kExecution | kGenerator | kLinkJob | kRunsArrays},
    {"alarm", Kind::kAlarm, kExecution | kGenerator | kAlarmJob},
    {"manual", Kind::kManual, kExecution | kGenerator | kItemEvents | kManualJob},
    {"variable", Kind::kVariable,
     kExecution | kGenerator | kItemEvents | kBatchEvents | kCompletable | kVariableJob},
    {"FileAgent_v1.0", Kind::kFileAgent, kGenerator | kFileEvents},
    {"jobarray", Kind::kJobArray, kGenerator | kItemEvents | kJobArrayEvents},
    {"flow", Kind::kFlow, kGenerator | kItemEvents},
    {"flowarray", Kind::kFlowArray, kGenerator | kItemEvents},
    {"dynamicflow", Kind::kDynamicFlow, kGenerator | kItemEvents | kDynamic},
    {"dynamicflowarray", Kind::kDynamicFlowArray, kGenerator | kItemEvents | kDynamic},
    {"job_except", Kind::kJobExcept, kGenerator | kExceptions},
    {"jobarray_except", Kind::kJobArrayExcept, kGenerator | kExceptions},
    {"flow_except", Kind::kFlowExcept, kGenerator | kExceptions},
    {"flowarray_except", Kind::kFlowArrayExcept, kGenerator | kExceptions},
    {"dynamicflow_except", Kind::kDynamicFlowExcept, kGenerator | kExceptions | kDynamic},
    {"dynamicflowarray_except", Kind::kDynamicFlowArrayExcept, kGenerator | kExceptions | kDynamic},
};

// Goes from name to kind and back to the name, so two rows swapped in either direction of the
// lookup would be noticed.
TEST(WKKinds, EachKnownNameHasItsKindAndTraits) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kindOf(c.name), c.kind);
        // Compares the whole mask, so a trait too many fails just like a missing one. A new trait
        // given to a known name has to be added to its row here.
        EXPECT_EQ(traitsOf(c.name), c.traits);
        EXPECT_STREQ(nameOf(c.kind), c.name);
    }
}

TEST(WKKinds, AnUnknownNameHasNone) {
    // Names differ from the known ones by case, a suffix or an agent's
    // batch name; none of them borrows a known name's traits.
    for (const char* name :
         {"", "VYR", "vyr ", "Link", "otherbatch.lsf", "jobArray", "fileagent_v1.0", "timer"}) {
        // The lookup is exact: "vyr " fails for its trailing blank, and "fileagent_v1.0" for its
        // case alone.
        SCOPED_TRACE(name);
        EXPECT_EQ(kindOf(name), Kind::kUnknown);
        EXPECT_EQ(traitsOf(name), 0u);
        // Asks for every bit at once. A name without traits must answer false even to that.
        EXPECT_FALSE(has(name, ~0u));
    }
    // The unknown kind gives an empty string, not a null pointer, so callers can compare or print
    // the result directly.
    EXPECT_STREQ(nameOf(Kind::kUnknown), "");
}

// The six types mapped to "vyr" are exactly those whose rows above carry kBatchEvents. The others
// generate their own events, and a name that is not known comes back unchanged, as "unknown"
// shows.
TEST(WKKinds, JobEventsOfTheTypesTheBatchSystemFollowsAreItsOwn) {
    const struct {
        const char* type;
        const char* generator;
    } kMap[] = {{"vyr", "vyr"},
                {"script", "vyr"},
                {"kymos", "vyr"},
                {"oracle", "vyr"},
                {"submissionForm", "vyr"},
                {"variable", "vyr"},
                {"local", "local"},
                {"otherbatch", "otherbatch"},
                {"manual", "manual"},
                {"link", "link"},
                {"alarm", "alarm"},
                {"unknown", "unknown"}};
    for (const auto& m : kMap) {
        EXPECT_EQ(jobEventGeneratorOf(m.type), m.generator) << m.type;
    }
}

// Covers both directions: building an agent's name from a batch name, and taking the batch name
// out of an agent's name again.
TEST(WKKinds, AnOtherBatchSystemsAgentIsNamedAfterIt) {
    EXPECT_EQ(otherBatchAgentOf("lsf"), "otherbatch.lsf");
    const struct {
        const char* name;
        bool agent;
        // What the output string should hold afterwards, which is empty for names that are not an
        // agent's.
        const char* batch;
    } kNames[] = {
        {"otherbatch.lsf", true, "lsf"}, {"otherbatch.", true, ""}, {"otherbatch", false, ""},
        {"otherbatchx.lsf", false, ""},  {"vyr", false, ""},        {"", false, ""}};
    for (const auto& n : kNames) {
        // Made anew for each name, so a batch name found in one round cannot carry over into the
        // next.
        std::string batch;
        EXPECT_EQ(isOtherBatchAgent(n.name, batch), n.agent) << n.name;
        EXPECT_EQ(batch, n.batch) << n.name;
    }
}

}  // namespace
