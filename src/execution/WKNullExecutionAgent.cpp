#include "execution/WKNullExecutionAgent.h"

#include <cstdint>
#include <list>
#include <vector>

#include <xercesc/dom/DOM.hpp>

#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/WKXMLUtils.h"
#include "common/logMessage.h"
#include "event/WKEventService.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "flow/WKEventGeneratorBase.h"
#include "flow/WKJob.h"
#include "instance/WKJobInstance.h"

XERCES_CPP_NAMESPACE_USE

namespace {
const char* const kSource = "WKNullExecutionAgent";
}  // namespace

Ref<WKJob> WKNullExecutionAgent::parseJobDef(DOMElement* element) {
    std::string type = WKXMLUtils::getAttribute(element, "ExecutionType");
    logMessage(kSource, 7, "WKNullExecutionAgent::parseJobDef: strExecType = %s", type.c_str());
    Ref<WKJob> job = new WKJob(type);
    for (DOMNode* child = element->getFirstChild(); child != nullptr;
         child = child->getNextSibling()) {
        if (child->getNodeType() == DOMNode::ELEMENT_NODE) {
            job->setAttribute(WKXMLUtils::getNodeName(child),
                              WKXMLUtils::getAttribute(static_cast<DOMElement*>(child), "Value"));
        }
    }
    return job;
}

int WKNullExecutionAgent::submitJob(const Ref<WKJobInstance>& job) {
    static const char* const kFn = "WKNullExecutionAgent::submitJob";
    std::string name = job->getName();
    logMessage(kSource, 7, "%s: %s", kFn, name.c_str());
    Ref<WKEvent> started = new WKJobEvent(name, WKJobEventDef::New, "link");
    Ref<WKEventGeneratorBase> batch = WKEventGeneratorBase::getEventGenerator("vyr");
    if (batch == nullptr) {
        WKI18NMsg msg(26130, 3);
        msg << "vyr";
        logMessage(kSource, 3, "%s: Line %d %s", kFn, __LINE__, msg.getText().c_str());
        return 3;
    }
    (void)batch->passedFilters(started);
    std::list<Ref<WKEvent>> ended;
    const std::string indexList = job->getIndexList();
    if (indexList.empty()) {
        ended.push_back(new WKJobEvent(name, WKJobEventDef::Done, "link"));
    } else {
        // A submission of a job array of link jobs: each of its elements ends
        // Done, so that the array is judged by its elements as any other.
        std::vector<WKIndexRange> ranges;
        try {
            parseIndexList(indexList, ranges);
        } catch (const WKCommonException& error) {
            logMessage(kSource, 3, "%s: index list <%s> of <%s> cannot be read (%d)", kFn,
                       indexList.c_str(), name.c_str(), error.getCode());
            return 3;
        }
        for (const WKIndexRange& range : ranges) {
            // In 64 bits: an end of 2147483647 must not wrap the index.
            for (int64_t index = range.start; index <= range.end; index += range.step) {
                ended.push_back(new WKJobEvent(name, WKJobEventDef::Done, "link", 0, 0, 0,
                                               static_cast<int>(index), 0, 0, 0));
            }
        }
    }
    ended.push_back(new WKJobEvent(name, WKJobEventDef::End, "link"));
    WKEventService::getEventService()->publish(ended);
    return 0;
}
