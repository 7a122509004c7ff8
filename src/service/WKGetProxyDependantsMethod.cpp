#include "service/WKGetProxyDependantsMethod.h"

#include <xercesc/dom/DOM.hpp>

#include "common/WKException.h"
#include "common/WKXMLText.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "daemon/WKParamsHelpers.h"
#include "security/WKUser.h"

namespace {
// One dependant: its instance, its item and the event definition it waits on.
bool writeDependant(const ProxyDependant& dependant, xercesc::DOMElement* item) {
    appendValueElement(item, "instanceId", static_cast<long>(dependant.instanceId));
    appendValueElement(item, "itemName", dependant.itemName);
    xercesc::DOMDocument* document = item->getOwnerDocument();
    xercesc::DOMElement* event = document->createElement(WKXMLText("event").get());
    if (dependant.eventDef != nullptr) {
        const WKEventDef& eventDef = *dependant.eventDef;
        event->setAttribute(WKXMLText("GeneratorType").get(),
                            WKXMLText(eventDef.getGeneratorType()).get());
        event->setAttribute(WKXMLText("IsProxy").get(),
                            WKXMLText(eventDef.isProxy() ? "Yes" : "No").get());
        event->setAttribute(WKXMLText("Name").get(),
                            WKXMLText(eventDef.getAttribute("Name")).get());
        event->setAttribute(WKXMLText("TimeDuration").get(),
                            WKXMLText(eventDef.getAttribute("TimeDuration")).get());
        std::string text;
        eventDef.getDefinition(text);
        event->appendChild(document->createTextNode(WKXMLText(text).get()));
    }
    item->appendChild(event);
    return true;
}
}  // namespace

void WKGetProxyDependantsMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    int result = 0;
    std::list<ProxyDependant> dependants;
    try {
        std::string source;
        in.getParam("proxySource", source);
        m_scheduler->getProxyDependants(*caller, dependants, source);
    } catch (const WKParamException&) {
    } catch (const WKException& e) {
        e.log();
        keepRefusal(e);
        result = e.getCode();
    } catch (...) {
        logMessage("WKSchedulerService", 7,
                   "WKGetProxyDependantsMethod::invoke (): unknown eXception");
        result = -1;
    }
    if (result == 0) {
        out.setItems("proxyDependants", dependants, &writeDependant);
    }
    out.setParam(WKOutParams::RETURN, result);
}
