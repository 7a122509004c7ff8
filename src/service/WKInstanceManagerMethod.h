#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "daemon/WKServiceMethod.h"
#include "service/WKWrittenInstanceId.h"

class WKException;
class WKInParams;
class WKInstanceManagerException;
class WKOutParams;
class WKInstanceManagerService;

// The base of the instance manager service's request methods: the owning
// service, whose forwarding operations the methods call, and the handlers
// that turn what an operation throws into the request's return code.
class WKInstanceManagerMethod : public WKServiceMethod {
  public:
    WKInstanceManagerMethod(const std::string& name, WKInstanceManagerService* service)
        : WKServiceMethod(name), m_service(service) {}
    ~WKInstanceManagerMethod() override = default;

    // Where in the instance manager the exception was raised: the label,
    // ":", the source file, "." and the line.
    static std::string formatExceptionText(const std::string& label,
                                           const WKInstanceManagerException& exception);

  protected:
    // How a method maps the exceptions of its operation.
    enum class Handlers {
        // Control requests: another exception numbered 2 is "no such
        // instance" (8004) and is not logged; an item of another kind than
        // the request is for is an item the instance does not have (2025),
        // the refusal naming what the item is.
        kMapped,
        // Every exception gives its own number and is logged.
        kPlain,
        // As plain, but an empty listing (8004) is not logged.
        kListing,
        // The instance manager's exceptions are not located in the log, and
        // one numbered 2 gives 8004.
        kSignal,
    };

    // Runs the operation under the handlers; 0 when it returned.
    int runHandled(Handlers handlers, const std::function<void()>& operation) const;
    // The reruns' handlers: an engine exception gives its number, with its
    // text in error; every other failure is answered as the plain handlers
    // answer it.
    int runRerunHandled(const std::function<void()>& operation, std::string& error) const;

    // Reads "id", the instance the request names. A text that is no number
    // reads as 0 and is asked for as such; the refusal then names the
    // instance as the request wrote it, not as instance 0.
    int64_t readId(WKInParams& in);
    // The id read by readId, as the request wrote it.
    const std::string& idAsWritten() const { return m_id.asWritten(); }

    // A variable list a rerun would not take whole is refused before anything
    // changes, as a trigger refuses it: return 6 and the entry at fault.
    static bool refuseVariableList(const std::string& list, WKOutParams& out);

    WKInstanceManagerService* m_service;

  private:
    // The answer for an instance that was not found: 8004, whose text says
    // so unless the instance the request names was lost at a start, which
    // its text says instead.
    int notFound() const;
    // The exception with the id it names as the request wrote it.
    WKException asWritten(const WKException& reason) const { return m_id.named(reason); }

    WKWrittenInstanceId m_id;
};
