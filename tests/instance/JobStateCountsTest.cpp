// The counts of Running, Done and Exit jobs and job array elements that the
// flow and job array event generators publish conditions on are kept as the
// states change. After every event of a run they must equal a count made by
// looking at every job and element, as the generators did on each event.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "instance/WKFlowInstance.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKJobStateTally.h"
#include "support/instance/JobEventTestSupport.h"

using Type = WKJobEventDef::EventType;

namespace {

struct Recount {
    int running = 0;
    int done = 0;
    int exit = 0;
    void add(int state) {
        running += state == WKJobState::Running;
        done += state == WKJobState::Done;
        exit += state == WKJobState::Exit;
    }
};

// Running, Done and Exit of the jobs that are not "link" jobs.
Recount recountJobs(WKFlowInstance& flow) {
    Recount r;
    for (const auto& entry : flow.getJobMap()) {
        Ref<WKJob> job = entry.second->m_jobInstance->getJob();
        if (job == nullptr || job->getExecutionType() != "link") {
            r.add(entry.second->m_jobInstance->getState());
        }
    }
    return r;
}

Recount recountElements(const WKJobArrayInstanceInfo& record) {
    Recount r;
    for (const auto& element : record.m_mElements) {
        r.add(element.second.m_state);
    }
    return r;
}

void expectSame(const Recount& r, const WKJobStateTally& tally, const std::string& where) {
    EXPECT_EQ(tally.running(), r.running) << where;
    EXPECT_EQ(tally.done(), r.done) << where;
    EXPECT_EQ(tally.exit(), r.exit) << where;
}

class JobStateCounts : public jobtest::JobEventTest {
  protected:
    WKJobArrayInstanceInfo* addArray(const Ref<WKFlowInstance>& flow, const std::string& key,
                                     int elements) {
        std::string full = flow->getIdString() + ":" + key;
        std::string indexes = "[1-" + std::to_string(elements) + "]";
        Ref<WKJobInstance> array =
            new WKJobInstance(insttest::makeJob("vyr", key, {{"IndexList", indexes}}), full);
        array->setOwner("alice");
        auto record = std::make_unique<WKJobArrayInstanceInfo>(array, nullptr, "And");
        for (int index = 1; index <= elements; ++index) {
            record->m_mElements[index] = WKJobArrayElementInfo();
        }
        Ref<WKJobInstance> submission =
            new WKJobInstance(insttest::makeJob("vyr", key, {{"IndexList", indexes}}), full + "%1");
        submission->setIndexList(indexes);
        submission->setOwner("alice");
        record->m_rangeJobInstances.push_back(submission);
        WKJobArrayInstanceInfo* raw = record.get();
        flow->getJobArrayMap()[key] = std::move(record);
        return raw;
    }

