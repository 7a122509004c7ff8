#include "security/WKKrbrenewdManager.h"

#include "common/logMessage.h"
#include "security/WKUser.h"

WKKrbrenewdManager* WKKrbrenewdManager::getKrbrenewdManager() {
    static WKKrbrenewdManager* manager = new WKKrbrenewdManager();
    return manager;
}

void WKKrbrenewdManager::processUserTGT(const std::string& ticket, const WKUser& user) {
    // The ticket itself is a secret: only its presence is logged.
    logMessage("WKKrbrenewdManager", 9, "%s: ticket forwarding is off, %s ticket of %s ignored",
               "WKKrbrenewdManager::processUserTGT", ticket.empty() ? "no" : "a",
               user.getName().c_str());
}
