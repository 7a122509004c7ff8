#include "daemon/WKServiceDispatcher.h"

#include <xercesc/dom/DOMException.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/XMLException.hpp>

#include <exception>
#include <memory>
#include <set>

#include <xercesc/dom/DOM.hpp>

#include "common/WKDiskSpace.h"
#include "common/WKException.h"
#include "common/WKXMLText.h"
#include "common/WKXMLTranscoder.h"
#include "common/logMessage.h"
#include "daemon/WKAnswerText.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "daemon/WKXMLParser.h"
#include "daemon/WKXMLSerializer.h"
#include "security/WKUser.h"

using namespace xercesc;

namespace {
const char* const kSource = "WKServiceDispatcher";

// The library's own message text; never throws.
std::string text(const XMLCh* message) {
    try {
        return WKXMLTranscoder::toString(message);
    } catch (...) {
        return std::string();
    }
}

// The requests that store new work (a flow, an instance, a calendar, a
// variable): while the work directory's disk is full they are refused
// before they start, so that nothing is acknowledged that could not be
// kept. Every other request is answered as usual.
bool storesWork(const std::string& name) {
    static const std::set<std::string> kStoring = {
        "WK_SubmitFlow",          "WK_SubmitAndRunFlow",  "WK_SubmitAndUpdateFlow",
        "WK_SubmitDuplicateFlow", "WK_TriggerFlow",       "WK_AddCalendar",
        "WK_DeleteCalendar",      "WK_SetVariableValues", "WK_RemoveVariableValues"};
    return kStoring.count(name) != 0;
}

// The refusal of a request that would store while the disk is full: the
// code of a storage failure (5) and the readable reason.
void refuseForSpace(const std::string& name, WKOutParams& out) {
    WKStorageException refusal(6140, 4);
    refusal << WKDiskSpace::workDir();
    logMessage(kSource, 4, "%s: %s", name.c_str(), refusal.getText().c_str());
    out.setParam(WKOutParams::ERROR_MESSAGES, refusal);
    out.setParam(WKOutParams::RETURN, 5);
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
    WKXMLParser::Lease parser(static_cast<size_t>(request->getContentLength()));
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
        WKServiceDispatcherException refused(16004, 3);
        if (!parser->refusal().empty()) {
            logMessage(kSource, 3, "The request body is refused: %s", parser->refusal().c_str());
            refused.addNested(WKServiceDispatcherException(27005, 3) << parser->refusal());
        }
        throw refused;
    }
    logMessage(kSource, 8, "WKServiceDispatcher::invoke(2) - parse complete");
    // The shutdown mark names the shutdown request and nothing else: a client
    // that sets it on another request has sent something other than it meant.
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
    // The answer is written as text as its parameters are set, with no
    // document in between.
    logMessage(kSource, 8, "WKServiceDispatcher::invoke: Entered...");
    std::string name = WKXMLTranscoder::toString(requestDoc->getDocumentElement()->getTagName());
    std::string tag;
    WKXMLSerializer::appendText(tag, name + "Response", WKXMLSerializer::Escapes::None);
    // The parameters are written after the answer's start tag, in place: a
    // large answer is not copied once more.
    WKAnswerText kept;
    std::string& answer = kept.text();
    answer += '<';
    answer += tag;
    answer += '>';
    const size_t start = answer.size();
    WKInParams in(requestDoc->getDocumentElement());
    WKOutParams out(answer, request->getClientVersion());
    WKServiceMethod& found = method(name);
    if (storesWork(name) && WKDiskSpace::workDirLacksRoom()) {
        refuseForSpace(name, out);
    } else {
        call(found, in, out, &request->getUser(), request->getClientVersion());
    }
    logMessage(kSource, 8, "WKServiceDispatcher::invoke: Finished...");
    if (out.isDetached()) {
        answer.clear();
    } else if (answer.size() == start) {
        answer.back() = '/';
        answer += '>';
    } else {
        answer += "</";
        answer += tag;
        answer += '>';
    }
    answer += "\r\n\r\n";
    response->setStatus(200);
    response->getOutputStream()->write(answer);
}

void WKServiceDispatcher::call(WKServiceMethod& called, WKInParams& in, WKOutParams& out,
                               WKUser* caller, double clientVersion) const {
    called.invoke(in, out, caller, clientVersion);
    if (called.getRefusal()) {
        out.setRefusal(*called.getRefusal());
    }
    const std::string& request = called.getName();
    if (out.getReturn() && m_refusals.isRefusal(*out.getReturn(), request)) {
        out.explainRefusal([&](int code) { return m_refusals.reason(code, request, in); });
    }
}

WKServiceMethod& WKServiceDispatcher::method(const std::string& name) {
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
    return *it->second;
}

void WKServiceDispatcher::invoke(DOMDocument* requestDoc, DOMDocument* responseDoc, WKUser* caller,
                                 double clientVersion) {
    logMessage(kSource, 8, "WKServiceDispatcher::invoke: Entered...");
    DOMElement* requestRoot = requestDoc->getDocumentElement();
    std::string name = WKXMLTranscoder::toString(requestRoot->getTagName());
    DOMElement* answerRoot = responseDoc->createElement(WKXMLText(name + "Response").get());
    responseDoc->appendChild(answerRoot);
    WKServiceMethod& found = method(name);
    WKInParams in(requestRoot);
    WKOutParams out(answerRoot, clientVersion);
    call(found, in, out, caller, clientVersion);
    logMessage(kSource, 8, "WKServiceDispatcher::invoke: Finished...");
}
