#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "execution/WKEemJobInfo.h"

// One message between the daemon and an execution monitor program: a request
// (submit, suspend, resume, kill, debug control), its response, a status
// update or a history request, always with all four fields.
class WKEemMessage {
  public:
    enum Type : int32_t {
        MESSAGE_SUBMIT = 0,
        MESSAGE_SUBMIT_RESPONSE = 1,
        MESSAGE_SUSPEND = 2,
        MESSAGE_SUSPEND_RESPONSE = 3,
        MESSAGE_RESUME = 4,
        MESSAGE_RESUME_RESPONSE = 5,
        MESSAGE_KILL = 6,
        MESSAGE_KILL_RESPONSE = 7,
        MESSAGE_STATUS_UPDATE = 8,
        MESSAGE_DEBUG_CTRL = 9,
        MESSAGE_DEBUG_CTRL_RESPONSE = 10,
        MESSAGE_LOG_HISTORY = 11,
        MESSAGE_INVALID = 12,
    };
    enum Response : int32_t { RESPONSE_OK = 0, RESPONSE_ERROR = 1 };

    WKEemMessage() = default;
    WKEemMessage(const WKEemMessage&) = default;
    WKEemMessage& operator=(const WKEemMessage&) = default;
    virtual ~WKEemMessage() = default;

    // "MESSAGE_SUBMIT" ... "MESSAGE_INVALID"; codes outside 0 to 11 are invalid.
    static const char* typeToString(int type);
    // A decoded type word: codes outside 0 to 11 become MESSAGE_INVALID.
    static int32_t checkedType(int32_t type);
    // A decoded response word: anything but RESPONSE_OK is an error.
    static int32_t checkedResponse(int32_t response);

    // "SUBMIT", "SUSPEND", "RESUME" or "KILL" for the four requests,
    // "Invalid" for every other type.
    std::string getActionName() const;
    // "EemMsg Cont: ", the type's name and a blank, then what the type
    // carries: the job information of a request or status update, the
    // response of a response.
    std::string toString() const;

    int32_t type = MESSAGE_INVALID;
    int32_t response = RESPONSE_ERROR;
    WKEemJobInfo jobInfo;
    // The debug settings of a MESSAGE_DEBUG_CTRL request.
    std::map<std::string, std::string> attributes;
};
