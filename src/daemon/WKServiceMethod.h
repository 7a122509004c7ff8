#pragma once

#include <string>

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

  private:
    std::string m_name;
};
