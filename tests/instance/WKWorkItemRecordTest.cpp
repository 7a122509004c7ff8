// The records of the work items of a flow instance and their archive forms,
// older ones included.
#include <gtest/gtest.h>

#include <memory>

#include "common/LockRank.h"
#include "common/WKArchive.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "instance/WKEventState.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKItemStateTally.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "support/instance/InstanceTestSupport.h"

using insttest::fixture;
using insttest::InstanceTest;
using insttest::makeJob;
using insttest::thrownCode;

namespace {

// Writes records of work items to files in the test's work directory and reads them back, to pin
// which fields the archive keeps, which it drops and how older or broken files behave. The
// constructor stores a flow with one job array, whose job the tests share through m_array; write
// and read then carry a record through a file, and value gives the raw text that a test looks for
// or breaks in it.
class WorkItemRecord : public InstanceTest {
  protected:
    // Expectations here are EXPECT and not ASSERT, since a fatal assertion returns from its
    // function and cannot be used in a constructor. getJob hands the stored job out through
    // m_array.
    WorkItemRecord() {
        Ref<WKFlow> flow = new WKFlow("ops");
        flow->addJobArray(makeJob("vyr", "ops:arr"), "[1-4:1]");
        // The records are written with the stored definition's job.
        EXPECT_TRUE(storeFlow("ops%%%%%1", flow)->getJob("ops:arr", m_array));
    }

    // Takes the pointer by reference, so the record stays with the caller after writing. Closing
    // before the return lets the test read the file at once.
    template <class Record>
    void write(const std::string& name, const std::unique_ptr<Record>& record) {
        WKArchive out(m_work.file(name), WKArchive::WRITE);
        out << record;
        out.close();
    }

    // The pointer starts out null and the archive fills it, so callers check it before use. A
    // storage exception passes through to the caller, which the tests of broken tags rely on.
    template <class Record>
    std::unique_ptr<Record> read(const std::string& path) {
        WKArchive in(path, WKArchive::READ);
        std::unique_ptr<Record> record;
        in >> record;
        return record;
    }

    // The text of an archive value: its length line and its bytes.
    static std::string value(const std::string& text) {
        // The text "And" becomes "3\nAnd\n". Numbers such as a list's count stand in the archive
        // without a length line, which is why tests add "0\n" by hand.
        return std::to_string(text.size()) + "\n" + text + "\n";
    }

    Ref<WKJob> m_array;
};

}  // namespace

