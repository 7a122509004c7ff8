/*
 * Presents a flow instance through the event subject interface: most methods forward straight to
 * the wrapped instance, which is held by reference and so must outlive this object. The real work
 * is in countJobs(), which holds the controller's lock while it combines the states of single jobs
 * with those of job array elements. It reads the instance's running tally where it can, and
 * otherwise walks the jobs and stores a new tally for later calls.
 */
#include "instance/WKFlowInstanceEventSubject.h"

#include "common/WKException.h"
#include "common/WKKinds.h"
#include "common/logMessage.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstance.h"
#include "instance/WKJobInstanceInfo.h"

namespace {

// The counts were the generator's own: their lines keep its name.
const char* const kSource = "WKFlowEventGenerator";

}  // namespace

std::string WKFlowInstanceEventSubject::name() const {
    return m_instance.getName();
}

int64_t WKFlowInstanceEventSubject::id() const {
    return m_instance.getId();
}

Ref<WKFlow> WKFlowInstanceEventSubject::flow() const {
    return m_instance.getFlow();
}

int WKFlowInstanceEventSubject::state() const {
    return m_instance.getState();
}

int WKFlowInstanceEventSubject::statusCode() const {
    return m_instance.getStatusCode();
}

bool WKFlowInstanceEventSubject::isFinished() const {
    return m_instance.isFinished();
}

bool WKFlowInstanceEventSubject::isAllCompleted(bool reevaluate) {
    return m_instance.isAllCompleted(reevaluate);
}

void WKFlowInstanceEventSubject::setFlowComplete(bool reevaluate) {
    m_instance.setFlowComplete(reevaluate);
}

bool WKFlowInstanceEventSubject::rerunSet() {
    return m_instance.rerunSet();
}

WKFlowEventSubject::JobCounts WKFlowInstanceEventSubject::countJobs() {
    WKFlowInstance& instance = m_instance;
    static const char* const kFn = "WKFlowEventGenerator::countJobs";
    JobCounts counts;
    int unknown = 0;
    // Used just when the jobs are walked. A state other than Running, Done or Exit goes to
    // unknown, which is logged but not returned.
    auto count = [&counts, &unknown](int state) {
        if (state == WKJobState::Running) {
            ++counts.start;
        } else if (state == WKJobState::Done) {
            ++counts.done;
        } else if (state == WKJobState::Exit) {
            ++counts.exit;
        } else {
            ++unknown;
        }
    };
    // The records belong to the controller: read under its lock.
    WKFlowInstance::ControllerHold hold(instance);
    const WKFlowInstance::JobMap& jobs = instance.getJobMap();
    // The jobs count their states in the instance's tally as they change.
    // Every job of the map is a member of it unless the map has changed
    // since the last count (a job leaves with its record): then the jobs are
    // walked once and join a new tally.
    Ref<WKJobStateTally> tally = instance.getJobTally();
    // Equal sizes are the test that the tally still covers the map, so every job has to join it,
    // even one that is not counted.
    if (tally == nullptr || tally->members() != static_cast<int>(jobs.size())) {
        Ref<WKJobStateTally> fresh = new WKJobStateTally();
        for (const auto& entry : jobs) {
            // A missing record or job instance ends the count early: the fresh tally is not
            // stored, and start holds the running jobs alone.
            if (entry.second == nullptr || entry.second->m_jobInstance == nullptr) {
                WKI18NMsg msg(26128, 3);
                msg << entry.first;
                logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
                return counts;
            }
            const Ref<WKJobInstance>& jobInstance = entry.second->m_jobInstance;
            Ref<WKJob> job = jobInstance->getJob();
            // Link jobs join as uncounted members, which keeps members() comparable with the map
            // size. A job instance without a job definition is counted.
            bool counted =
                job == nullptr || !WKKinds::has(job->getExecutionType(), WKKinds::kLinkJob);
            jobInstance->joinTally(fresh, counted);
            if (counted) {
                count(jobInstance->getState());
            }
        }
        // Stored after the full walk, so the instance never receives a partly filled tally from
        // here.
        instance.setJobTally(fresh);
    } else {
        counts.start = tally->running();
        counts.done = tally->done();
        counts.exit = tally->exit();
        // With 10 counted, 3 running, 4 done and 1 exited, unknown is 2, and start later becomes 3
        // + 4 + 1 = 8.
        unknown = tally->counted() - counts.start - counts.done - counts.exit;
    }
    for (const auto& entry : instance.getJobArrayMap()) {
        if (entry.second == nullptr) {
            WKI18NMsg msg(26129, 3);
            msg << entry.first;
            logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
            return counts;
        }
        // Array elements add to the job counts; each array keeps its own tally, so no element is
        // walked.
        const WKJobStateTally& tally = entry.second->m_mElements.tally();
        counts.start += tally.running();
        counts.done += tally.done();
        counts.exit += tally.exit();
        unknown += static_cast<int>(entry.second->m_mElements.size()) - tally.running() -
                   tally.done() - tally.exit();
    }
    // Started counts everything that ran.
    counts.start += counts.done + counts.exit;
    logMessage(kSource, 10, "%s: for jobs & job arrays start=%d done=%d exit=%d unknown=%d", kFn,
               counts.start, counts.done, counts.exit, unknown);
    return counts;
}
