#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <cstdint>
#include <string>

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
class DOMNode;
XERCES_CPP_NAMESPACE_END

// Typed access to the parameters of one request: each is a direct child element
// of the request's root element, found by its tag name. A missing one raises
// WKParamException 16001; the method decides whether it was optional.
class WKInParams {
  public:
    explicit WKInParams(xercesc::DOMElement* root) : m_root(root) {}
    virtual ~WKInParams() = default;

    void getParam(const std::string& name, std::string& value);
    // "true"/"1" and "false"/"0"; any other text leaves the value unchanged.
    void getParam(const std::string& name, bool& value);
    void getParam(const std::string& name, int64_t& value);
    void getParam(const std::string& name, int& value);
    // Whether the parameter is there, for an optional one that is usually
    // missing: asking saves the exception.
    bool hasParam(const std::string& name) const;

    xercesc::DOMElement* getRoot() const { return m_root; }

  private:
    // The first child of the parameter element (may be null); throws when absent.
    xercesc::DOMNode* find(const std::string& name);
    // The parameter element, or null.
    xercesc::DOMNode* element(const std::string& name) const;

    xercesc::DOMElement* m_root;
};
