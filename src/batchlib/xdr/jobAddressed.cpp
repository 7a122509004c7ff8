#include "batchlib/xdr/jobAddressed.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "batchlib/base/vyLog.h"
#include "batchlib/xdr/nameLists.h"

namespace {

enum { kShortHostMax = 62, kShortHostBound = 64 };

void releaseHosts(char** names, int count) {
    releaseTexts_(names, count);
    free(names);
}

}  // namespace

int xdr_jobIdName(XDR* xdrs, struct jobIdName* rec, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    int number = 0;
    int index = 0;
    if (xdrs->x_op == XDR_ENCODE) {
        jobId64To32(rec->jobId, &number, &index);
    } else {
        rec->name[0] = '\0';
    }
    if (!xdr_int(xdrs, &number) || !xdr_textSlot_(xdrs, rec->name, sizeof rec->name, 60) ||
        !xdr_arrayIndexFrom8_(xdrs, &index, xdrVersionOf_(hdr))) {
        return 0;
    }
    if (xdrs->x_op == XDR_DECODE) {
        rec->jobId = jobId32To64(number, index);
    }
    return 1;
}

unsigned xdrsize_jobIdName(void) {
    return 76;
}

int xdr_jobIdNumbers(XDR* xdrs, struct jobIdNumbers* rec, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    XdrJobIdParts id(xdrs, rec->jobId);
    if (!xdr_int(xdrs, &rec->a) || !xdr_int(xdrs, &id.number) || !xdr_int(xdrs, &rec->b) ||
        !xdr_arrayIndexFrom8_(xdrs, &id.index, xdrVersionOf_(hdr))) {
        return 0;
    }
    id.joinInto(xdrs, &rec->jobId);
    return 1;
}

