// When a flow instance has ended and with which code: the terminal-node
// criteria over the listed items, and the default criteria over all items.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowCompletionCriteria1.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "instance/WKTerminalNodeCompletionCriteria.h"
#include "support/Watchdog.h"
#include "support/instance/InstanceTestSupport.h"

using insttest::InstanceTest;
using insttest::makeJob;

namespace {

// Only the order of the two times matters: kTen lies 3600 seconds after kNine, so an item ended at
// kTen counts as the later one under the "FromLastItem" rule. Items that share a time need an end
// order to tell them apart.
constexpr time_t kNine = 1700000000;
constexpr time_t kTen = kNine + 3600;

// An instance 12:f with the items a test sets up.
class Criteria : public InstanceTest {
  public:
    // Public: the cases of a table set the instance up through it.
    void build(const std::string& rule, const std::string& exitCodes) {
        // Each call replaces m_flow with a new instance, so the cases of a table share no items.
        // The other helpers dereference m_flow, which is why a test has to build the instance
        // before it adds anything.
        Ref<WKFlow> flow = new WKFlow("f");
        // With an empty rule the attribute is left off altogether, so those cases show the
        // behaviour without a rule, which is the sum of the codes.
        if (!rule.empty()) {
            flow->setAttribute("ExitCodeRule", rule);
        }
        m_flow = new WKFlowInstance(flow);
        m_flow->setId(12);
        m_flow->setName("12:f");
        m_flow->setMainFlowInstance(m_flow.get());
        // A non-empty list adds a link job that carries the list in its ExitCodeValue attribute.
        // It is Done from the start, so the listed items decide unless a case changes its state.
        // With an empty list there is no terminal node and the default criteria apply.
        if (!exitCodes.empty()) {
            m_terminal = job("f:end", "link", {{"ExitCodeValue", exitCodes}});
            m_terminal->setState(WKJobState::Done);
            m_flow->setHasTerminalNode(true);
            // The criteria are reset after the terminal job and its flag are in place, so that the
            // next getCompletionCriteria() is answered for an instance that has a terminal node.
            m_flow->resetCompletionCriteria();
        }
    }

    Ref<WKJobInstance> job(const std::string& key, const std::string& type = "vyr",
                           const std::map<std::string, std::string>& attributes = {}) {
        // The map key is the bare "f:a", while the instance is named "12:f:a". The lists in
        // ExitCodeValue use the form without the id, which is what stripPrefix() leaves of the
        // name.
        Ref<WKJobInstance> made = new WKJobInstance(makeJob(type, key, attributes), "12:" + key);
        // The map owns the record. The null list means that the job awaits no events, and a second
        // job under the same key would replace the first record.
        m_flow->getJobMap()[key] = std::make_unique<WKJobInstanceInfo>(made, nullptr, "And");
        return made;
    }

    Ref<WKJobInstance> jobArray(const std::string& key) {
        Ref<WKJobInstance> made = new WKJobInstance(makeJob("vyr", key), "12:" + key);
        m_flow->getJobArrayMap()[key] =
            std::make_unique<WKJobArrayInstanceInfo>(made, nullptr, "And");
        return made;
    }

    Ref<WKFlowInstance> subFlow(const std::string& key, const std::string& name) {
        Ref<WKFlowInstance> made = new WKFlowInstance(new WKFlow(key));
        made->setId(12);
        // Key and name are passed separately because matching against a list goes by the name:
        // "12:sub" is listed as "sub", although its key is "f:sub".
        made->setName(name);
        made->setKind(WKFlowInstance::kSubFlow);
        m_flow->getSubFlowMap()[key] =
            std::make_unique<WKSubFlowInstanceInfo>(made, nullptr, "And");
        return made;
    }

    Ref<WKFlowArrayInstance> flowArray(const std::string& key, const std::string& name) {
        // The cases set state and exit code on the array itself, so its elements play no part in
        // the verdict.
        Ref<WKFlowArrayInstance> made = new WKFlowArrayInstance(new WKFlow(key), "1", "2");
        made->setName(name);
        m_flow->getFlowArrayMap()[key] =
            std::make_unique<WKFlowArrayInstanceInfo>(made, nullptr, "And");
        return made;
    }