    // The instance's counts after an event: its job tally once the flow
    // generator has counted, and the array's element tally.
    void check(const Ref<WKFlowInstance>& flow, const WKJobArrayInstanceInfo* array,
               const std::string& where) {
        const Ref<WKJobStateTally>& jobs = flow->getJobTally();
        ASSERT_NE(jobs, nullptr) << where << ": the generator has counted the jobs";
        expectSame(recountJobs(*flow), *jobs, where + " (jobs)");
        EXPECT_EQ(jobs->members(), static_cast<int>(flow->getJobMap().size())) << where;
        expectSame(recountElements(*array), array->m_mElements.tally(), where + " (elements)");
    }
};

TEST_F(JobStateCounts, EqualARecountAfterEveryEventOfARun) {
    Ref<WKFlowInstance> flow = running("12:f");
    addJob(flow, "f:a");
    addJob(flow, "f:b");
    addJob(flow, "f:c");
    addJob(flow, "f:l", "link");
    WKJobArrayInstanceInfo* array = addArray(flow, "f:arr", 6);

    struct Step {
        const char* item;
        int type;
        int jobId;
        int exitStatus;
        int index;
    };
    // Jobs and elements through New, Start, Done, Exit and Requeue, an
    // element event repeated, an Exit with status 0 that is ignored, and
    // events for an element already ended.
    const Step steps[] = {
        {"12:f:a", Type::New, 101, 0, 0},         {"12:f:a", Type::Start, 101, 0, 0},
        {"12:f:b", Type::New, 102, 0, 0},         {"12:f:l", Type::Done, 104, 0, 0},
        {"12:f:arr%1", Type::New, 200, 0, 0},     {"12:f:arr%1", Type::Start, 200, 0, 1},
        {"12:f:arr%1", Type::Start, 200, 0, 2},   {"12:f:arr%1", Type::Start, 200, 0, 3},
        {"12:f:arr%1", Type::Done, 200, 0, 1},    {"12:f:arr%1", Type::Exit, 200, 4, 2},
        {"12:f:arr%1", Type::Exit, 200, 0, 3},    {"12:f:arr%1", Type::Done, 200, 0, 2},
        {"12:f:arr%1", Type::Requeue, 200, 0, 3}, {"12:f:arr%1", Type::Start, 200, 0, 3},
        {"12:f:a", Type::Done, 101, 0, 0},        {"12:f:b", Type::Exit, 102, 2, 0},
        {"12:f:arr%1", Type::Start, 200, 0, 4},   {"12:f:arr%1", Type::Done, 200, 0, 3},
        {"12:f:arr%1", Type::Done, 200, 0, 4},    {"12:f:arr%1", Type::Start, 200, 0, 5},
        {"12:f:arr%1", Type::Exit, 200, 9, 5},    {"12:f:arr%1", Type::Start, 200, 0, 6},
        {"12:f:arr%1", Type::Done, 200, 0, 6},    {"12:f:c", Type::New, 103, 0, 0},
        {"12:f:c", Type::Done, 103, 0, 0},
    };
    int n = 0;
    for (const Step& s : steps) {
        apply(flow, jobEvent(s.item, s.type, s.jobId, s.exitStatus, s.index));
        check(flow, array, "after event " + std::to_string(++n) + " " + s.item);
        if (n == 12) {
            // An update takes a job out and brings another in: the same
            // number of jobs, another set of them.
            flow->getJobMap().erase("f:c");
            addJob(flow, "f:d");
            flow->getJobMap().at("f:d")->m_jobInstance->setState(WKJobState::Done);
            apply(flow, jobEvent("12:f:a", Type::Start, 101));
            check(flow, array, "after a job was replaced");
            addJob(flow, "f:c");
        }
    }
    drain("the run's events");
}

// Whatever changes an element's state, and whatever fills or empties the
// map, keeps the tally; a copy of an element counts nowhere.
TEST(JobArrayElementMap, TallyFollowsEveryWayOfChangingTheElements) {
    WKJobArrayElementMap map;
    auto expectRecount = [&map](const char* where) {
        Recount r;
        for (const auto& element : map) {
            r.add(element.second.m_state);
        }
        expectSame(r, map.tally(), where);
    };
    map[1].m_state = WKJobState::Running;
    map[2] = WKJobArrayElementInfo();
    map[2].m_state = WKJobState::Done;
    expectRecount("operator[]");
    WKJobArrayElementInfo copy = map.at(1);
    copy.m_state = WKJobState::Exit;
    expectRecount("a copy changed");
    map.emplace(3, copy);
    map.emplace(3, WKJobArrayElementInfo());  // already there: nothing changes
    expectRecount("emplace");
    map[1] = copy;
    expectRecount("a whole element assigned");
    for (auto& element : map) {
        element.second.m_state = WKJobState::Running;
    }
    expectRecount("every element through the iterator");
    map.find(2)->second.m_state = WKJobState::Killed;
    map.lower_bound(3)->second.m_state = WKJobState::Done;
    expectRecount("find and lower_bound");
    WKJobArrayElementMap::Map read;
    read[7].m_state = WKJobState::Exit;
    read[8].m_state = WKJobState::Done;
    map.assign(std::move(read));
    EXPECT_EQ(map.size(), 2u);
    expectRecount("assigned from an archive");
    map.at(7).m_state = WKJobState::Done;
    expectRecount("after the assignment");
    map.clear();
    expectRecount("cleared");
    EXPECT_EQ(map.tally().done(), 0);
}

}  // namespace
