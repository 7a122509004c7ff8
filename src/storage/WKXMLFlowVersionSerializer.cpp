/*
 * Writes a flow version as a run of value elements into the element open on a sink, logging each
 * step; the caller opens and closes the surrounding element.
 */
#include "storage/WKXMLFlowVersionSerializer.h"

#include <ctime>

#include "common/WKDateTime.h"
#include "common/logMessage.h"
#include "daemon/WKXMLDOMSink.h"
#include "flow/WKFlowVersion.h"

namespace {
const char* const kSource = "WKXMLFlowVersionSerializer";
}  // namespace

// m_sink refers to the object m_ownSink holds, so the class must keep declaring m_ownSink first.
WKXMLFlowVersionSerializer::WKXMLFlowVersionSerializer(xercesc::DOMElement* target)
    : m_ownSink(std::make_unique<WKXMLDOMSink>(target)), m_sink(*m_ownSink) {}

WKXMLFlowVersionSerializer::~WKXMLFlowVersionSerializer() = default;

void WKXMLFlowVersionSerializer::serialize(const WKFlowVersion& version) {
    logMessage(kSource, LOG_DEBUG3, "Adding version %s", version.getVersion().c_str());
    m_sink.value("version", version.getVersion());
    logMessage(kSource, LOG_DEBUG3, "Adding submission user");
    m_sink.value("submissionUser", version.getUser().toString());
    logMessage(kSource, LOG_DEBUG3, "Adding submission time");
    // The value element leaves out a time before the epoch: an unset one.
    m_sink.value("submissionTime", WKDateTime(static_cast<time_t>(version.getSubmissionTime())));
    // Empty comments produce no element, so a reader has to treat a missing "comments" as none
    // given.
    const std::string comments = version.getComments();
    if (!comments.empty()) {
        logMessage(kSource, LOG_DEBUG3, "Adding comments");
        m_sink.value("comments", comments);
    }
}
