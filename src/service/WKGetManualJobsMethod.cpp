#include "service/WKGetManualJobsMethod.h"

#include <list>
#include <string>

#include <xercesc/dom/DOM.hpp>

#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/WKXMLText.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "flow/WKJob.h"
#include "instance/WKJobInstance.h"
#include "security/WKUser.h"

namespace {

void setAttribute(xercesc::DOMElement* item, const std::string& name, const std::string& value) {
    item->setAttribute(WKXMLText(name).get(), WKXMLText(value).get());
}

// One waiting job as the attributes of its item: every attribute of its job,
// and its full name, state and owner. A job without a definition gets no item.
bool writeManualJob(const Ref<WKJobInstance>& job, xercesc::DOMElement* item) {
    Ref<WKJob> definition = job->getJob();
    if (definition == nullptr) {
        WKI18NMsg msg(26181, 4);
        logMessage("WKManualService", 4, "%s: Line: %d %s", "WKOutParams::setParam()", 390,
                   msg.getText().c_str());
        return false;
    }
    for (const auto& attribute : definition->getAttributes()) {
        setAttribute(item, attribute.first, WKUtils::escapeXML(attribute.second));
    }
    // A job carries its activity's short "Name" among its attributes; the
    // item's own name, state and owner are set last so that they win, or a
    // client could not tell which instance the job waits in.
    setAttribute(item, "Name", job->getName());
    setAttribute(item, "State", std::to_string(job->getState()));
    setAttribute(item, "Owner", job->getOwner());
    return true;
}

}  // namespace

void WKGetManualJobsMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    std::string userName;
    if (in.hasParam("userName")) {
        in.getParam("userName", userName);
    }
    std::list<Ref<WKJobInstance>> jobs;
    int result = m_manager->getManualJobs(*caller, userName, jobs);
    logMessage(kSource, 9, "WKGetManualJobsMethod::invoke manualJobs.size() <%d>",
               static_cast<int>(jobs.size()));
    out.setParam(WKOutParams::RETURN, result);
    if (result == WKManualJobManager::kListed) {
        out.setItems("manualJobs", jobs, &writeManualJob);
    }
    logMessage(kSource, 9, "WKGetManualJobsMethod::invoke, finished");
}
