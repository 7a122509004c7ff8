#pragma once

// The kinds of exception watched on jobs and job arrays.
class WKExceptionType final {
  public:
    WKExceptionType() = delete;

    enum Code : int { Misschedule = 0, StartFailed = 1, CannotRun = 2, Overrun = 3, Underrun = 4 };

    // The type text of a code; "INVALID" for any other code.
    static const char* exceptionTypeName(int code);
    // Overrun and Underrun carry a duration in minutes.
    static bool hasDuration(int code) { return code == Overrun || code == Underrun; }
};
