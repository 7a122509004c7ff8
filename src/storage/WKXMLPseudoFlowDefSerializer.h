#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <list>
#include <string>

#include "common/Ref.h"
#include "storage/WKPseudoFlowDefSerializer.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

class WKEventDef;
class WKXMLSink;
class WKFlowVersion;

// Writes the summary record of one flow definition: its name, state, publish
// flag, version and, when it has any, its trigger conditions in a form of
// their own, close to the definition document's "Event".
class WKXMLPseudoFlowDefSerializer final : public WKPseudoFlowDefSerializer {
  public:
    explicit WKXMLPseudoFlowDefSerializer(xercesc::DOMElement* target) : m_target(target) {}
    ~WKXMLPseudoFlowDefSerializer() override = default;

    // "flowDefName", "state", "publish", "flowVersion", then "Events". A
    // failure in the events leaves the elements before them in the target.
    void serialize(const WKPseudoFlowDef& flow) override;

  private:
    void makeVersion(const WKFlowVersion& version, xercesc::DOMElement* target);
    void makeEvents(const std::string& combination, const std::list<Ref<WKEventDef>>& events,
                    xercesc::DOMElement* target);
    static void writeEventDef(const Ref<WKEventDef>& definition, WKXMLSink& sink);

    xercesc::DOMElement* m_target;
};
