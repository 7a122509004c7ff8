#pragma once

#include <string>

#include "common/Ref.h"
#include "daemon/WKRequestImpl.h"
#include "daemon/WKResponseImpl.h"

// The base of every client service. A service object lives for one request: the
// connection task makes it from the registry by the code in the request path,
// runs it through processRequestEx, and it is deleted there.
class WKServiceBase {
  public:
    using Factory = WKServiceBase* (*)();

    virtual ~WKServiceBase() = default;
    virtual void processRequest(Ref<WKRequestImpl> request, Ref<WKResponseImpl> response) = 0;
    // Answers a request with a document that carries only a return code.
    virtual void setSOAPError(int code, Ref<WKRequestImpl> request, Ref<WKResponseImpl> response);

    // Filled once during start-up, before the accept loop runs, and only read afterwards.
    static void registerService(const std::string& code, Factory factory);
    static WKServiceBase* createService(const std::string& code);
    static void processRequestEx(WKServiceBase* service, const Ref<WKRequestImpl>& request,
                                 const Ref<WKResponseImpl>& response);
    // Forgets every registration (a daemon object of a test starts afresh).
    static void clearRegistry();
};
