#include "service/WKInstanceManagerMethod.h"

#include <climits>
#include <cstdlib>
#include <exception>

#include "common/WKException.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "manager/WKFlowManager.h"
#include "service/WKSchedulerMethod.h"

namespace {
const char* const kSource = "WKInstanceManagerService";

// The class name of a request's method: "WK_KillInstance" is served by
// "WKKillInstanceMethod".
std::string className(const std::string& request) {
    std::string name = request;
    if (name.compare(0, 3, "WK_") == 0) {
        name = "WK" + name.substr(3);
    }
    return name + "Method";
}
}  // namespace

std::string WKInstanceManagerMethod::formatExceptionText(
    const std::string& label, const WKInstanceManagerException& exception) {
    return label + ":" + exception.getFile() + "." + std::to_string(exception.getLine());
}

int64_t WKInstanceManagerMethod::readId(WKInParams& in) {
    std::string text;
    in.getParam("id", text);
    return m_id.take(text);
}

int WKInstanceManagerMethod::runHandled(Handlers handlers,
                                        const std::function<void()>& operation) const {
    const std::string cls = className(getName());
    try {
        operation();
        return 0;
    } catch (const WKInstanceManagerException& e) {
        int code = e.getCode();
        if (handlers == Handlers::kSignal) {
            if (code == 2) {
                return notFound();
            }
            e.log();
            keepRefusal(asWritten(e));
            return code;
        }
        keepRefusal(asWritten(e));
        logMessage(kSource, 10, "%s", formatExceptionText(cls + "::invoke ()", e).c_str());
        if (!(handlers == Handlers::kListing && code == 8004)) {
            e.log();
        }
        return code == 8004 && handlers != Handlers::kListing ? notFound() : code;
    } catch (const WKException& e) {
        if (handlers == Handlers::kMapped && e.getCode() == 2) {
            return notFound();
        }
        e.log();
        keepRefusal(asWritten(e));
        // A start point of the other kind's request is answered as a run by
        // hand answers it: the item of this kind is not found, and the text
        // sends the user to the right request.
        if (handlers == Handlers::kMapped && e.getCode() == WKFlowManager::kOtherKindRefusal) {
            return 2025;
        }
        return e.getCode();
    } catch (const std::exception& e) {
        WKI18NMsg msg(26032, 4);
        msg << e.what();
        logMessage(kSource, 4, "%s: %s", (cls + "::invoke()").c_str(), msg.getText().c_str());
        return -1;
    } catch (...) {
        if (cls == "WKGetPolicyInfoMethod") {
            logMessage(kSource, 7, "WKGetPolicyInfoMethod::invoke(), unknown exception");
        } else {
            logMessage(kSource, 7, "%s::invoke (): unknown eXception", cls.c_str());
        }
        return -1;
    }
}

int WKInstanceManagerMethod::notFound() const {
    // An id that names no instance as written says why, as the answers that
    // carry the instance manager's own refusal say it.
    if (m_id.asRead() != m_id.asWritten()) {
        keepRefusal(asWritten(WKException(8004, 3) << m_id.asRead()));
    }
    const long long id = atoll(m_id.asRead().c_str());
    std::string kept;
    try {
        WKFlowInstanceStorageBase* storage = WKFlowInstanceStorageBase::getFlowInstanceStorage();
        if (id <= 0 || id > INT_MAX || storage == nullptr) {
            return 8004;
        }
        // Not given because its file could not be read just now: the answer
        // says so, for the instance is still there.
        std::string path;
        std::string cause;
        if (storage->isUnavailable(static_cast<int>(id), path, cause)) {
            WKException unavailable(26540, 3);
            unavailable << m_id.asWritten() << path << cause;
            keepRefusal(unavailable);
            return 8004;
        }
        if (!storage->isLost(static_cast<int>(id), kept)) {
            return 8004;
        }
    } catch (const WKException&) {
        return 8004;
    }
    WKException lost(26432, 3);
    lost << m_id.asWritten() << kept;
    keepRefusal(lost);
    return 8004;
}

int WKInstanceManagerMethod::runRerunHandled(const std::function<void()>& operation,
                                             std::string& error) const {
    error.clear();
    try {
        operation();
        return 0;
    } catch (const WKEngineException& e) {
        e.log();
        const WKException named = asWritten(e);
        keepRefusal(named);
        error = named.getText();
        return e.getCode();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        return runHandled(Handlers::kPlain, [&] { std::rethrow_exception(failure); });
    }
}

bool WKInstanceManagerMethod::refuseVariableList(const std::string& list, WKOutParams& out) {
    try {
        WKSchedulerMethod::checkVariableList(list);
        return false;
    } catch (const WKException& e) {
        e.log();
        out.setParam(WKOutParams::RETURN, 6);
        out.setParam(WKOutParams::ERROR_MESSAGES, e);
        return true;
    }
}
