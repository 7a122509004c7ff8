#include "batchlib/comm/limCalls.h"

#include "batchlib/base/vyErrno.h"

int callLim_(int requestCode, void* request, void* reply, int options) {
    (void)requestCode;
    (void)request;
    (void)reply;
    (void)options;
    vyerrno = 5;
    return -1;
}
