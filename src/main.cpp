// The wksrv executable: main drives the one daemon object through its phases
// and turns the outcome into the exit status.
#include <unistd.h>

#include <exception>

#include "WKRegistration.h"
#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKGenericDaemon.h"

// Four exit statuses arise here: 3 without a daemon object, the daemon's own after a full run, and
// 203 or 4 after an exception.
int main(int argc, char** argv) {
    if (mydaemon == nullptr) {
        logMessage("WKService", 7, "WKGenericDaemon::main: NULL mydaemon");
        _exit(3);
    }
    try {
        registerComponents();
        mydaemon->init(argc, argv);
        WKSocket* socket = mydaemon->initApp();
        // A null socket skips the startup phase alone; cleanup and the daemon's exit status still
        // follow.
        if (socket != nullptr) {
            mydaemon->startup(socket);
        }
        mydaemon->cleanup();
        // Asked before the delete, because the object holds the answer.
        int status = mydaemon->getExitStatus();
        delete mydaemon;
        mydaemon = nullptr;
        _exit(status);
    } catch (const WKException& e) {
        logMessage("WKService", 7, "WKGenericDaemon::main: WKException");
        // Code 3 becomes 203; other codes share 4 with unknown exceptions.
        WKGenericDaemon::daemon_exit(e.getCode() == 3 ? 203 : 4);
    } catch (...) {
        logMessage("WKService", 7, "WKGenericDaemon::main: Other Exception");
        WKGenericDaemon::daemon_exit(4);
    }
}