    // The verdict and exit code of the instance's criteria.
    std::pair<int, int> verdict() {
        // The value -99 is a marker that no item is given as its code. A case that expects it back
        // shows that check() returned without touching the exit code.
        int exitCode = -99;
        int result = m_flow->getCompletionCriteria()->check(m_flow.get(), exitCode, false);
        return {result, exitCode};
    }

    static void end(const Ref<WKJobInstance>& job, int state, int code, time_t at = kNine) {
        // The finish time is passed in rather than read from the clock, which keeps the order of
        // the ends fixed. The end order is not set here; cases with equal times set it themselves.
        job->setState(state);
        job->setStatusCode(code);
        job->setFinishTime(WKDateTime(at));
    }

    Ref<WKFlowInstance> m_flow;
    // Set by build() only when it is given a list; otherwise it keeps its former value, which is
    // null in a test that never passes one.
    Ref<WKJobInstance> m_terminal;
};

using Verdict = std::pair<int, int>;
constexpr int kRunning = WKFlowCompletionCriteria::kRunning;
constexpr int kDone = WKFlowCompletionCriteria::kDone;
constexpr int kExit = WKFlowCompletionCriteria::kExit;

}  // namespace

TEST(StripPrefix, CutsUpToTheFirstColon) {
    EXPECT_EQ(WKTerminalNodeCompletionCriteria::stripPrefix("12:job1"), "job1");
    EXPECT_EQ(WKTerminalNodeCompletionCriteria::stripPrefix("job1"), "job1");
    // Only the first colon counts, so the rest of a nested name survives: "12:f:a" becomes "f:a",
    // not "a".
    EXPECT_EQ(WKTerminalNodeCompletionCriteria::stripPrefix("a:b:c"), "b:c");
}