namespace {

int encodeHostList(XDR* xdrs, struct jobHostListReq* rec, int version) {
    int number = 0;
    int index = 0;
    jobId64To32(rec->jobId, &number, &index);
    if (rec->numHosts < 0 || (rec->numHosts > 0 && rec->hosts == nullptr)) {
        return 0;
    }
    int longCount = 0;
    for (int i = 0; i < rec->numHosts; ++i) {
        if (rec->hosts[i] != nullptr && strlen(rec->hosts[i]) > kShortHostMax) {
            ++longCount;
        }
    }
    int shortCount = rec->numHosts - longCount;
    if (!xdr_int(xdrs, &number) || !xdr_int(xdrs, &rec->a) || !xdr_int(xdrs, &shortCount)) {
        return 0;
    }
    for (int i = 0; i < rec->numHosts; ++i) {
        char empty[1] = {'\0'};
        char* name = rec->hosts[i] != nullptr ? rec->hosts[i] : empty;
        if (strlen(name) <= kShortHostMax && !xdr_string(xdrs, &name, kShortHostBound)) {
            return 0;
        }
    }
    if (!xdr_arrayIndexFrom8_(xdrs, &index, version)) {
        return 0;
    }
    if (version >= 22) {
        if (!xdr_int(xdrs, &longCount)) {
            return 0;
        }
        for (int i = 0; i < rec->numHosts; ++i) {
            if (rec->hosts[i] != nullptr && strlen(rec->hosts[i]) > kShortHostMax) {
                int position = i;
                if (!xdr_int(xdrs, &position) || !xdr_var_string(xdrs, &rec->hosts[i])) {
                    return 0;
                }
            }
        }
    }
    if (version >= 26 && !xdr_int(xdrs, &rec->b)) {
        return 0;
    }
    return version < 29 || xdr_stringOrEmpty(xdrs, &rec->text);
}

// The short names and the long ones with their places, merged back in the
// sender's order. Every place must lie in the list and follow the one before:
// a place the short names cannot fill around is refused.
int decodeHostList(XDR* xdrs, struct jobHostListReq* rec, int version) {
    int number = 0;
    int index = 0;
    int shortCount = 0;
    int longCount = 0;
    char** shorts = nullptr;
    char** longs = nullptr;
    int* places = nullptr;
    int ok = 0;
    if (!xdr_int(xdrs, &number) || !xdr_int(xdrs, &rec->a) || !xdr_int(xdrs, &shortCount) ||
        shortCount < 0 || !xdrCountFits_(xdrs, shortCount, 4)) {
        return 0;
    }
    if (shortCount > 0) {
        shorts = static_cast<char**>(calloc(static_cast<size_t>(shortCount), sizeof(char*)));
        if (shorts == nullptr) {
            return 0;
        }
    }
    for (int i = 0; i < shortCount; ++i) {
        if (!xdrDecodeString_(xdrs, &shorts[i], kShortHostBound)) {
            goto done;
        }
    }
    if (!xdr_arrayIndexFrom8_(xdrs, &index, version)) {
        goto done;
    }
    if (version >= 22) {
        if (!xdr_int(xdrs, &longCount) || longCount < 0 || !xdrCountFits_(xdrs, longCount, 8) ||
            longCount > INT_MAX - shortCount) {
            goto done;
        }
        if (longCount > 0) {
            longs = static_cast<char**>(calloc(static_cast<size_t>(longCount), sizeof(char*)));
            places = static_cast<int*>(calloc(static_cast<size_t>(longCount), sizeof(int)));
            if (longs == nullptr || places == nullptr) {
                goto done;
            }
        }
        for (int i = 0; i < longCount; ++i) {
            if (!xdr_int(xdrs, &places[i]) || !xdr_var_string(xdrs, &longs[i])) {
                goto done;
            }
        }
    }
    rec->numHosts = shortCount + longCount;
    rec->hosts = static_cast<char**>(calloc(rec->numHosts > 0 ? rec->numHosts : 1, sizeof(char*)));
    if (rec->hosts == nullptr) {
        rec->numHosts = 0;
        goto done;
    }
    {
        int nextShort = 0;
        int nextLong = 0;
        for (int p = 0; p < rec->numHosts; ++p) {
            if (nextLong < longCount && places[nextLong] == p) {
                rec->hosts[p] = longs[nextLong];
                longs[nextLong++] = nullptr;
            } else if (nextShort < shortCount) {
                rec->hosts[p] = shorts[nextShort];
                shorts[nextShort++] = nullptr;
            } else {
                break;
            }
        }
        if (nextShort != shortCount || nextLong != longCount) {
            goto done;
        }
    }
    rec->jobId = jobId32To64(number, index);
    if (version >= 26) {
        if (!xdr_int(xdrs, &rec->b)) {
            goto done;
        }
    } else {
        rec->b = -1;
    }
    ok = version >= 29 ? xdr_var_string(xdrs, &rec->text) : (rec->text = strdup("")) != nullptr;
done:
    releaseHosts(shorts, shortCount);
    releaseHosts(longs, longCount);
    free(places);
    if (!ok) {
        releaseHosts(rec->hosts, rec->numHosts);
        rec->hosts = nullptr;
        rec->numHosts = 0;
        free(rec->text);
        rec->text = nullptr;
    }
    return ok;
}

}  // namespace

int xdr_jobHostListReq(XDR* xdrs, struct jobHostListReq* rec, struct VYRHeader* hdr) {
    switch (xdrs->x_op) {
        case XDR_FREE:
            releaseHosts(rec->hosts, rec->numHosts);
            rec->hosts = nullptr;
            rec->numHosts = 0;
            free(rec->text);
            rec->text = nullptr;
            return 1;
        case XDR_DECODE:
            rec->hosts = nullptr;
            rec->numHosts = 0;
            rec->text = nullptr;
            return decodeHostList(xdrs, rec, xdrVersionOf_(hdr));
        case XDR_ENCODE:
            break;
    }
    return encodeHostList(xdrs, rec, xdrVersionOf_(hdr));
}

int xdr_jobIdValue(XDR* xdrs, int64_t* jobId, struct VYRHeader*) {
    return xdr_jobIdHalves_(xdrs, jobId);
}

