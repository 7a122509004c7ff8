/*
 * Writes one event into an element that is already open: the definition first, through the flow
 * definition writer, then the values of the event itself. Optional values are left out when empty,
 * so a reader has to treat them as absent rather than blank. Output goes through one sink
 * reference, bound either to a sink this object owns or to one of the caller's, which must outlive
 * it.
 */
#include "storage/WKXMLEventSerializer.h"

#include <cstdlib>
#include <ctime>

#include "common/WKDateTime.h"
#include "common/logMessage.h"
#include "daemon/WKXMLDOMSink.h"
#include "flow/WKEvent.h"
#include "flow/WKEventDef.h"
#include "storage/WKXMLFlowSerializer.h"

// The owned sink has to be declared before the reference in the class, or the reference would be
// bound through a pointer not yet set.
WKXMLEventSerializer::WKXMLEventSerializer(xercesc::DOMElement* target, double clientVersion)
    : m_ownSink(std::make_unique<WKXMLDOMSink>(target)),
      m_sink(*m_ownSink),
      m_clientVersion(clientVersion) {}

WKXMLEventSerializer::~WKXMLEventSerializer() = default;

void WKXMLEventSerializer::serialize(const Ref<WKEvent>& event) {
    // A null event becomes a null definition, so the definition writer refuses both cases with one
    // check; the code below dereferences both and relies on that.
    const Ref<WKEventDef> definition = event != nullptr ? event->getEventDef() : Ref<WKEventDef>();
    WKXMLFlowSerializer(m_sink, m_clientVersion).writeEventDef(definition);

    const std::string triggerFile = event->getProperty("TriggerFile");
    if (!triggerFile.empty()) {
        logMessage("WKXMLEventSerializer", LOG_DEBUG2,
                   "WKXMLEventSerializer::serialize: TriggerFile: <%s>:", triggerFile.c_str());
        m_sink.value("TriggerFile", triggerFile);
    }
    if (event->getProperty("CompletedManually") == "Yes") {
        m_sink.value("CompletedManually", "Yes");
    }
    // A proxy stands for the last matching event of another user's flow: its
    // time is that event's, which the definition keeps.
    const std::string lastEvent = definition->getAttribute("LastEvent");
    // The attribute holds decimal seconds since the epoch: "1700000000" becomes 2023-11-14
    // 22:13:20 UTC. A proxy without it falls through to the event's own time.
    if (definition->isProxy() && !lastEvent.empty()) {
        m_sink.value("time",
                     WKDateTime(static_cast<time_t>(strtol(lastEvent.c_str(), nullptr, 10))));
    } else {
        m_sink.value("time", event->getTime());
    }
    if (!event->getRuntimeInfo().empty()) {
        m_sink.value("RuntimeInfo", event->getRuntimeInfo());
    }
}