TEST_F(Criteria, TheTerminalNodeDecidesByTheListedItems) {
    struct Case {
        const char* what;
        const char* rule;
        const char* listed;
        std::function<void(Criteria&)> setUp;
        Verdict expected;
    };
    // Every case starts from a Done terminal job, and its third field is the list that job
    // carries. Names that match no item are no error: "f:x,f:y" gives Done with code 0, the same
    // as a list whose items add nothing.
    const std::vector<Case> cases = {
        {"terminal still running",
         "",
         "f:a",
         [](Criteria& t) {
             // The state of the terminal job comes first. Although f:a has already exited with 4,
             // the verdict is running and the exit code keeps its marker.
             t.m_terminal->setState(WKJobState::Running);
             end(t.job("f:a"), WKJobState::Exit, 4);
         },
         {kRunning, -99}},
        {"names no item", "", "f:x,f:y", [](Criteria&) {}, {kDone, 0}},
        {"sum of two done",
         "",
         "f:a,f:b",
         [](Criteria& t) {
             // Without a rule the codes are added, 2 + 3 = 5, and the verdict is Done because
             // neither item exited. A non-zero code of a Done job does not make the flow fail.
             end(t.job("f:a"), WKJobState::Done, 2);
             end(t.job("f:b"), WKJobState::Done, 3);
         },
         {kDone, 5}},
        {"sum with one exited",
         "FromSumOfItems",
         "f:a,,f:b",
         [](Criteria& t) {
             // The empty entry between the two commas is passed over. The sum takes in Done and
             // exited items alike, 2 + 3 = 5, and a single exited item is enough to turn the
             // verdict to Exit.
             end(t.job("f:a"), WKJobState::Done, 2);
             end(t.job("f:b"), WKJobState::Exit, 3);
         },
         {kExit, 5}},
        {"a leading blank matches nothing",
         "",
         "f:a, f:b",
         [](Criteria& t) {
             // List entries are not trimmed, so " f:b" differs from "f:b". The exit with 3 goes
             // unseen and only the 2 of f:a is left.
             end(t.job("f:a"), WKJobState::Done, 2);
             end(t.job("f:b"), WKJobState::Exit, 3);
         },
         {kDone, 2}},
        {"last item: exits win over later dones",
         "FromLastItem",
         "f:a,f:b",
         [](Criteria& t) {
             // Exited items are preferred before times are compared: f:b ended an hour earlier
             // than f:a, yet its code 1 is the result, not 4.
             end(t.job("f:a"), WKJobState::Done, 4, kTen);
             end(t.job("f:b"), WKJobState::Exit, 1, kNine);
         },
         {kExit, 1}},
        {"last item: the latest done",
         "FromLastItem",
         "f:a,f:b",
         [](Criteria& t) {
             end(t.job("f:a"), WKJobState::Done, 4, kTen);
             end(t.job("f:b"), WKJobState::Done, 1, kNine);
         },
         {kDone, 4}},
        {"a running job array keeps the flow running",
         "",
         "f:b,f:arr",
         [](Criteria& t) {
             // The code 3 of f:b has already been written although the verdict is running, so a
             // caller must not take the exit code as final before the verdict says that the flow
             // has ended. A job array in RunSuspended holds the flow in the same way.
             end(t.job("f:b"), WKJobState::Exit, 3);
             t.jobArray("f:arr")->setState(WKJobState::Running);
         },
         {kRunning, 3}},
        {"a suspended running job array too",
         "",
         "f:arr",
         [](Criteria& t) { t.jobArray("f:arr")->setState(WKJobState::RunSuspended); },
         {kRunning, 0}},
        {"an exited job array",
         "",
         "f:arr",
         [](Criteria& t) { end(t.jobArray("f:arr"), WKJobState::Exit, 0); },
         {kExit, 0}},
        {"a sub-flow in Exit with code 0",
         "",
         "sub",
         [](Criteria& t) { t.subFlow("f:sub", "12:sub")->setState(WKFlowState::Exit); },
         {kExit, 0}},
        {"a flow array in Exit with code 0",
         "",
         "fa",
         [](Criteria& t) { t.flowArray("f:fa", "12:fa")->setState(WKFlowState::Exit); },
         {kDone, 0}},
        {"a flow array in Exit with a code",
         "",
         "fa",
         [](Criteria& t) {
             // For a flow array the code decides, not the state: Exit with 6 fails the flow, while
             // the case before, Exit with 0, gives Done. A sub-flow in Exit fails it even with
             // code 0.
             Ref<WKFlowArrayInstance> array = t.flowArray("f:fa", "12:fa");
             array->setState(WKFlowState::Exit);
             array->setExitCode(6);
         },
         {kExit, 6}},
        {"an indexed item name matches the plain name",
         "",
         "sub",
         [](Criteria& t) {
             // The item name loses its id and its index before the comparison: "12:sub(2)" becomes
             // "sub(2)", then "sub", which is the listed name.
             Ref<WKFlowInstance> sub = t.subFlow("f:sub(2)", "12:sub(2)");
             sub->setState(WKFlowState::Done);
             sub->setStatusCode(7);
         },
         {kDone, 7}},
        {"an indexed listed name matches nothing",
         "",
         "sub(2)",
         [](Criteria& t) {
             // The index is cut from the item name but not from the list entry, so "sub" is
             // compared with "sub(2)" and fails to match. The exit with 7 is therefore not
             // counted.
             Ref<WKFlowInstance> sub = t.subFlow("f:sub(2)", "12:sub(2)");
             sub->setState(WKFlowState::Exit);
             sub->setStatusCode(7);
         },
         {kDone, 0}},
        {"a sub-flow and a flow array of one name both count",
         "",
         "w",
         [](Criteria& t) {
             // Both names come down to "w", and the search does not stop at the first match, so
             // the codes add up to 1 + 2 = 3.
             Ref<WKFlowInstance> sub = t.subFlow("f:w", "12:w");
             sub->setState(WKFlowState::Done);
             sub->setStatusCode(1);
             Ref<WKFlowArrayInstance> array = t.flowArray("f:wa", "12:w(1)");
             array->setState(WKFlowState::Done);
             array->setExitCode(2);
         },
         {kDone, 3}},
        {"a listed item that has not run counts nothing",
         "",
         "f:a,f:b",
         [](Criteria& t) {
             // f:a stays in its initial state. Under the terminal node such an item neither holds
             // the flow nor adds a code, whereas the default criteria wait for it.
             t.job("f:a");
             end(t.job("f:b"), WKJobState::Done, 1);
         },
         {kDone, 1}},
    };
    for (const Case& c : cases) {
        build(c.rule, c.listed);
        c.setUp(*this);
        // The instance is judged after the case has set it up. A failed expectation does not end
        // the loop, so the description is what tells the cases apart in the output.
        EXPECT_EQ(verdict(), c.expected) << c.what;
    }
}

