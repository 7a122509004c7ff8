#pragma once

#include <string>

#include "common/Referable.h"
#include "instance/WKEventState.h"

class WKJobArrayInstanceInfo;

// What the controller asks of the exception generator of job arrays, which
// sits above the instances: the controller finds the generator registered
// as "jobarray_except" and reaches it through this.
class WKJobArrayExceptionWatch : public virtual Referable {
  public:
    virtual ~WKJobArrayExceptionWatch() = default;

    // Enters the array's calendar dependencies (watched for Misschedule when
    // joined by "And") and relays the Misschedule of jobs it is linked to.
    virtual void registerJobArray(const std::string& name, const WKEventStateList* dependencies,
                                  const std::string& combineType) = 0;
    // Forgets the array: its watches, timers and one link relay.
    virtual void unregisterJobArray(const std::string& name) = 0;
    // Brings a restored array's record up to its stored state.
    virtual void updateJobArray(WKJobArrayInstanceInfo* record) = 0;
    // A job array whose elements cannot be made: its StartFailed and then
    // its CannotRun go out at once. The code is not used.
    virtual void generateStartfailCannotrunEvent(WKJobArrayInstanceInfo* record, int code) = 0;
};
