/*
 * Converts a job's usage values between text, the system's rusage record and vyrRusage, and
 * builds, indexes, filters and prints a list of configuration parameters. The usage functions
 * share -1 as the mark for a value that is not available. The parameter functions work in
 * sequence: collect_conf_params fills a list, confParamsToTab_ indexes it in a hash table, and the
 * drop, print and sort functions work on that table. The table holds pointers into the list's
 * entries, so the list must stay unreleased as long as the table is used.
 */
#include "batchlib/base/vyrRusage.h"

#include <locale.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/hashTable.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"

namespace {

// Gives the address of value i, counted from 0 to 18; i is not checked. This order is the order of
// the text form that scanRusageValues_ reads, so it must stay the same as the order in which
// printRusageValues_ writes, or values would come back in the wrong fields.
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

// The C locale object is made once and kept for later calls. With strtod_l the decimal point is a
// dot even when the process runs in a locale that uses a comma.
double slowDouble(const char* text, const char** end) {
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char* stop = nullptr;
    double value = strtod_l(text, &stop, cLocale);
    *end = stop;
    return value;
}

}  // namespace

// Collects the digits as one integer and counts those after the point: "12.50" gives mantissa 1250
// and decimals 2, so 1250 / 100 = 12.5. Leading zeros count as digits too.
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
    // Exponents, hexadecimal, words such as "inf" and texts without a digit fail this test and are
    // read again from the start by strtod. The limit of 15 digits also keeps decimals within
    // kPowersOfTen, and a mantissa that wrapped on a longer number is never used.
    bool plain = digits > 0 && digits <= 15 && p != start && *p != 'e' && *p != 'E' && *p != 'x' &&
                 *p != 'X' && !(*start == '0' && (start[1] == 'x' || start[1] == 'X'));
    if (!plain) {
        return slowDouble(text, end);
    }
    *end = p;
    double value = static_cast<double>(mantissa) / kPowersOfTen[decimals];
    return negative ? -value : value;
}

