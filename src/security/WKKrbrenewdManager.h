#pragma once

#include <string>

class WKUser;

// Receives the Kerberos tickets that clients forward. Ticket forwarding and its
// renewal program are not part of this build: the manager takes the ticket and
// keeps nothing, as the real one does when forwarding is off.
class WKKrbrenewdManager {
  public:
    virtual ~WKKrbrenewdManager() = default;

    static WKKrbrenewdManager* getKrbrenewdManager();

    void processUserTGT(const std::string& ticket, const WKUser& user);

  private:
    WKKrbrenewdManager() = default;
};
