/*
 * Turns a catalogue message number into one logged line; one function then throws with a separate
 * exception code, the other returns.
 */
#include "flow/WKFlowFailure.h"

#include <string>

#include "common/WKException.h"
#include "common/logMessage.h"

void failMissingItem(const char* operation, int line, int message, int code) {
    WKI18NMsg msg(message, 3);
    logMessage(__FILE__, 3, "%s: Line: %d %s", operation, line, msg.getText().c_str());
    throw WKEngineException(code, 3);
}

void logCatalogueLine(const char* operation, int line, int message, const char* parameter) {
    WKI18NMsg msg(message, 3);
    // A null parameter is not streamed, and the message is logged without one.
    if (parameter != nullptr) {
        msg << parameter;
    }
    logMessage(__FILE__, 3, "%s: Line %d %s", operation, line, msg.getText().c_str());
}
