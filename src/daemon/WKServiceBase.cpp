/*
 * Keeps one process-wide table from service code to factory and runs a request on the object made
 * from it. createService hands out a raw pointer, which processRequestEx takes over and deletes,
 * turning an exception into status 407 with a reason. setSOAPError instead parses the request body
 * and answers status 200 with a small document that holds the code and its explanation.
 */
#include "daemon/WKServiceBase.h"

#include <xercesc/dom/DOM.hpp>

#include <exception>
#include <map>
#include <memory>
#include <string>

#include "common/WKException.h"
#include "common/WKXMLTranscoder.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "daemon/WKRefusalTexts.h"
#include "daemon/WKXMLParser.h"
#include "daemon/WKXMLSerializer.h"

using namespace xercesc;

namespace {
// The map is built on the first call, so it is ready even for a registration during static
// initialisation.
std::map<std::string, WKServiceBase::Factory>& registry() {
    static std::map<std::string, WKServiceBase::Factory> services;
    return services;
}
}  // namespace

void WKServiceBase::registerService(const std::string& code, Factory factory) {
    registry()[code] = factory;
}

WKServiceBase* WKServiceBase::createService(const std::string& code) {
    auto it = registry().find(code);
    // A code registered with a null factory counts as unknown, so nullptr covers both cases.
    if (it == registry().end() || it->second == nullptr) {
        return nullptr;
    }
    return it->second();
}

void WKServiceBase::clearRegistry() {
    registry().clear();
}

void WKServiceBase::processRequestEx(WKServiceBase* service, const Ref<WKRequestImpl>& request,
                                     const Ref<WKResponseImpl>& response) {
    // Taking ownership first deletes the service whether processRequest returns or throws.
    std::unique_ptr<WKServiceBase> owned(service);
    int result = 0;
    std::string reason;
    try {
        owned->processRequest(request, response);
    } catch (const WKException& e) {
        result = e.getCode();
        e.log();
        reason = e.getText();
        // Nested texts follow the main one: "A" with nested "B" and "C" becomes "A B C".
        for (const WKException& nested : e.getNested()) {
            reason += " " + nested.getText();
        }
    } catch (const std::exception& e) {
        // The text of such an exception goes only to the log: reason stays empty, and -1 leads to
        // the 407 below.
        result = -1;
        WKI18NMsg msg(26032, 4);
        msg << e.what();
        logMessage("WKServiceBase", 4, "%s: %s", "WKServiceBase::processRequestEx()",
                   msg.getText().c_str());
    } catch (...) {
        result = -1;
        WKI18NMsg msg(26079, 3);
        logMessage("WKServiceBase", 3, "%s: %s", "WKServiceBase::processRequestEx()",
                   msg.getText().c_str());
    }
    if (result != 0) {
        response->setStatus(407);
        // The refusal has no answer document: its text goes in the header.
        response->setReason(reason);
    }
}

void WKServiceBase::setSOAPError(int code, Ref<WKRequestImpl> request,
                                 Ref<WKResponseImpl> response) {
    WKXMLParser::Lease parser(static_cast<size_t>(request->getContentLength()));
    try {
        parser->parse(*request->getInputStream());
    } catch (...) {
        logMessage("WKServiceBase", 8, "%s: Finished...,PARSE_FAILED",
                   "WKServiceBase::setSOAPError");
        return;
    }
    DOMDocument* requestDoc = parser->getDocument();
    // A parse that did not throw may still have counted errors or left no root, and the answer's
    // name is taken from the root.
    if (parser->getErrorCount() != 0 || requestDoc == nullptr ||
        requestDoc->getDocumentElement() == nullptr) {
        logMessage("WKServiceBase", 8, "%s: Finished...,PARSE_FAILED",
                   "WKServiceBase::setSOAPError");
        return;
    }
    // The root WK_TriggerFlow, for example, is answered with WK_TriggerFlowResponse.
    std::string name =
        WKXMLTranscoder::toString(requestDoc->getDocumentElement()->getTagName()) + "Response";
    std::string answer = "<";
    WKXMLSerializer::appendText(answer, name, WKXMLSerializer::Escapes::None);
    answer += '>';
    {
        WKOutParams out(answer, 0);
        out.setParam(WKOutParams::RETURN, code);
        WKInParams in(requestDoc->getDocumentElement());
        // The refusal text is looked up by the request's own name, without the "Response" suffix.
        const std::string request =
            WKXMLTranscoder::toString(requestDoc->getDocumentElement()->getTagName());
        out.explainRefusal(
            [&](int refused) { return WKRefusalTexts().reason(refused, request, in); });
    }
    answer += "</";
    WKXMLSerializer::appendText(answer, name, WKXMLSerializer::Escapes::None);
    answer += ">\r\n\r\n";
    response->setStatus(200);
    response->getOutputStream()->write(answer);
}
