#pragma once

// The one way a definition operation reports a record that lacks its item (a
// job record without job, a sub-flow record without flow): the catalogue
// message logged as "operation: Line: n text", then WKEngineException with
// the code and no parameters.
[[noreturn]] void failMissingItem(const char* operation, int line, int message, int code);

// Logs a catalogue message with one parameter as "operation: Line n text".
void logCatalogueLine(const char* operation, int line, int message, const char* parameter);
