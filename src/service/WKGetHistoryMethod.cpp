#include "service/WKGetHistoryMethod.h"

#include <exception>
#include <memory>
#include <string>

#include "common/WKException.h"
#include "common/WKHistoryLogBase.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "history/WKGUIHistoryCursor.h"
#include "security/WKUser.h"
#include "service/WKHistoryService.h"

namespace {

const char* const kSource = "WKHistoryService";

// The refusal's report in the item form the other methods write: the answer
// is streamed here, so the element is written as text.
std::string errorMessages(const WKException& e) {
    std::string items;
    for (const WKException& nested : e.getNested()) {
        items += errorMessages(nested);
    }
    return items + "<item><ErrorCode>" + std::to_string(e.getCode()) + "</ErrorCode><Severity>" +
           std::to_string(e.getSeverity()) + "</Severity><ErrorMessage>" +
           WKUtils::escapeXML(e.getText()) + "</ErrorMessage></item>";
}

void finish(WKOutputStream* stream, const std::string& text) {
    stream->write(text);
    stream->flush();
    stream->setMode(0);
    logMessage(kSource, 8, "WKGetHistoryMethod::invoke():Finished ...");
}

}  // namespace

void WKGetHistoryMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    logMessage(kSource, 8, "WKGetHistoryMethod::invoke():Entered ...");
    const Ref<WKResponseImpl>& response = m_service->getResponse();
    if (!response || response->getOutputStream() == nullptr) {
        return;
    }
    WKOutputStream* stream = response->getOutputStream();
    std::string query;
    try {
        in.getParam("query", query);
    } catch (const WKParamException&) {
        out.setParam(WKOutParams::RETURN, 12106);
        return;
    }
    // The answer is written here; the dispatcher's document stays empty.
    out.detachResponse();
    response->setStatus(200);
    stream->write("<WK_GetHistoryResponse>");
    stream->flush();

    WKUser nobody;
    auto cursor = std::make_unique<WKGUIHistoryCursor>(stream);
    int failure = 0;
    bool failed = false;
    std::string report;
    try {
        WKHistoryLogBase::getHistoryLog()->getHistory(caller != nullptr ? *caller : nobody, query,
                                                      *cursor, false);
    } catch (const WKException& e) {
        e.log();
        failure = e.getCode();
        failed = true;
        report = "<errormessages>" + errorMessages(e) + "</errormessages>";
    } catch (const std::exception& e) {
        WKI18NMsg msg(26032, 4);
        msg << e.what();
        logMessage(kSource, 4, "%s: %s", "WKGetHistoryMethod::invoke()", msg.getText().c_str());
        failure = -1;
        failed = true;
    } catch (...) {
        failure = -1;
        failed = true;
    }
    if (failed) {
        if (report.empty()) {
            report = "<errormessages>" + errorMessages(WKException(27001, 3)) + "</errormessages>";
        }
        // Records may already stand in an open record list: it is closed before
        // the error's code, so the answer stays well-formed.
        cursor->close();
        cursor.reset();
        finish(stream,
               report + "<return>" + std::to_string(failure) + "</return></WK_GetHistoryResponse>");
        return;
    }
    if (!cursor->isStarted()) {
        stream->write("<return>0</return>");
    }
    if (cursor->isEmpty()) {
        stream->write("<history/>");
    }
    cursor.reset();
    finish(stream, "</WK_GetHistoryResponse>\n");
}
