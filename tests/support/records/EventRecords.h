#pragma once

// Event-log records for tests: one builder per record type the daemon's
// follower and the stand-in batch system use, each with distinct values
// (texts with a doubled quote and a blank, lists of none, one and three
// entries, repeated hosts, names at their length limits), written at format
// version "10.1"; and whole lines to and from records.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "batchlib/events/eventRec.h"

namespace wktest {

// A record of the type, filled by its builder. The record owns its memory:
// release it with freeLogRec.
eventRec buildRecord(int type);

// Every type that has a builder.
const std::vector<int>& builtTypes();

// The whole line of a record: header ("TYPE" "VERSION" TIME) and body, as the
// batch system writes it. Empty when the body writer refuses the record.
std::string recordLine(const eventRec& rec);

// The body writer's result for a record (0, or 54).
int writeRecordBody(FILE* out, const eventRec& rec);

// The lines of a fixture of labelled lines: each line is a label, a tab and
// an event-log line; empty lines and lines beginning with "#" are skipped.
std::map<std::string, std::string> labelledLines(const std::string& fixture);

// The path of a fixture below tests/fixtures.
std::string fixturePath(const std::string& name);

}  // namespace wktest
