/*
 * Names message types for logs and folds type and response words into the known enum values. The
 * text form prints only what suits the type: job information, a response, or nothing after the
 * type's name.
 */
#include "execution/WKEemMessage.h"

namespace {

const char* const kTypeNames[] = {
    "MESSAGE_SUBMIT",
    "MESSAGE_SUBMIT_RESPONSE",
    "MESSAGE_SUSPEND",
    "MESSAGE_SUSPEND_RESPONSE",
    "MESSAGE_RESUME",
    "MESSAGE_RESUME_RESPONSE",
    "MESSAGE_KILL",
    "MESSAGE_KILL_RESPONSE",
    "MESSAGE_STATUS_UPDATE",
    "MESSAGE_DEBUG_CTRL",
    "MESSAGE_DEBUG_CTRL_RESPONSE",
    "MESSAGE_LOG_HISTORY",
    "MESSAGE_INVALID",
};

}  // namespace

const char* WKEemMessage::typeToString(int type) {
    // The check comes before the indexing, so a type of 40 becomes 12 and reads the last entry
    // instead of memory past the table.
    return kTypeNames[checkedType(type)];
}

int32_t WKEemMessage::checkedType(int32_t type) {
    return type >= MESSAGE_SUBMIT && type < MESSAGE_INVALID ? type : MESSAGE_INVALID;
}

int32_t WKEemMessage::checkedResponse(int32_t response) {
    // A word such as 7 counts as an error, so an unknown answer is not taken for success.
    return response == RESPONSE_OK ? RESPONSE_OK : RESPONSE_ERROR;
}

std::string WKEemMessage::getActionName() const {
    switch (type) {
        case MESSAGE_SUBMIT:
            return "SUBMIT";
        case MESSAGE_SUSPEND:
            return "SUSPEND";
        case MESSAGE_RESUME:
            return "RESUME";
        case MESSAGE_KILL:
            return "KILL";
        default:
            return "Invalid";
    }
}

std::string WKEemMessage::toString() const {
    std::string text = std::string("EemMsg Cont: ") + typeToString(type) + " ";
    switch (checkedType(type)) {
        case MESSAGE_SUBMIT:
        case MESSAGE_SUSPEND:
        case MESSAGE_RESUME:
        case MESSAGE_KILL:
        case MESSAGE_STATUS_UPDATE:
            text += jobInfo.toString();
            break;
        case MESSAGE_SUBMIT_RESPONSE:
        case MESSAGE_SUSPEND_RESPONSE:
        case MESSAGE_RESUME_RESPONSE:
        case MESSAGE_KILL_RESPONSE:
            // The text keeps its long-standing spelling.
            text += response == RESPONSE_OK ? "RESPONSE_OK" : "RESPONSE_ERRROR";
            break;
        // Debug control, history and invalid messages end after the type's name and its blank.
        default:
            break;
    }
    return text;
}