TEST_F(Criteria, ListedNamesTakeTheVariablesOfTheInstance) {
    build("", "#{LAST},#{NONE}");
    // The variable is set after build(), so the names in the list are resolved when the criteria
    // are checked, not when the terminal job is created.
    setVariable("12:f", "LAST", "f:a");
    end(job("f:a"), WKJobState::Exit, 5);
    EXPECT_EQ(verdict(), Verdict(kExit, 5));
    // The undefined variable matches no item and does not spoil the other entry. It is reported
    // once, and the comma after the name belongs to the expected text.
    EXPECT_EQ(m_log.count((WKI18NMsg(26284, 4) << "NONE,").getText()), 1);
}

TEST_F(Criteria, AMissingRecordEndsTheFlowInExit) {
    build("", "f:a,f:b");
    end(job("f:a"), WKJobState::Done, 0);
    // The empty record stands under a key that is not in the list, yet it still changes the
    // verdict, because without an instance there is no name to compare. The Done of f:a does not
    // outweigh it.
    m_flow->getJobMap()["f:0"] = nullptr;
    // Not Done with code -1: what could not be seen is not success.
    EXPECT_EQ(verdict(), Verdict(kExit, -1));
}

TEST_F(Criteria, TheTerminalJobIsTheLastLinkWithCodesAndIsFoundOnce) {
    build("", "f:a");
    // The same definition attributes on a second link job that sorts later.
    Ref<WKJobInstance> later = job("f:zz", "link", {{"ExitCodeValue", "f:a"}});
    // The search takes the last candidate in key order: "f:zz" sorts after "f:end", so the job
    // added by build() is passed over.
    EXPECT_EQ(m_flow->getTerminalJobInstance(), later);
    // Cached: a newer candidate is not looked for until the cache is reset.
    Ref<WKJobInstance> latest = job("f:zzz", "link", {{"ExitCodeValue", "f:b"}});
    EXPECT_EQ(m_flow->getTerminalJobInstance(), later);
    m_flow->resetTerminalJobInstance();
    EXPECT_EQ(m_flow->getTerminalJobInstance(), latest);
    // The flag outranks the cache: the job found just before is no longer returned, and no reset
    // is needed for that.
    m_flow->setHasTerminalNode(false);
    EXPECT_EQ(m_flow->getTerminalJobInstance(), nullptr);
}

