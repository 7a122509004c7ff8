#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <cstdint>
#include <string>

#include "common/Referable.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

// Which removal policy the instance manager applies to finished flow instances,
// and its limit, as a client is told it.
class WKPolicyInfo : public Referable {
  public:
    WKPolicyInfo() = default;
    virtual ~WKPolicyInfo() = default;

    std::string getType() const { return m_type; }
    void setType(const std::string& type) { m_type = type; }
    int32_t getLife() const { return m_life; }
    void setLife(int32_t life) { m_life = life; }

    // Writes "Type" (when set) and "Life" (when not negative) as attributes of
    // the element.
    void toXML(XERCES_CPP_NAMESPACE::DOMElement* element) const;

  private:
    std::string m_type;
    int32_t m_life = 0;
};
