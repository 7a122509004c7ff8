#pragma once

// What the follower's tests share: a world with a work directory, a batch
// cluster "c1" whose event-log folder lies under the work directory, the real
// switchboard with a recorder of job events, the flow manager with flow
// instances the test adds, the variable manager and the snapshot service; and
// event-log lines of the records the follower reads, written by the batch
// library's own writers.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "BatchTestSupport.h"
#include "common/Ref.h"
#include "instance/WKFlowInstance.h"
#include "support/TempDir.h"
#include "support/records/JobLines.h"

class WKEvent;

namespace followtest {

using wktest::extMsgLine;
using wktest::finishLine;
using wktest::newLine;
using wktest::parsed;
using wktest::Range;
using wktest::requeueLine;
using wktest::signalLine;
using wktest::startLine;
using wktest::statusLine;

void appendText(const std::string& path, const std::string& text);

class FollowerWorld {
  public:
    // Extra qn.conf keys for the test.
    explicit FollowerWorld(const std::map<std::string, std::string>& conf = {});
    ~FollowerWorld();
    FollowerWorld(const FollowerWorld&) = delete;
    FollowerWorld& operator=(const FollowerWorld&) = delete;

    const std::string& workDir() const { return m_work.path(); }
    std::string systemFile(const std::string& name) const {
        return m_work.path() + "/system/" + name;
    }
    // The event-log folder (ends with "/") and its live file.
    std::string logDir() const { return m_work.path() + "/share/c1/logdir/"; }
    std::string live() const { return logDir() + "vyq.events"; }
    void appendLive(const std::string& line) const { appendText(live(), line); }

    // A flow instance of that id and name, active in the flow manager and
    // known to the instance storage.
    Ref<WKFlowInstance> addInstance(int id, const std::string& name);
    // The job events the switchboard has delivered so far.
    std::vector<Ref<WKEvent>> delivered();
    // Polls until the recorder holds at least count events; false after a
    // generous deadline.
    bool waitForDelivered(size_t count);

  private:
    batchtest::WorkDir m_work;
    Ref<batchtest::JobEventRecorder> m_recorder = new batchtest::JobEventRecorder();
};

// The names, types and indexes of events: "Done 12:alice:f:A[0]" and so on.
std::vector<std::string> describe(const std::vector<Ref<WKEvent>>& events);

}  // namespace followtest
