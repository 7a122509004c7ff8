#include "storage/WKXMLFlowVersionSerializer.h"

#include <ctime>

#include "common/WKDateTime.h"
#include "common/logMessage.h"
#include "daemon/WKParamsHelpers.h"
#include "flow/WKFlowVersion.h"

namespace {
const char* const kSource = "WKXMLFlowVersionSerializer";
}  // namespace

void WKXMLFlowVersionSerializer::serialize(const WKFlowVersion& version) {
    logMessage(kSource, LOG_DEBUG3, "Adding version %s", version.getVersion().c_str());
    appendValueElement(m_target, "version", version.getVersion());
    logMessage(kSource, LOG_DEBUG3, "Adding submission user");
    appendValueElement(m_target, "submissionUser", version.getUser().toString());
    logMessage(kSource, LOG_DEBUG3, "Adding submission time");
    // The value element leaves out a time before the epoch: an unset one.
    appendValueElement(m_target, "submissionTime",
                       WKDateTime(static_cast<time_t>(version.getSubmissionTime())));
    const std::string comments = version.getComments();
    if (!comments.empty()) {
        logMessage(kSource, LOG_DEBUG3, "Adding comments");
        appendValueElement(m_target, "comments", comments);
    }
}