TEST_F(WorkItemRecord, AJobRecordWithoutEventsKeepsNone) {
    Ref<WKJobInstance> job = new WKJobInstance(m_array, "12:ops:arr");
    auto record = std::make_unique<WKJobInstanceInfo>(job, nullptr, "And");
    // Both marks are raised before writing, so finding them false afterwards shows that the
    // archive dropped them.
    record->m_submitted = true;
    record->m_toRun = true;
    write("job.dat", record);
    // The searched text is one unbroken run: the end of the job instance, an empty list, the
    // combine type and the end of the record. A null event list is thus written as a list of zero
    // entries, and that list is read back as null.
    EXPECT_NE(m_work.read("job.dat").find(value("</WKJobInstance>") + value("<List>") + "0\n" +
                                          value("</List>") + value("And") +
                                          value("</WKJobInstanceInfo>")),
              std::string::npos);
    auto back = read<WKJobInstanceInfo>(m_work.file("job.dat"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_pEvents, nullptr);
    EXPECT_EQ(back->m_CombineType, "And");
    EXPECT_EQ(back->m_jobInstance->getName(), "12:ops:arr");
    // The run's marks are not kept.
    EXPECT_FALSE(back->m_submitted);
    EXPECT_FALSE(back->m_toRun);
}

TEST_F(WorkItemRecord, AwaitedEventsKeepTheirEventOnlyOnceReceived) {
    Ref<WKJobInstance> job = new WKJobInstance(m_array, "12:ops:arr");
    auto events = std::make_unique<WKEventStateList>();
    Ref<WKEventDef> waited = new WKJobEventDef("12:ops:a", WKJobEventDef::Done);
    Ref<WKEventDef> arrived = new WKJobEventDef("12:ops:b", WKJobEventDef::Done);
    events->emplace_back(waited);
    events->back().m_subscriptionId = 7;
    events->emplace_back(arrived);
    events->back().m_subscriptionId = 8;
    // The received flag decides whether the event is written. Both entries hold an event in the
    // end, but just this one is marked, so just this one gets its event back.
    events->back().m_received = true;
    events->back().m_event = new WKJobEvent(arrived, 0, 0, 0, 0, 0.0, 0.0, 0.0);
    // An event held while not received is not kept.
    events->front().m_event = new WKJobEvent(waited, 0, 0, 0, 0, 0.0, 0.0, 0.0);
    // The list moves into the record here, so entries must be set up before this line. The
    // definitions stay reachable through waited and arrived for the comparisons below.
    auto record = std::make_unique<WKJobInstanceInfo>(job, std::move(events), "Or");
    write("events.dat", record);
    auto back = read<WKJobInstanceInfo>(m_work.file("events.dat"));
    ASSERT_NE(back->m_pEvents, nullptr);
    ASSERT_EQ(back->m_pEvents->size(), 2u);
    const WKEventState& first = back->m_pEvents->front();
    const WKEventState& second = back->m_pEvents->back();
    EXPECT_EQ(first.m_subscriptionId, 7);
    EXPECT_FALSE(first.m_received);
    EXPECT_EQ(first.m_event, nullptr);
    // Reading creates new definition objects, so they are compared by content with equals, not by
    // pointer.
    EXPECT_TRUE(first.m_eventDef->equals(waited.get()));
    EXPECT_EQ(second.m_subscriptionId, 8);
    EXPECT_TRUE(second.m_received);
    ASSERT_NE(second.m_event, nullptr);
    EXPECT_TRUE(second.m_event->getEventDef()->equals(arrived.get()));
    EXPECT_EQ(back->m_CombineType, "Or");
}

TEST_F(WorkItemRecord, AJobArrayRecordRoundTripsWithoutItsRunTimeParts) {
    Ref<WKJobInstance> job = new WKJobInstance(m_array, "12:ops:arr");
    job->setIndexList("[1-4:1]");
    auto record = std::make_unique<WKJobArrayInstanceInfo>(job, nullptr, "And");
    WKJobArrayElementInfo element;
    element.m_state = WKJobState::Exit;
    element.m_exitCode = 3;
    element.m_startTime = WKDateTime(1000);
    element.m_finishTime = WKDateTime(2000);
    record->m_mElements[2] = element;
    // Indexing creates element 1 with default values and sets its state alone, while element 2
    // carries an exit code and both times.
    record->m_mElements[1].m_state = WKJobState::Done;
    Ref<WKJobInstance> range = new WKJobInstance(m_array, "12:ops:arr%1");
    range->setIndexList("[1-4:1]");
    range->setJobId(501);
    record->m_rangeJobInstances.push_back(range);
    // One decimal more than the archive keeps: 1.1234567 comes back rounded to 1.123457, where
    // cutting off would give 1.123456. The other two usages fit and return unchanged.
    record->m_cpuUsage = 1.1234567;
    record->m_memoryUsage = 2.5;
    record->m_swapUsage = 3.25;
    record->m_statusCode = 4;
    // From here on the fields get values unlike those expected after reading, so a field that
    // slipped into the archive would show up.
    record->m_submitted = true;
    record->m_toSubmit = true;
    record->m_indexText = "[1-4]";
    record->m_subscriptionIds = {1, 2};
    write("array.dat", record);

    auto back = read<WKJobArrayInstanceInfo>(m_work.file("array.dat"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_jobInstance->getIndexList(), "[1-4:1]");
    // The size is checked before the lookups, because indexing a missing element would quietly
    // insert a default one.
    ASSERT_EQ(back->m_mElements.size(), 2u);
    EXPECT_EQ(back->m_mElements[1].m_state, WKJobState::Done);
    EXPECT_EQ(back->m_mElements[2].m_exitCode, 3);
    EXPECT_EQ(back->m_mElements[2].m_startTime.getTime(), 1000);
    EXPECT_EQ(back->m_mElements[2].m_finishTime.getTime(), 2000);
    ASSERT_EQ(back->m_rangeJobInstances.size(), 1u);
    EXPECT_EQ(back->m_rangeJobInstances.front()->getName(), "12:ops:arr%1");
    EXPECT_EQ(back->m_rangeJobInstances.front()->getJobId(), 501);
    // Doubles keep six decimals.
    EXPECT_DOUBLE_EQ(back->m_cpuUsage, 1.123457);
    EXPECT_DOUBLE_EQ(back->m_memoryUsage, 2.5);
    EXPECT_DOUBLE_EQ(back->m_swapUsage, 3.25);
    EXPECT_EQ(back->m_statusCode, 4);
    EXPECT_FALSE(back->m_submitted);
    EXPECT_FALSE(back->m_toSubmit);
    EXPECT_EQ(back->m_indexText, "");
    EXPECT_TRUE(back->m_subscriptionIds.empty());

    // An empty element map is a map of none.
    auto empty = std::make_unique<WKJobArrayInstanceInfo>(job, nullptr, "And");
    write("empty.dat", empty);
    EXPECT_NE(m_work.read("empty.dat").find(value("<Map>") + "0\n" + value("</Map>")),
              std::string::npos);
}

TEST_F(WorkItemRecord, OlderJobArrayRecordsReadThroughTheirForms) {
    // 10.11: each element only had its state.
    auto states = read<WKJobArrayInstanceInfo>(fixture("jobarray-10.11.dat"));
    ASSERT_NE(states, nullptr);
    EXPECT_EQ(states->m_jobInstance->getState(), WKJobState::Exit);
    ASSERT_EQ(states->m_mElements.size(), 3u);
    for (const auto& entry : states->m_mElements) {
        EXPECT_EQ(entry.second.m_exitCode, 0) << entry.first;
        // An element without a finish time may hold zero or a negative time, so the check accepts
        // both.
        EXPECT_LE(entry.second.m_finishTime.getTime(), 0) << entry.first;
    }
    // The elements are 1, 2 and 4: the keys come from the file and need not be consecutive.
    EXPECT_EQ(states->m_mElements[1].m_state, WKJobState::Done);
    EXPECT_EQ(states->m_mElements[2].m_state, WKJobState::Exit);
    EXPECT_EQ(states->m_mElements[4].m_state, WKJobState::Killed);
    EXPECT_DOUBLE_EQ(states->m_swapUsage, 3.5);
    EXPECT_EQ(states->m_statusCode, 4);
    // The text starts non-empty to show that the method appends and adds no separator of its own
    // in front. Elements 2 (Exit) and 4 (Killed) count as failed and 1 (Done) does not, so "abc"
    // becomes "abc2,4".
    std::string failed = "abc";
    states->appendFailedElements(failed);
    EXPECT_EQ(failed, "abc2,4");

    // 5.1: the ranges were whole records, their range after them.
    auto ranges = read<WKJobArrayInstanceInfo>(fixture("jobarray-5.1.dat"));
    ASSERT_NE(ranges, nullptr);
    EXPECT_EQ(ranges->m_jobInstance->getName(), "12:ops:arr");
    EXPECT_EQ(ranges->m_mElements[3].m_state, WKJobState::Running);
    ASSERT_EQ(ranges->m_rangeJobInstances.size(), 2u);
    EXPECT_EQ(ranges->m_rangeJobInstances.front()->getName(), "12:ops:arr%1");
    EXPECT_EQ(ranges->m_rangeJobInstances.back()->getJobId(), 502);
    for (const Ref<WKJobInstance>& range : ranges->m_rangeJobInstances) {
        // In this old form the index list is read after the range instances, yet must end up on
        // each of them. The list [3-9:2] covers 3, 5, 7 and 9, hence the element count of 4.
        EXPECT_EQ(range->getIndexList(), "[3-9:2]");
        EXPECT_EQ(range->getElementCount(), 4);
    }
    EXPECT_EQ(ranges->m_CombineType, "And");
}

TEST_F(WorkItemRecord, ARecordMapKeepsTheFirstRecordOfAKey) {
    auto first = std::make_unique<WKJobInstanceInfo>(
        Ref<WKJobInstance>(new WKJobInstance(m_array, "12:ops:first")), nullptr, "And");
    auto second = std::make_unique<WKJobInstanceInfo>(
        Ref<WKJobInstance>(new WKJobInstance(m_array, "12:ops:second")), nullptr, "Or");
    {
        WKArchive out(m_work.file("map.dat"), WKArchive::WRITE);
        // The map is written piece by piece because a real map cannot hold a key twice. The count
        // states the entries that follow, here 2, not the distinct keys; on reading, the second
        // record is dropped and one entry remains.
        out << WKArchive::kMapBegin << 2 << "ops:j" << first << "ops:j" << second
            << WKArchive::kMapEnd;
        out.close();
    }
    WKArchive in(m_work.file("map.dat"), WKArchive::READ);
    WKFlowInstance::JobMap map;
    in >> map;
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map["ops:j"]->m_jobInstance->getName(), "12:ops:first");
}

TEST_F(WorkItemRecord, NestedInstancesAreWrittenUnderTheirOwnLock) {
    Ref<WKFlowInstance> parent = new WKFlowInstance(new WKFlow("ops"));
    Ref<WKFlowInstance> sub = new WKFlowInstance(new WKFlow("sub"));
    // The nesting depth places the sub-flow after its parent in the lock order: a parent may be
    // held while a deeper instance is locked, not the reverse.
    sub->setNestingDepth(1);
    auto subRecord = std::make_unique<WKSubFlowInstanceInfo>(sub, nullptr, "And");
    std::vector<std::string> reports;
    // The handler's lambda captures nothing, so it reaches the local list through this static
    // pointer. A static is initialised once, so the separate assignment points it at the current
    // list if the test runs again in the same process.
    static std::vector<std::string>* seen = nullptr;
    seen = &reports;
    LockRank::Handler previous =
        LockRank::setHandler([](const std::string& text) { seen->push_back(text); });
    {
        // The snapshot holds the parent; the sub-flow is locked inside it.
        WKFlowInstance::ControllerHold hold(*parent);
        write("sub.dat", subRecord);
        EXPECT_NE(m_work.read("sub.dat").find("<WKFlowInstance>"), std::string::npos);
    }
    {
        // Held the other way round, the order check speaks up (shown on a
        // pair of its own: no two locks are ever taken in both orders).
        Ref<WKFlowInstance> otherParent = new WKFlowInstance(new WKFlow("ops"));
        Ref<WKFlowInstance> otherSub = new WKFlowInstance(new WKFlow("sub"));
        otherSub->setNestingDepth(1);
        WKFlowInstance::ControllerHold child(*otherSub);
        WKFlowInstance::ControllerHold wrong(*otherParent);
    }
    // The former handler returns before the list of reports goes out of scope; a later report
    // would otherwise be written through a dangling pointer.
    LockRank::setHandler(previous);
    if (LockRank::enabled()) {
        // The single report belongs to the pair locked in reverse. Writing the sub-flow under its
        // parent's hold must add none.
        EXPECT_EQ(reports.size(), 1u);
    }
    auto arrayRecord = std::make_unique<WKFlowArrayInstanceInfo>(
        Ref<WKFlowArrayInstance>(new WKFlowArrayInstance(new WKFlow("fa"), "1", "3")), nullptr,
        "And");
    write("fa.dat", arrayRecord);
    EXPECT_NE(m_work.read("fa.dat").find("<WKFlowArrayInstance>"), std::string::npos);
}

TEST_F(WorkItemRecord, BrokenTagsGiveTheCodeOfTheirRecord) {
    Ref<WKJobInstance> job = new WKJobInstance(m_array, "12:ops:arr");
    auto events = std::make_unique<WKEventStateList>();
    // One awaited event is needed for the event state tags to appear in the file at all; the array
    // element set below serves its own tags likewise.
    events->emplace_back(Ref<WKEventDef>(new WKJobEventDef("12:ops:a", 0)));
    auto jobRecord = std::make_unique<WKJobInstanceInfo>(job, std::move(events), "And");
    auto arrayRecord = std::make_unique<WKJobArrayInstanceInfo>(job, nullptr, "And");
    arrayRecord->m_mElements[1].m_state = WKJobState::Done;
    write("job.dat", jobRecord);
    write("array.dat", arrayRecord);
    struct Case {
        const char* file;
        const char* tag;
        int code;
    };
    const Case cases[] = {
        {"job.dat", "<WKJobInstanceInfo>", 6036},
        {"job.dat", "</WKJobInstanceInfo>", 6037},
        {"job.dat", "<WKEventState>", 6042},
        {"job.dat", "</WKEventState>", 6043},
        {"array.dat", "<WKJobArrayInstanceInfo>", 6038},
        {"array.dat", "</WKJobArrayInstanceInfo>", 6039},
        {"array.dat", "<WKJobArrayElementInfo>", 6231},
        {"array.dat", "</WKJobArrayElementInfo>", 6232},
    };
    for (const Case& c : cases) {
        // Each round starts from the intact file, so one tag is broken at a time and the code can
        // be put down to it.
        std::string text = m_work.read(c.file);
        std::string tag = value(c.tag);
        size_t at = text.find(tag);
        ASSERT_NE(at, std::string::npos) << c.tag;
        std::string broken = c.tag;
        // Only the last character changes, so the length line stays right and the tag comparison
        // itself must fail: "<WKEventState>" becomes "<WKEventState!", still 14 characters.
        broken.back() = '!';
        text.replace(at, tag.size(), value(broken));
        m_work.write("broken.dat", text);
        // The record type is a template argument fixed at compile time, so the file name picks
        // between two calls. It is compared as a std::string, since comparing character pointers
        // would compare addresses.
        int code = std::string(c.file) == "job.dat"
                       ? thrownCode<WKStorageException>(
                             [&] { read<WKJobInstanceInfo>(m_work.file("broken.dat")); })
                       : thrownCode<WKStorageException>(
                             [&] { read<WKJobArrayInstanceInfo>(m_work.file("broken.dat")); });
        EXPECT_EQ(code, c.code) << c.tag;
    }
    // The nested records' own tags.
    for (const auto& c : {std::make_pair("<WKSubFlowInstanceInfo>", 6040),
                          std::make_pair("<WKFlowArrayInstanceInfo>", 6119)}) {
        // A header line and one foreign tag are enough, because the reading stops at the record's
        // opening tag.
        m_work.write("other.dat", "#10.201000 1243857600     \n" + value("<Other>"));
        int code = std::string(c.first) == "<WKSubFlowInstanceInfo>"
                       ? thrownCode<WKStorageException>(
                             [&] { read<WKSubFlowInstanceInfo>(m_work.file("other.dat")); })
                       : thrownCode<WKStorageException>(
                             [&] { read<WKFlowArrayInstanceInfo>(m_work.file("other.dat")); });
        EXPECT_EQ(code, c.second) << c.first;
    }
}

// A record lends its tally to the item it holds; the followed item stays
// counted (and alive) until the record follows another or goes, and only
// then leaves the tally, whatever the record holds meanwhile.
TEST_F(WorkItemRecord, ATallyFollowsTheItemItWasGivenUntilTheRecordMovesOn) {
    auto tally = std::make_shared<WKItemStateTally>();
    Ref<WKJobInstance> first = new WKJobInstance(makeJob("vyr", "ops:a"), "12:ops:a");
    Ref<WKJobInstance> second = new WKJobInstance(makeJob("vyr", "ops:b"), "12:ops:b");
    first->setState(WKJobState::Exit);
    // The reference count before a record holds the item. Both jobs are made alike, so it serves
    // as the baseline for the second one too.
    const int alone = first->getCount();
    {
        auto record = std::make_unique<WKJobInstanceInfo>(first, nullptr, "And");
        record->followState(tally);
        EXPECT_TRUE(record->followedBy(tally.get()));
        EXPECT_EQ(tally->followed(), 1);
        // The item had already failed when the following began, so its present state is counted at
        // once, not just later changes.
        EXPECT_EQ(tally->failed(), 1);
        // The record moves to another instance and drops its hold: the
        // following still holds the first.
        record->m_jobInstance = second;
        // The answer depends on the item held now: the record holds the second while the tally
        // still follows the first, so it is false until followState is called again.
        EXPECT_FALSE(record->followedBy(tally.get()));
        // The record's own hold has gone to the second job; the one extra reference is the
        // following itself, which keeps the first alive.
        EXPECT_EQ(first->getCount(), alone + 1);
        first->setState(WKJobState::Done);
        EXPECT_EQ(tally->failed(), 0);

        record->followState(tally);
        EXPECT_TRUE(record->followedBy(tally.get()));
        EXPECT_EQ(first->getCount(), alone);
        // The count stays at 1 because following the second item released the first; keeping both
        // would give 2.
        EXPECT_EQ(tally->followed(), 1);
        second->setState(WKJobState::Killed);
        EXPECT_EQ(tally->failed(), 1);
        // Left alone now: no report of the first reaches the tally.
        first->setState(WKJobState::Exit);
        // The second job already accounts for this 1. Were the first still followed, its Exit
        // would raise the number to 2.
        EXPECT_EQ(tally->failed(), 1);
    }
    // The end of the record ends its following. The second job is still Killed, yet its failure
    // leaves the tally with it, and its reference count falls back to the baseline.
    EXPECT_EQ(tally->followed(), 0);
    EXPECT_EQ(tally->failed(), 0);
    EXPECT_EQ(second->getCount(), alone);
}
