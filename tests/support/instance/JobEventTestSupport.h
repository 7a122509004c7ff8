#pragma once

// What the tests of job events, kill and completion share: the controller
// test's services with the flow and job array event generators registered,
// job events made as the batch system's follower makes them, handed to a
// controller as the switchboard's delivery would, and the history records in
// the short form the tests compare.

#include <string>
#include <vector>

#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "instance/WKFlowInstance.h"
#include "support/instance/ControllerTestSupport.h"

namespace jobtest {

using Fields = std::vector<std::string>;

class JobEventTest : public ctltest::ControllerTest {
  protected:
    explicit JobEventTest(int workers = 5);

    // A job event about the item, stamped at the given time (now when 0).
    static Ref<WKJobEvent> jobEvent(const std::string& item, int type, int jobId,
                                    int exitStatus = 0, int index = 0, time_t at = 0,
                                    const std::string& generator = "vyr");
    // Applies the event under the controller's lock, as its delivery does.
    static void apply(const Ref<WKFlowInstance>& flow, const Ref<WKJobEvent>& event);
    // New, Start and Done (or Exit with the status) of one batch job.
    static void runToEnd(const Ref<WKFlowInstance>& flow, const std::string& item, int jobId,
                         int exitStatus = 0, time_t finished = 0);
    // A started top-level instance: Running, with a start time and itself as
    // the top of its tree.
    Ref<WKFlowInstance> running(const std::string& name,
                                const std::map<std::string, std::string>& attributes = {});
    // Starts the instance; the start must not throw.
    static void start(const Ref<WKFlowInstance>& flow);
    // Category, user, key and action of every history record, in order; the
    // action data of the records whose action is given.
    std::vector<Fields> records() const;
    std::vector<std::string> actions(const std::string& key) const;
    std::string dataOf(const std::string& key, const std::string& action) const;
};

}  // namespace jobtest
