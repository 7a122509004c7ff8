#include "storage/WKXMLEventSerializer.h"

#include <cstdlib>
#include <ctime>

#include <xercesc/dom/DOM.hpp>

#include "common/WKDateTime.h"
#include "common/logMessage.h"
#include "daemon/WKParamsHelpers.h"
#include "flow/WKEvent.h"
#include "flow/WKEventDef.h"
#include "storage/WKXMLFlowSerializer.h"

void WKXMLEventSerializer::serialize(const Ref<WKEvent>& event) {
    const Ref<WKEventDef> definition = event != nullptr ? event->getEventDef() : Ref<WKEventDef>();
    m_target->appendChild(WKXMLFlowSerializer(m_target, m_clientVersion).makeEventDef(definition));

    const std::string triggerFile = event->getProperty("TriggerFile");
    if (!triggerFile.empty()) {
        logMessage("WKXMLEventSerializer", LOG_DEBUG2,
                   "WKXMLEventSerializer::serialize: TriggerFile: <%s>:", triggerFile.c_str());
        appendValueElement(m_target, "TriggerFile", triggerFile);
    }
    if (event->getProperty("CompletedManually") == "Yes") {
        appendValueElement(m_target, "CompletedManually", "Yes");
    }
    // A proxy stands for the last matching event of another user's flow: its
    // time is that event's, which the definition keeps.
    const std::string lastEvent = definition->getAttribute("LastEvent");
    if (definition->isProxy() && !lastEvent.empty()) {
        appendValueElement(m_target, "time",
                           WKDateTime(static_cast<time_t>(strtol(lastEvent.c_str(), nullptr, 10))));
    } else {
        appendValueElement(m_target, "time", event->getTime());
    }
    if (!event->getRuntimeInfo().empty()) {
        appendValueElement(m_target, "RuntimeInfo", event->getRuntimeInfo());
    }
}
