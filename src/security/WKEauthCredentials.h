#pragma once

#include <string>

// The credential bytes a request carries for the authentication programs
// (a password or a ticket); held as given, never logged.
class WKEauthCredentials {
  public:
    WKEauthCredentials() = default;
    virtual ~WKEauthCredentials() = default;

    void setData(const std::string& data) { m_data = data; }
    const std::string& getData() const { return m_data; }
    size_t getLength() const { return m_data.size(); }

  private:
    std::string m_data;
};
