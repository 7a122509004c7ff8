#include "batchlib/base/vyrRusage.h"

#include <locale.h>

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

// Powers of ten held exactly by a double.
const double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                               1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

double slowDouble(const char* text, const char** end) {
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char* stop = nullptr;
    double value = strtod_l(text, &stop, cLocale);
    *end = stop;
    return value;
}

}  // namespace

double scanDouble_(const char* text, const char** end) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
        ++p;
    }
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') {
        ++p;
    }
    // An integer mantissa below 10^15 divided by an exact power of ten is
    // rounded once, as strtod rounds; anything else goes to strtod.
    unsigned long long mantissa = 0;
    int digits = 0;
    int decimals = 0;
    const char* start = p;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    }
    if (*p == '.') {
        for (++p; *p >= '0' && *p <= '9'; ++p, ++digits, ++decimals) {
            mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
        }
    }
    bool plain = digits > 0 && digits <= 15 && p != start && *p != 'e' && *p != 'E' && *p != 'x' &&
                 *p != 'X' && !(*start == '0' && (start[1] == 'x' || start[1] == 'X'));
    if (!plain) {
        return slowDouble(text, end);
    }
    *end = p;
    double value = static_cast<double>(mantissa) / kPowersOfTen[decimals];
    return negative ? -value : value;
}

int scanVyrRusage_(const char* text, struct vyrRusage* ru, int* consumed) {
    const char* p = text;
    int read = 0;
    if (text != nullptr && ru != nullptr) {
        for (; read < VYR_RUSAGE_VALUES; ++read) {
            const char* end = nullptr;
            double value = scanDouble_(p, &end);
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
