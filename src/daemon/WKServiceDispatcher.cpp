#include "daemon/WKServiceDispatcher.h"

#include <xercesc/dom/DOMException.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/XMLException.hpp>

#include <exception>
#include <memory>

#include <xercesc/dom/DOM.hpp>

#include "common/WKException.h"
#include "common/WKXMLText.h"
#include "common/WKXMLTranscoder.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "daemon/WKXMLParser.h"
#include "daemon/WKXMLSerializer.h"
#include "security/WKUser.h"

using namespace xercesc;

namespace {
const char* const kSource = "WKServiceDispatcher";

// The answer document goes back to the library however the call ends.
struct DocumentRelease {
    void operator()(DOMDocument* doc) const { doc->release(); }
};
using OwnedDocument = std::unique_ptr<DOMDocument, DocumentRelease>;

// The library's own message text; never throws.
std::string text(const XMLCh* message) {
    try {
        return WKXMLTranscoder::toString(message);
    } catch (...) {
        return std::string();
    }
}
}  // namespace

void WKServiceDispatcher::registerMethod(WKServiceMethod* method) {
    if (method == nullptr) {
        throw WKServiceDispatcherException(16002, 3);
    }
    logMessage(kSource, 9, "Registering method %s", method->getName().c_str());
    if (!m_methods.emplace(method->getName(), method).second) {
        throw WKServiceDispatcherException(16003, 3);
    }
}

void WKServiceDispatcher::invoke(Ref<WKRequestImpl> request, Ref<WKResponseImpl> response) {
    logMessage(kSource, 8, "WKServiceDispatcher::invoke(2): Entered...");
    WKXMLParser::Lease parser;
    logMessage(kSource, 8, "WKServiceDispatcher::invoke(2) - starting parse");
    bool failed = false;
    try {
        parser->parse(*request->getInputStream());
    } catch (const XMLException& e) {
        logMessage(kSource, 3, "XML Exception: %s", text(e.getMessage()).c_str());
        failed = true;
    } catch (const DOMException& e) {
        logMessage(kSource, 3, "DOM Exception: %s", text(e.getMessage()).c_str());
        failed = true;
    } catch (const SAXException& e) {
        logMessage(kSource, 3, "SAX Exception: %s", text(e.getMessage()).c_str());
        failed = true;
    } catch (const std::exception& e) {
        WKI18NMsg msg(26032, 3);
        msg << e.what();
        logMessage(kSource, 3, "STL Exception: %s", msg.getText().c_str());
        failed = true;
    } catch (...) {
        logMessage(kSource, 8, "WKServiceDispatcher::invoke(2): Finished...,PARSE_FAILED");
        logMessage(kSource, 3, "Unknown Exception");
        failed = true;
    }
    DOMDocument* requestDoc = parser->getDocument();
    // Without an error handler the parser may also just count a fatal error; a
    // document without a root is no request either.
    if (!failed && (parser->getErrorCount() != 0 || requestDoc == nullptr ||
                    requestDoc->getDocumentElement() == nullptr)) {
        logMessage(kSource, 3, "SAX Exception: %s", "the request body is not a complete document");
        failed = true;
    }
    if (failed) {
        if (!parser->refusal().empty()) {
            logMessage(kSource, 3, "The request body is refused: %s", parser->refusal().c_str());
        }
        throw WKServiceDispatcherException(16004, 3);
    }
    logMessage(kSource, 8, "WKServiceDispatcher::invoke(2) - parse complete");
    // A request with the shutdown mark may have passed without authentication;
    // the mark covers the shutdown request and nothing else.
    if (request->isShutdownRequest()) {
        std::string name =
            WKXMLTranscoder::toString(requestDoc->getDocumentElement()->getTagName());
        if (name != "WK_Shutdown") {
            logMessage(kSource, 3, "%s: the shutdown mark does not cover the request %s",
                       "WKServiceDispatcher::invoke", name.c_str());
            WKServiceDispatcherException e(16005, 3);
            e << name;
            throw e;
        }
    }
    // The library's own implementation, without a look-up by feature name.
    DOMImplementation* impl = DOMImplementation::getImplementation();
    OwnedDocument answer(impl->createDocument());
    invoke(requestDoc, answer.get(), &request->getUser(), request->getClientVersion());
    response->setStatus(200);
    WKXMLSerializer(response->getOutputStream()).serialize(answer.get(), "\r\n\r\n");
}

void WKServiceDispatcher::invoke(DOMDocument* requestDoc, DOMDocument* responseDoc, WKUser* caller,
                                 double clientVersion) {
    logMessage(kSource, 8, "WKServiceDispatcher::invoke: Entered...");
    DOMElement* requestRoot = requestDoc->getDocumentElement();
    std::string name = WKXMLTranscoder::toString(requestRoot->getTagName());
    DOMElement* answerRoot = responseDoc->createElement(WKXMLText(name + "Response").get());
    responseDoc->appendChild(answerRoot);
    logMessage(kSource, 7, "WKServiceDispatcher::invoke - requested method %s", name.c_str());
    auto it = m_methods.find(name);
    if (it == m_methods.end()) {
        logMessage(kSource, 8, "WKServiceDispatcher::invoke: Finished...,METHOD_NOT_FOUND");
        WKServiceDispatcherException e(16005, 3);
        e << name;
        e.log();
        throw e;
    }
    if (it->second == nullptr) {
        WKI18NMsg msg(26193, 3);
        msg << name;
        logMessage(kSource, 3, "%s: %s", "WKServiceDispatcher::invoke", msg.getText().c_str());
        throw WKServiceDispatcherException(16002, 3);
    }
    WKInParams in(requestRoot);
    WKOutParams out(answerRoot, clientVersion);
    it->second->invoke(in, out, caller, clientVersion);
    logMessage(kSource, 8, "WKServiceDispatcher::invoke: Finished...");
}
