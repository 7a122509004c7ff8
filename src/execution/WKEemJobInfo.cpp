/*
 * Turns job state codes into words and back, and a job record into one line of log text. One table
 * serves both directions, with the code as its index, and whatever falls outside it becomes
 * UNKNOWN.
 */
#include "execution/WKEemJobInfo.h"

#include <cstdio>

namespace {

// Each text sits at the index of its enum value, so a new state needs a new entry here and a
// higher kKnownStates.
const char* const kStateTexts[] = {"INIT", "PEND", "RUNNING", "SUSPENDED", "EXIT", "DONE", "ENDS"};
constexpr int kKnownStates = 7;

// One piece of the text form, formatted as the monitor programs' own logs
// cut it: at most 199 characters.
template <class... Args>
void appendPiece(std::string& text, const char* format, Args... args) {
    char piece[200];
    snprintf(piece, sizeof piece, format, args...);
    text += piece;
}

}  // namespace

const char* WKEemJobInfo::stateToString(int state) {
    return state >= 0 && state < kKnownStates ? kStateTexts[state] : "UNKNOWN";
}

int WKEemJobInfo::stringToState(const std::string& text) {
    for (int state = 0; state < kKnownStates; ++state) {
        if (text == kStateTexts[state]) {
            return state;
        }
    }
    // "UNKNOWN" itself is not in the table and also ends here, so it still maps to 7.
    return UNKNOWN;
}

int32_t WKEemJobInfo::checkedState(int32_t state) {
    return state >= 0 && state < kKnownStates ? state : UNKNOWN;
}

std::string WKEemJobInfo::toString() const {
    std::string text = jobName;
    appendPiece(text, " jobid=%d", jobid);
    appendPiece(text, " jobPid=%d", jobPid);
    appendPiece(text, " containerPid=%d", containerPid);
    // The label takes 9 of the 199 characters, which leaves 190 for the command.
    appendPiece(text, " command=%s", command.c_str());
    appendPiece(text, " cputime=%.6f", cputime);
    appendPiece(text, " %s", stateToString(state));
    appendPiece(text, " exitStatus=%d", exitStatus);
    return text;
}

bool WKEemJobInfo::isValid() const {
    return !jobName.empty() && containerPid != 0 && jobPid != 0;
}

std::string WKEemJobInfo::getProperty(const std::string& key) const {
    auto it = properties.find(key);
    return it != properties.end() ? it->second : std::string();
}
