#pragma once

#include <list>
#include <string>

#include "common/Ref.h"

class WKEvent;

// What the instances and the execution agents ask of a generator of a batch
// system's job events besides what every generator answers. The generators
// sit above the instances: the instance side finds one in the registry and
// asks it through this.
class WKJobEventConditions {
  public:
    WKJobEventConditions() = default;
    WKJobEventConditions(const WKJobEventConditions&) = delete;
    WKJobEventConditions& operator=(const WKJobEventConditions&) = delete;

    // Appends after the event a copy of it for every definition registered
    // under the job's name without its instance prefix (the proxies of the
    // event's job are stamped with its time).
    virtual void checkProxyEvent(std::list<Ref<WKEvent>>& events, const Ref<WKEvent>& event) = 0;
    // Appends an event for every Fail definition of the job that an exit
    // with the batch status and exit status satisfies.
    virtual void appendFailConditions(const std::string& jobName, int batchStatus, int exitStatus,
                                      std::list<Ref<WKEvent>>& events) = 0;

  protected:
    ~WKJobEventConditions() = default;
};
