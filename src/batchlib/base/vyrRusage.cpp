#include "batchlib/base/vyrRusage.h"

#include <cstdlib>

namespace {

double* valueAt(vyrRusage* ru, int i) {
    double* values[VYR_RUSAGE_VALUES] = {&ru->utime,  &ru->stime,  &ru->maxrss,  &ru->ixrss,
                                         &ru->ismrss, &ru->idrss,  &ru->isrss,   &ru->minflt,
                                         &ru->majflt, &ru->nswap,  &ru->inblock, &ru->oublock,
                                         &ru->ioch,   &ru->msgsnd, &ru->msgrcv,  &ru->nsignals,
                                         &ru->nvcsw,  &ru->nivcsw, &ru->exutime};
    return values[i];
}

}  // namespace

int scanVyrRusage_(const char* text, struct vyrRusage* ru, int* consumed) {
    const char* p = text;
    int read = 0;
    if (text != nullptr && ru != nullptr) {
        for (; read < VYR_RUSAGE_VALUES; ++read) {
            char* end = nullptr;
            double value = strtod(p, &end);
            if (end == p) {
                break;
            }
            *valueAt(ru, read) = value;
            p = end;
        }
    }
    if (consumed != nullptr) {
        *consumed = static_cast<int>(p - (text != nullptr ? text : p));
    }
    return read;
}

int printVyrRusage_(FILE* out, const struct vyrRusage* ru) {
    int written = fprintf(out, " %1.6f %1.6f", ru->utime, ru->stime);
    if (written < 0) {
        return written;
    }
    const double rest[] = {ru->maxrss, ru->ixrss,  ru->ismrss, ru->idrss,    ru->isrss,
                           ru->minflt, ru->majflt, ru->nswap,  ru->inblock,  ru->oublock,
                           ru->ioch,   ru->msgsnd, ru->msgrcv, ru->nsignals, ru->nvcsw,
                           ru->nivcsw, ru->exutime};
    for (double value : rest) {
        int more = fprintf(out, " %1.0f", value);
        if (more < 0) {
            return more;
        }
        written += more;
    }
    return written;
}
