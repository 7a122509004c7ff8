/*
 * Turns an exception code into its fixed text: 3 gives Overrun, while 5 or -1 gives INVALID rather
 * than an error.
 */
#include "event/WKExceptionType.h"

const char* WKExceptionType::exceptionTypeName(int code) {
    switch (code) {
        case Misschedule:
            return "Misschedule";
        case StartFailed:
            return "StartFailed";
        case CannotRun:
            return "CannotRun";
        case Overrun:
            return "Overrun";
        case Underrun:
            return "Underrun";
        default:
            return "INVALID";
    }
}
