#include "batchlib/calls/batchInit.h"

#include "batchlib/base/confEnv.h"

int vyq_init(const char* /*appName*/) {
    // The batch layer's own tables (exception handlers, limits, command checks)
    // come with its client calls; what every caller needs now is the configuration.
    return initenv_(nullptr, nullptr) < 0 ? -1 : 0;
}
