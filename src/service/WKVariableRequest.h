#pragma once

#include <functional>
#include <string>

#include "service/WKWrittenInstanceId.h"

class WKInParams;
class WKOutParams;
class WKUser;

// What the three variable requests share: the handlers that turn a failure
// into the request's return code, and the check that guards every scope a
// client names directly.
class WKVariableRequest final {
  public:
    // What a set or remove request names: a scope (no "id"), a whole
    // instance ("id" alone) or an item of an instance ("id" and "scope").
    struct Target {
        bool hasId = false;
        bool hasScope = false;
        long id = 0;
        // The id as the request wrote it, for the refusals.
        WKWrittenInstanceId written;
        std::string scope;
        std::string list;
    };
    // Reads "id", "scope" and "varlist". A missing "scope" without "id", or a
    // missing "varlist", throws WKParamException out of the request.
    static Target readTarget(WKInParams& in);

    // Runs the operation: 0, or the message number of a WKException, which
    // is logged and written as "errormessages", or -1 for any other
    // exception (a standard library one logged with message 26032 under
    // label, any other with the line unknownText at level 7). A refusal
    // names the instance as the request wrote it when id is given.
    static int run(WKOutParams& out, const char* label, const char* unknownText,
                   const std::function<void()>& operation, const WKWrittenInstanceId* id = nullptr);

    // WKCommonException 7 unless the caller may change variables of the
    // global scope (and so of any scope named directly).
    static void checkScopeAccess(const WKUser& caller);

    WKVariableRequest() = delete;
};
