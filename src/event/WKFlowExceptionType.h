#pragma once

// The kinds of exception watched on sub-flows and flow arrays. There is no
// StartFailed, so the codes after Misschedule are one lower than those of
// WKExceptionType.
class WKFlowExceptionType final {
  public:
    WKFlowExceptionType() = delete;

    enum Code : int { Misschedule = 0, CannotRun = 1, Overrun = 2, Underrun = 3 };

    // The type text of a code; "INVALID" for any other code.
    static const char* exceptionTypeName(int code);
    // Overrun and Underrun carry a duration in minutes.
    static bool hasDuration(int code) { return code == Overrun || code == Underrun; }
};
