#include "batchlib/base/vyErrno.h"

namespace {
thread_local int t_vyerrno = 0;
}

int* vyerrnoAddr_(void) {
    return &t_vyerrno;
}
