#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <map>
#include <string>
#include <utility>

#include "common/Ref.h"
#include "daemon/WKRefusalTexts.h"
#include "daemon/WKRequestImpl.h"
#include "daemon/WKResponseImpl.h"
#include "daemon/WKServiceMethod.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
XERCES_CPP_NAMESPACE_END

class WKInParams;
class WKOutParams;

// A service's table of request methods, and the road from one request body to
// one method call and from its output to the answer document.
class WKServiceDispatcher {
  public:
    WKServiceDispatcher() = default;
    virtual ~WKServiceDispatcher() { m_methods.clear(); }
    WKServiceDispatcher(const WKServiceDispatcher&) = delete;
    WKServiceDispatcher& operator=(const WKServiceDispatcher&) = delete;

    virtual void invoke(Ref<WKRequestImpl> request, Ref<WKResponseImpl> response);
    virtual void invoke(xercesc::DOMDocument* requestDoc, xercesc::DOMDocument* responseDoc,
                        WKUser* caller, double clientVersion);

    // The dispatcher does not own the methods: they are members of the service.
    void registerMethod(WKServiceMethod* method);
    // What the service's return codes say, for the refusals whose method
    // wrote no text of its own.
    void setRefusalTexts(WKRefusalTexts texts) { m_refusals = std::move(texts); }

  private:
    // The method of that name; throws WKServiceDispatcherException 16005 for
    // none and 16002 for an empty entry.
    WKServiceMethod& method(const std::string& name);
    // Runs the method, then gives a refusal its text.
    void call(WKServiceMethod& method, WKInParams& in, WKOutParams& out, WKUser* caller,
              double clientVersion) const;

    std::map<std::string, WKServiceMethod*> m_methods;
    WKRefusalTexts m_refusals;
};