// Needs no separator handling of its own, since scanDouble_ skips leading white space. "1.5 2 x"
// gives 2 values and consumed 5: the third scan returns its own start as the end, which stops the
// loop. A null text or ru gives 0 and consumed 0.
int scanRusageValues_(const char* text, struct vyrRusage* ru, int* consumed) {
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

// Returns the characters written in total, or the first negative fprintf result, in which case
// part of the line may already be out. An unavailable value is written as -1, or -1.000000 for the
// two times, and reads back as -1.
int printRusageValues_(FILE* out, const struct vyrRusage* ru) {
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

namespace {

// The counters the system keeps, in the system record and in ours.
struct CounterPair {
    // Pointers to members let one table drive both directions of the conversion and
    // initSysRusage_. The two times are handled apart because the system keeps them as seconds and
    // microseconds.
    long rusage::*sys;
    double vyrRusage::*ours;
};
const CounterPair kCounters[] = {
    {&rusage::ru_maxrss, &vyrRusage::maxrss},   {&rusage::ru_ixrss, &vyrRusage::ixrss},
    {&rusage::ru_idrss, &vyrRusage::idrss},     {&rusage::ru_isrss, &vyrRusage::isrss},
    {&rusage::ru_minflt, &vyrRusage::minflt},   {&rusage::ru_majflt, &vyrRusage::majflt},
    {&rusage::ru_nswap, &vyrRusage::nswap},     {&rusage::ru_inblock, &vyrRusage::inblock},
    {&rusage::ru_oublock, &vyrRusage::oublock}, {&rusage::ru_msgsnd, &vyrRusage::msgsnd},
    {&rusage::ru_msgrcv, &vyrRusage::msgrcv},   {&rusage::ru_nsignals, &vyrRusage::nsignals},
    {&rusage::ru_nvcsw, &vyrRusage::nvcsw},     {&rusage::ru_nivcsw, &vyrRusage::nivcsw},
};

// Drops the fraction, so 3.9 becomes 3. The upper bound is tested first because converting a
// double that does not fit a long is undefined.
long toSysValue(double value) {
    // 2^63 and above do not fit the signed 64-bit counter.
    if (value >= 9223372036854775808.0) {
        return INT64_MAX;
    }
    return static_cast<long>(value);
}

int countRows(const paramRow* table) {
    int count = 0;
    while (table != nullptr && table[count].paramName != nullptr) {
        ++count;
    }
    return count;
}

}  // namespace

void rusageFromSys_(const struct rusage* sys, struct vyrRusage* ru) {
    ru->utime = static_cast<double>(sys->ru_utime.tv_sec) +
                static_cast<double>(sys->ru_utime.tv_usec) / 1000000.0;
    ru->stime = static_cast<double>(sys->ru_stime.tv_sec) +
                static_cast<double>(sys->ru_stime.tv_usec) / 1000000.0;
    for (const CounterPair& pair : kCounters) {
        ru->*pair.ours = static_cast<double>(sys->*pair.sys);
    }
    // The system record has no counterpart for these three, so they are marked as not available.
    ru->ismrss = -1;
    ru->ioch = -1;
    ru->exutime = -1;
}

void rusageToSys_(const struct vyrRusage* ru, struct rusage* sys) {
    // Rounds to the nearest microsecond: 1.25 gives 1 and 250000. Rounding can reach a full
    // second, as 2.9999999 gives 2 and 1000000, and tv_usec must stay below that, hence the cap at
    // 999999. A value of -1 becomes -1 and 0.
    auto split = [](double value, struct timeval* tv) {
        tv->tv_sec = toSysValue(value);
        tv->tv_usec =
            static_cast<long>((value - static_cast<double>(tv->tv_sec)) * 1000000.0 + 0.5);
        if (tv->tv_usec >= 1000000) {
            tv->tv_usec = 999999;
        }
    };
    split(ru->utime, &sys->ru_utime);
    split(ru->stime, &sys->ru_stime);
    for (const CounterPair& pair : kCounters) {
        sys->*pair.sys = toSysValue(ru->*pair.ours);
    }
}

// 5 and 3 give 8, 5 and -1 give 5, and -1 twice stays -1. A total can therefore start from
// initRusage_: the first real value replaces the -1 instead of being reduced by it.
void addRusage_(struct vyrRusage* to, const struct vyrRusage* add) {
    for (int i = 0; i < VYR_RUSAGE_VALUES; ++i) {
        double* mine = valueAt(to, i);
        double theirs = *valueAt(const_cast<vyrRusage*>(add), i);
        *mine = *mine >= 0 && theirs >= 0 ? *mine + theirs : (*mine > theirs ? *mine : theirs);
    }
}

void initRusage_(struct vyrRusage* ru) {
    for (int i = 0; i < VYR_RUSAGE_VALUES; ++i) {
        *valueAt(ru, i) = -1;
    }
}

void initSysRusage_(struct rusage* sys) {
    sys->ru_utime.tv_sec = -1;
    sys->ru_utime.tv_usec = -1;
    sys->ru_stime.tv_sec = -1;
    sys->ru_stime.tv_usec = -1;
    for (const CounterPair& pair : kCounters) {
        sys->*pair.sys = -1;
    }
}

// Overwrites params and timeStamp without freeing them, so a list filled before must go through
// freeConfParams_ first.
int collect_conf_params(struct paramList* list, const struct paramRow* table) {
    if (list == nullptr || table == nullptr) {
        vy_syslog(LOG_ERR, "%s failed.", "collect_conf_params()");
        vyerrno = 3;
        return -1;
    }
    // An upper bound, since rows without a value are counted but not stored. The extra entry keeps
    // the request above zero bytes, for which calloc may return null and look like a failure. The
    // zeroed memory also leaves flags and extra empty.
    int rows = countRows(table) + countRows(genParams_);
    list->params =
        static_cast<paramEntry*>(calloc(static_cast<size_t>(rows) + 1, sizeof(paramEntry)));
    if (list->params == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "collect_conf_params", "malloc");
        vyerrno = 23;
        return -1;
    }
    int count = 0;
    // The caller's table comes first, so that its value wins over the library's for the same name
    // when confParamsToTab_ keeps the first entry.
    for (const paramRow* source : {table, static_cast<const paramRow*>(genParams_)}) {
        for (const paramRow* row = source; row->paramName != nullptr; ++row) {
            if (row->paramValue != nullptr) {
                list->params[count].key = const_cast<char*>(row->paramName);
                list->params[count].value = row->paramValue;
                ++count;
            }
        }
    }
    list->numParams = count;
    time_t now = time(nullptr);
    // ctime_r needs at least 26 bytes, and its text ends with a newline, which stays in timeStamp.
    char text[64];
    list->timeStamp = strdup(ctime_r(&now, text) != nullptr ? text : "");
    return 0;
}

void freeConfParams_(struct paramList* list) {
    if (list == nullptr) {
        return;
    }
    // Keys and values are not freed here, because collect_conf_params stored the rows' own
    // pointers. Clearing the fields makes a second call harmless.
    free(list->params);
    free(list->timeStamp);
    list->params = nullptr;
    list->timeStamp = nullptr;
    list->numParams = 0;
}

int confParamsToTab_(struct paramList* list, struct hTable* table) {
    if (list == nullptr || table == nullptr) {
        vyerrno = 3;
        return -1;
    }
    h_initTab(table, 277);
    for (int i = 0; i < list->numParams; ++i) {
        paramEntry* entry = &list->params[i];
        if (entry->key == nullptr || entry->value == nullptr) {
            continue;
        }
        int isNew = 0;
        hEnt* ent = h_addEnt_(table, entry->key, &isNew);
        // A repeated name finds the existing entry and leaves its data alone. hData points into
        // list->params, so freeing the list leaves the table with dangling pointers.
        if (ent != nullptr && isNew) {
            ent->hData = entry;
        }
    }
    return 0;
}

int dropConfParams_(const char* const* names, struct hTable* table, int flag) {
    if (names == nullptr) {
        vyerrno = 3;
        return -1;
    }
    // With flag set, an entry VYR_ENABLE_UXT whose value is "N" or "n" keeps every name in the
    // table. The value counts only if bit 1 of flags is set; collect_conf_params leaves flags at
    // 0, so an entry straight from it does not match.
    if (flag) {
        hEnt* uxt = h_getEnt_(table, "VYR_ENABLE_UXT");
        if (uxt != nullptr) {
            auto* entry = static_cast<paramEntry*>(uxt->hData);
            if ((entry->flags & 1) != 0 && strcasecmp(entry->value, "N") == 0) {
                return 0;
            }
        }
    }
    for (const char* const* name = names; *name != nullptr; ++name) {
        hEnt* ent = h_getEnt_(table, *name);
        if (ent != nullptr) {
            // Only the table changes; the entry stays in the list it came from.
            h_unlinkEnt_(table, ent);
        }
    }
    return 0;
}

int printConfParams_(struct hTable* table, const char* const* names) {
    if (table == nullptr) {
        vyerrno = 3;
        return -1;
    }
    // Given names are printed in their own order, and those not in the table are passed over.
    // Without names the order is that of the table walk; sortedConfParams_ gives an ordered
    // result.
    if (names != nullptr) {
        for (const char* const* name = names; *name != nullptr; ++name) {
            hEnt* ent = h_getEnt_(table, *name);
            if (ent != nullptr) {
                auto* entry = static_cast<paramEntry*>(ent->hData);
                printf("\t%s = %s\n", entry->key, entry->value);
            }
        }
        return 0;
    }
    hWalk walk{};
    for (hEnt* ent = h_walkFirst_(table, &walk); ent != nullptr; ent = h_walkNext_(&walk)) {
        auto* entry = static_cast<paramEntry*>(ent->hData);
        printf("\t%s = %s\n", entry->key, entry->value);
    }
    return 0;
}

// The caller frees the returned array but not the entries, which still belong to the list. An
// empty table gives null with count 0, while a failure gives null, sets vyerrno and leaves count
// untouched.
struct paramEntry** sortedConfParams_(struct hTable* table, int* count) {
    if (table == nullptr) {
        vyerrno = 3;
        return nullptr;
    }
    int size = 0;
    int used = 0;
    paramEntry** entries = nullptr;
    hWalk walk{};
    for (hEnt* ent = h_walkFirst_(table, &walk); ent != nullptr; ent = h_walkNext_(&walk)) {
        if (used == size) {
            auto** bigger = static_cast<paramEntry**>(
                realloc(entries, sizeof(paramEntry*) * static_cast<size_t>(size + 100)));
            // A failed realloc leaves the old block allocated, so it is freed here.
            if (bigger == nullptr) {
                free(entries);
                vyerrno = 98;
                return nullptr;
            }
            entries = bigger;
            size += 100;
        }
        entries[used++] = static_cast<paramEntry*>(ent->hData);
    }
    // strcmp orders by byte value, so capitals come before small letters.
    std::sort(entries, entries + used,
              [](const paramEntry* a, const paramEntry* b) { return strcmp(a->key, b->key) < 0; });
    if (count != nullptr) {
        *count = used;
    }
    return entries;
}

void printConfParamList_(struct paramEntry** entries, int count) {
    // Null entries, as sortedConfParams_ returns for an empty table, print nothing.
    for (int i = 0; entries != nullptr && i < count; ++i) {
        printf("\t%s = %s\n", entries[i]->key, entries[i]->value);
    }
}
