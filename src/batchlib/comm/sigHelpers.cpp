#include "batchlib/comm/sigHelpers.h"

#include <signal.h>

vySigHandler_ setSigHandler_(int sig, vySigHandler_ handler) {
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = handler;
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, sig);
    if (sigaction(sig, &action, &previous) < 0) {
        return reinterpret_cast<vySigHandler_>(-1);
    }
    return previous.sa_handler;
}