int xdr_fourInts(XDR* xdrs, struct fourInts* rec, struct VYRHeader*) {
    if (xdrs == nullptr || rec == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    for (int& value : rec->values) {
        if (!xdr_int(xdrs, &value)) {
            return 0;
        }
    }
    return 1;
}

int xdr_jobNameValueReq(XDR* xdrs, struct jobNameValueReq* rec, struct VYRHeader*) {
    if (rec == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        freeTextArray_(&rec->names, rec->count);
        releaseFields_(&rec->values, &rec->text);
        rec->count = 0;
        return 1;
    }
    const bool decode = xdrs->x_op == XDR_DECODE;
    int number = 0;
    int index = 0;
    if (!decode) {
        jobId64To32(rec->jobId, &number, &index);
    } else {
        rec->names = nullptr;
        rec->values = nullptr;
        rec->text = nullptr;
    }
    if (!xdr_int(xdrs, &number) || !xdr_int(xdrs, &index) || !xdr_int(xdrs, &rec->options)) {
        return 0;
    }
    if (decode) {
        rec->jobId = jobId32To64(number, index);
    }
    if (!xdr_int(xdrs, &rec->count) || !xdr_textArray_(xdrs, &rec->names, rec->count) ||
        !xdrReadyArrayOf_(xdrs, &rec->values, rec->count, 4)) {
        if (decode) {
            freeTextArray_(&rec->names, rec->count);
            rec->count = 0;
        }
        return 0;
    }
    for (int i = 0; i < rec->count; ++i) {
        if (!xdr_int(xdrs, &rec->values[i])) {
            goto failed;
        }
    }
    if (xdr_var_string(xdrs, &rec->text)) {
        return 1;
    }
failed:
    if (decode) {
        freeTextArray_(&rec->names, rec->count);
        free(rec->values);
        rec->values = nullptr;
        rec->count = 0;
    }
    return 0;
}

unsigned xdrsize_jobNameValueReq(const struct jobNameValueReq* rec) {
    if (rec == nullptr) {
        return 0;
    }
    unsigned size = 28 + 4 * static_cast<unsigned>(rec->count > 0 ? rec->count : 0);
    for (int i = 0; rec->names != nullptr && i < rec->count; ++i) {
        size += 12 + xdrTextPart_(rec->names[i]) + xdrTextPart_(rec->text);
    }
    // The text itself, also without names.
    size += 8 + xdrTextPart_(rec->text);
    return (size & ~3u) + 4;
}

int xdr_job_resize_request(XDR* xdrs, struct job_resize_request* rec) {
    return xdr_complex(xdrs, rec, _structinfo_job_resize_request);
}

int xdrsize_job_resize_request(struct job_resize_request* rec) {
    return xdrsize_complex(rec, _structinfo_job_resize_request);
}

int xdr_reasonRefEntry(XDR* xdrs, struct reasonRefEntry* entry, struct VYRHeader* hdr) {
    if (xdrs == nullptr || entry == nullptr || hdr == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        free(entry->refs);
        entry->refs = nullptr;
        entry->numRefs = 0;
        return 1;
    }
    if (!xdr_int(xdrs, &entry->numRefs)) {
        return 0;
    }
    if (xdrs->x_op == XDR_DECODE) {
        entry->refs = nullptr;
        int fits = 0;
        if (entry->numRefs > 0) {
            entry->refs = static_cast<int*>(xdrCallocArray_(xdrs, entry->numRefs, 4, 4, &fits));
            if (entry->refs == nullptr) {
                if (fits) {
                    vy_syslog(LOG_ERR, "%s: %s() failed.", "xdr_reasonRefEntry", "calloc");
                }
                entry->numRefs = 0;
                return 0;
            }
        } else if (entry->numRefs < 0) {
            return 0;
        }
    } else if (entry->numRefs < 0 || (entry->numRefs > 0 && entry->refs == nullptr)) {
        return 0;
    }
    for (int i = 0; i < entry->numRefs; ++i) {
        if (!xdr_int(xdrs, &entry->refs[i])) {
            if (xdrs->x_op == XDR_DECODE) {
                free(entry->refs);
                entry->refs = nullptr;
                entry->numRefs = 0;
            }
            return 0;
        }
    }
    return xdr_int(xdrs, &entry->i1) && xdr_int(xdrs, &entry->i2) && xdr_int(xdrs, &entry->i3);
}

unsigned xdrsize_reasonRefEntry(const struct reasonRefEntry* entry) {
    return entry == nullptr ? 0 : 16 + 8 * static_cast<unsigned>(entry->numRefs);
}
