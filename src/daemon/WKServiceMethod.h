#pragma once

#include <optional>
#include <string>

#include "common/WKException.h"

class WKInParams;
class WKOutParams;
class WKUser;

// The base of every request method: reads its parameters, calls the engine and
// writes its results and "return".
class WKServiceMethod {
  public:
    explicit WKServiceMethod(const std::string& name) : m_name(name) {}
    virtual ~WKServiceMethod() = default;

    virtual void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) = 0;

    const std::string& getName() const { return m_name; }

    // Why the call was refused, kept by the method's handlers where they
    // turn an exception into a return code, so that the answer's text names
    // the fault. A method object serves one request: its service is made
    // for the request.
    const std::optional<WKException>& getRefusal() const { return m_refusal; }

  protected:
    void keepRefusal(const WKException& reason) const { m_refusal = reason; }
    // A request without a parameter it cannot do without: logged, and
    // answered with the exception's number as "return" and its text, which
    // names the parameter, as the reason.
    void refuseMissing(WKOutParams& out, const WKException& missing) const;

  private:
    std::string m_name;
    mutable std::optional<WKException> m_refusal;
};
