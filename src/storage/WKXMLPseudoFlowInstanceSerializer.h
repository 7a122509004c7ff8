#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include "storage/WKPseudoFlowInstanceSerializer.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

class WKFlowVersion;

// Writes the summary record of one flow instance, the form in which lists of
// instances show it: id, names, state, exit code, times, the version of its
// definition, owner, triggering user and its marks.
class WKXMLPseudoFlowInstanceSerializer final : public WKPseudoFlowInstanceSerializer {
  public:
    explicit WKXMLPseudoFlowInstanceSerializer(xercesc::DOMElement* target) : m_target(target) {}
    ~WKXMLPseudoFlowInstanceSerializer() override = default;

    // "instanceDescription" only when there is one; unset times are left out.
    void serialize(const WKPseudoFlowInstance& instance) override;
    // Appends the "flowVersion" child to the target.
    void makeVersion(const WKFlowVersion& version, xercesc::DOMElement* target);

    // Registers the writer of summary instances with the request layer. The
    // registry keys writers by the complete type, which only this file, the
    // one that reads the record, needs to see.
    static void registerWriter();

  private:
    xercesc::DOMElement* m_target;
};
