/*
 * Frames an event's base form with class tags in an archive and checks that frame on reading. Tag
 * and integer checks share one failure path that logs and throws, so a reader returns only once
 * its checks have passed. Items must be read in the order they were written: begin tag, base form,
 * end tag.
 */
#include "flow/WKEventRecord.h"

#include <climits>
#include <string>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "flow/WKEvent.h"

namespace {

[[noreturn]] void fail(WKArchive& ar, const char* className, const char* what, int code,
                       bool withFileName) {
    logMessage(className, 7, "%s::ReadObject(): %s", className, what);
    WKStorageException e(code, 3);
    if (withFileName) {
        e << ar.getFileName();
        e.log();
    }
    throw e;
}

}  // namespace

void WKEventRecord::verifyTag(WKArchive& ar, const char* className, bool begin, int code,
                              bool withFileName) {
    std::string tag = std::string(begin ? "<" : "</") + className + ">";
    if (!ar.verifyNextString(tag)) {
        fail(ar, className, begin ? "Begin not found" : "failed to verify sentinal", code,
             withFileName);
    }
}

int WKEventRecord::readInt(WKArchive& ar, const char* className, int code, bool withFileName) {
    long long value = 0;
    // Read wide first so that the check sees the whole number: 4294967297 is refused, where a cast
    // to a 32-bit int would give 1.
    ar >> value;
    if (value < INT_MIN || value > INT_MAX) {
        fail(ar, className, "value out of range", code, withFileName);
    }
    return static_cast<int>(value);
}

void WKEventRecord::writeEvent(WKArchive& ar, WKEvent& event, const char* className) {
    logMessage(className, LOG_DEBUG2, "%s::WriteObject(): entered", className);
    ar << std::string("<") + className + ">";
    // The qualified call bypasses virtual dispatch; a subclass whose WriteObject delegates here
    // would otherwise be entered again without end.
    event.WKEvent::WriteObject(ar);
    ar << std::string("</") + className + ">";
    logMessage(className, LOG_DEBUG2, "%s::WriteObject(): Finished", className);
}

void WKEventRecord::readEvent(WKArchive& ar, WKEvent& event, const char* className, int beginCode,
                              int endCode, bool withFileName, bool oldInteger) {
    logMessage(className, LOG_DEBUG2, "%s::ReadObject(): entered", className);
    verifyTag(ar, className, true, beginCode, withFileName);
    event.WKEvent::ReadObject(ar);
    // The extra integer lies before the end tag, so it is consumed first; otherwise the tag check
    // would meet it.
    if (oldInteger && WKUtils::compareDouble(ar.getVersion(), 5.2) < 0) {
        long dropped = 0;
        ar >> dropped;
    }
    verifyTag(ar, className, false, endCode, withFileName);
    logMessage(className, LOG_DEBUG2, "%s::ReadObject(): Finished", className);
}
