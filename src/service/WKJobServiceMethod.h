#pragma once

#include <functional>
#include <string>

#include "daemon/WKServiceMethod.h"
#include "manager/WKFlowManager.h"
#include "manager/WKJobManager.h"

class WKJobService;
class WKInParams;
class WKOutParams;
class WKUser;

// The base of the job service's methods; it keeps only the request name and
// holds what the methods share: the answer of the run, kill, hold and release
// requests, and of the two variables-information requests.
class WKJobServiceMethod : public WKServiceMethod {
  public:
    WKJobServiceMethod(const std::string& name, WKJobService*) : WKServiceMethod(name) {}
    ~WKJobServiceMethod() override = default;

  protected:
    static constexpr const char* kSource = "WKJobService";

    // The control requests differ in the number their own failure (result 2)
    // answers and in which engine failures they name. The runs of a job and
    // of a job array differ only in an item of another kind.
    enum class Control { Run, Kill, Hold, Release, RunJobArray };

    // The entry lines, then the name read outside the handlers, so that a
    // missing one leaves the request before them (status 407, no body).
    static std::string enterControl(WKInParams& in, const char* label, const WKUser& caller,
                                    const char* parameter);
    // Calls the work on the item, writes "return" (and "errormessages" where
    // a flow array refused some of its elements) and the exit line. A
    // refusal names the item's instance as the item's name wrote it.
    static void control(WKOutParams& out, const char* label, Control kind, const std::string& item,
                        const std::function<int()>& work);

    // Reads "name", fills the three tables through the work for the caller
    // and answers "return", then "varsInfo" when the item was found; 7 and
    // no tables when the caller may not see the instance. A refusal names
    // the instance as the name wrote it.
    static void varsInfo(
        WKInParams& in, WKOutParams& out, const WKUser* caller, const char* label,
        const std::function<int(const WKUser&, const std::string&, WKJobManager::VarsTable&,
                                WKJobManager::VarsTable&, WKJobManager::VarsTable&)>& work);

  private:
    static int resultCode(Control kind, int result);
    // The reason of a refusal of an item the instance does not have.
    static void refuseUnknown(WKOutParams& out, int result, const std::string& item);
    static int engineCode(Control kind, int number);
};
