#include "event/WKFlowExceptionType.h"

#include "event/WKExceptionType.h"

const char* WKFlowExceptionType::exceptionTypeName(int code) {
    // The job words without StartFailed: after Misschedule each code is one
    // lower than the job code of the same word.
    if (code == Misschedule) {
        return WKExceptionType::exceptionTypeName(WKExceptionType::Misschedule);
    }
    if (code >= CannotRun && code <= Underrun) {
        return WKExceptionType::exceptionTypeName(code + 1);
    }
    return "INVALID";
}