TEST_F(Criteria, TheDefaultCriteriaJudgeEveryItem) {
    struct Case {
        const char* what;
        const char* rule;
        std::function<void(Criteria&)> setUp;
        Verdict expected;
    };
    const std::vector<Case> cases = {
        {"no items at all", "", [](Criteria&) {}, {kDone, 0}},
        {"one exited while another runs",
         "",
         [](Criteria& t) {
             // A failed item ends the flow at once under the default criteria, without waiting for
             // f:b. Under a terminal node, a running listed item holds the flow even when another
             // has exited.
             end(t.job("f:a"), WKJobState::Exit, 2);
             t.job("f:b")->setState(WKJobState::Running);
         },
         {kExit, 2}},
        {"all done with code 0",
         "FromLastItem",
         [](Criteria& t) {
             end(t.job("f:a"), WKJobState::Done, 0);
             end(t.jobArray("f:arr"), WKJobState::Done, 0);
         },
         {kDone, 0}},
        {"two failed, summed",
         "",
         [](Criteria& t) {
             // Killed counts as a failure just as Exit does, and the codes are added whatever the
             // times: 2 + 3 = 5.
             end(t.job("f:a"), WKJobState::Exit, 2, kNine);
             end(t.job("f:b"), WKJobState::Killed, 3, kTen);
         },
         {kExit, 5}},
        {"two failed, the later one",
         "FromLastItem",
         [](Criteria& t) {
             end(t.job("f:a"), WKJobState::Exit, 2, kTen);
             end(t.job("f:b"), WKJobState::Killed, 3, kNine);
         },
         {kExit, 2}},
        {"two failed in one second, the one that ended last",
         "FromLastItem",
         [](Criteria& t) {
             Ref<WKJobInstance> a = t.job("f:a");
             Ref<WKJobInstance> b = t.job("f:b");
             // The finish times are equal and cannot decide, so the end order does: 200 is above
             // 100, and f:b gives the 4.
             end(a, WKJobState::Exit, 3, kNine);
             end(b, WKJobState::Exit, 4, kNine);
             a->setEndOrder(100);
             b->setEndOrder(200);
         },
         {kExit, 4}},
        {"a job and a job array done in one second, the one that ended last",
         "FromLastItem",
         [](Criteria& t) {
             // The items come from two different maps, so neither the map nor the order of
             // creation may decide. The job has end order 300 against 200 for the array, which
             // gives code 1.
             Ref<WKJobInstance> arr = t.jobArray("f:arr");
             Ref<WKJobInstance> a = t.job("f:a");
             end(a, WKJobState::Done, 1, kNine);
             end(arr, WKJobState::Done, 2, kNine);
             a->setEndOrder(300);
             arr->setEndOrder(200);
         },
         {kDone, 1}},
        {"the rule in another case is the sum",
         "fromlastitem",
         [](Criteria& t) {
             // The rule is compared with case in mind. An unknown spelling falls back to the sum,
             // 2 + 3 = 5, where the last item would have given 2.
             end(t.job("f:a"), WKJobState::Done, 2, kTen);
             end(t.job("f:b"), WKJobState::Done, 3, kNine);
         },
         {kDone, 5}},
        {"alarm and link jobs only",
         "",
         [](Criteria& t) {
             // Neither job holds the flow, even though the alarm job is running and the link job
             // has not run.
             t.job("f:alarm", "alarm")->setState(WKJobState::Running);
             t.job("f:link", "link");
         },
         {kDone, 0}},
        {"killed with its batch job still known",
         "",
         [](Criteria& t) {
             Ref<WKJobInstance> a = t.job("f:a");
             end(a, WKJobState::Killed, 1);
             // The job id shows that the batch job may still exist. Until it is cleared the kill
             // does not count as an end, so the code 1 is not reported either.
             a->setJobId(42);
         },
         {kRunning, 0}},
        {"a running job array",
         "",
         [](Criteria& t) { t.jobArray("f:arr")->setState(WKJobState::Running); },
         {kRunning, 0}},
        {"sub-flows and flow arrays count as items",
         "",
         [](Criteria& t) {
             // The codes of both kinds are added, 1 + 4 = 5, and the flow array in Exit makes the
             // verdict a failure although the sub-flow is Done.
             Ref<WKFlowInstance> sub = t.subFlow("f:s", "12:f:s");
             sub->setState(WKFlowState::Done);
             sub->setStatusCode(1);
             Ref<WKFlowArrayInstance> array = t.flowArray("f:fa", "12:f:fa");
             array->setState(WKFlowState::Exit);
             array->setExitCode(4);
         },
         {kExit, 5}},
        {"a waiting sub-flow keeps the flow running",
         "",
         [](Criteria& t) { t.subFlow("f:s", "12:f:s"); },
         {kRunning, 0}},
    };
    for (const Case& c : cases) {
        build(c.rule, "");
        c.setUp(*this);
        EXPECT_EQ(verdict(), c.expected) << c.what;
    }
}

TEST_F(Criteria, UnderIgnoreWaitingAJobThatNeverRanAddsNothing) {
    Ref<WKFlow> flow = new WKFlow("f");
    // build() sets no attribute but the exit code rule, so this instance is put together by hand,
    // with updateExitCondition() called before the first check.
    flow->setAttribute("ExitConditionIgnoreWaitingActivities", "Yes");
    m_flow = new WKFlowInstance(flow);
    m_flow->setId(12);
    m_flow->setName("12:f");
    m_flow->setMainFlowInstance(m_flow.get());
    m_flow->updateExitCondition();
    end(job("f:a"), WKJobState::Done, 2);
    job("f:never");
    EXPECT_EQ(verdict(), Verdict(kDone, 2));
    // Re-evaluated after a resume, the waiting job holds the flow again.
    int exitCode = 0;
    EXPECT_EQ(m_flow->getCompletionCriteria()->check(m_flow.get(), exitCode, true), kRunning);
}

