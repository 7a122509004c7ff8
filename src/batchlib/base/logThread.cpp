#include "batchlib/base/logThread.h"

int logThreadOn_(void) {
    return 0;
}

int logThreadSubmit_(int /*level*/, const char* /*format*/, va_list /*args*/) {
    return -1;
}

void logThreadSetPath_(const char* /*path*/) {}

void logThreadSetIdent_(const char* /*ident*/) {}

void logThreadSetDir_(const char* /*dir*/) {}

void logThreadSetRoll_(int /*maxMegabytes*/, int /*files*/) {}
