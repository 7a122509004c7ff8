#include "batchlib/comm/clusterName.h"

#include "batchlib/base/vyErrno.h"

const char* vy_getclustername(void) {
    // "LIM is down; try later": no load daemon answers yet.
    vyerrno = 5;
    return nullptr;
}