TEST_F(Criteria, TheTerminalJobIsReadAndResetUnderItsLock) {
    build("", "f:a");
    std::atomic<bool> stop{false};
    Watchdog watchdog("terminal job reset");
    std::thread resetter([&] {
        for (int i = 0; i < 500; ++i) {
            m_flow->resetTerminalJobInstance();
        }
        // Set after the last reset, which lets the reading loop run alongside all 500 of them.
        stop = true;
    });
    int reads = 0;
    // At least one read, however fast the resetter runs on a loaded host.
    while (reads == 0 || !stop.load()) {
        // Every reference handed out is a whole one of the terminal job.
        EXPECT_EQ(m_flow->getTerminalJobInstance(), m_terminal);
        ++reads;
    }
    // The thread uses locals by reference and has to be joined before they go. The loop uses
    // EXPECT rather than ASSERT, since an early return would destroy a joinable thread and
    // terminate the program.
    resetter.join();
    EXPECT_GT(reads, 0);
}

// A chain of link jobs judged event by event: criteria that keep their
// remembered item and the hints of the events reach the verdict a judgement
// of every item reaches, also when a hint names an alarm job, an item that
// has ended or one that is gone.
TEST_F(Criteria, HintsOfTheLatestEventGiveTheVerdictOfAFullJudgement) {
    using Item = std::pair<WKWorkItemInfo::Kind, std::string>;
    build("", "");
    Ref<WKJobInstance> a = job("f:a", "link");
    Ref<WKJobInstance> b = job("f:b", "link");
    Ref<WKJobInstance> c = job("f:c", "link");
    Ref<WKJobInstance> alarm = job("f:alarm", "alarm");
    // A batch job that ended before: link jobs' own ends do not count.
    Ref<WKJobInstance> batch = job("f:batch");
    end(batch, WKJobState::Done, 0);
    // This object lives through all the steps, apart from the criteria the instance itself holds,
    // so that what it remembers from one check is carried into the next.
    Ref<WKFlowCompletionCriteria> kept = new WKFlowCompletionCriteria1();
    auto submit = [this](const std::string& key, const Ref<WKJobInstance>& item) {
        // The key must belong to a job added before: the subscript would otherwise insert an empty
        // record, which is then dereferenced.
        m_flow->getJobMap()[key]->m_submitted = true;
        item->setState(WKJobState::Running);
    };
    // The verdicts are those a judgement of every item gives (see the table
    // above); a second criteria object is not asked beside the kept one, as
    // it would take the items' following over and force full judgements.
    auto same = [&](const char* step, int expected) {
        int exitCode = -1;
        EXPECT_EQ(kept->check(m_flow.get(), exitCode, false), expected) << step;
    };
    submit("f:a", a);
    same("the first job runs", kRunning);
    end(a, WKJobState::Done, 0);
    submit("f:b", b);
    // Hints name items by kind and map key, without the id of the instance, and are given before
    // the check they are meant for.
    kept->suggestPending({Item(WKWorkItemInfo::Kind::kJob, "f:b")});
    same("its successor was started by its end", kRunning);
    end(b, WKJobState::Done, 0);
    submit("f:c", c);
    submit("f:alarm", alarm);
    // The alarm job is never judged; the ended one and the missing one prove
    // nothing; the last job does.
    kept->suggestPending(
        {Item(WKWorkItemInfo::Kind::kJob, "f:c"), Item(WKWorkItemInfo::Kind::kJob, "f:b"),
         Item(WKWorkItemInfo::Kind::kJob, "f:gone"), Item(WKWorkItemInfo::Kind::kJob, "f:alarm")});
    same("the last job runs beside an alarm", kRunning);
    end(c, WKJobState::Done, 0);
    kept->suggestPending(
        {Item(WKWorkItemInfo::Kind::kJob, "f:alarm"), Item(WKWorkItemInfo::Kind::kJob, "f:c")});
    same("only the alarm job is left", kDone);
    // A failure is never hidden by a hint that still runs.
    end(batch, WKJobState::Exit, 3);
    // f:b is put back to Running so that the hint is true. Following it alone would give running,
    // but the exit of the batch job has to win.
    b->setState(WKJobState::Running);
    kept->suggestPending({Item(WKWorkItemInfo::Kind::kJob, "f:b")});
    same("one job exited while another runs", kExit);
}
