/*
 * Translates usage, file status, parameter, token and debug request records to and from XDR, with
 * one function per record that picks its direction from x_op. Fields added over time depend on a
 * version: a reader goes by the message header, while a writer may also go by the client version
 * kept in one process-wide variable. The order of the calls inside a coder is the layout of the
 * message, so both sides must keep it. The size functions work out byte counts for some of the
 * same records and have to change along with their coders.
 */
#include "batchlib/comm/commonRecords.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "batchlib/base/confServices.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/comm/xdrBlocks.h"

namespace {

// The version of the peer being written to, with -1 for "not set", which writers treat as current.
// Readers use it only in trace lines.
int g_clientXdrVersion = -1;

// A missing header counts as this library's own version.
int versionOf(const VYRHeader* hdr) {
    return hdr != nullptr ? static_cast<int>(hdr->version) : static_cast<int>(VYR_XDR_VERSION);
}

bool traceTimes() {
    return (logclass & (LC_EXEC | LC_TRACE)) != 0;
}

int xdrIntElement(XDR* xdrs, void* value, VYRHeader*) {
    return xdr_int(xdrs, static_cast<int*>(value));
}

int xdrPidInfoElement(XDR* xdrs, void* value, VYRHeader* hdr) {
    return xdr_pidInfo(xdrs, static_cast<pidInfo*>(value), hdr);
}

int xdrParamEntryElement(XDR* xdrs, void* value, VYRHeader* hdr) {
    return xdr_param_entry(xdrs, static_cast<paramEntry*>(value), hdr);
}

// An array of count elements of the given size coded each as an element;
// decode allocates it (none for 0), a decode failure releases it.
bool codeArray(XDR* xdrs, void** array, int* count, size_t size, int minBytes, VYRHeader* hdr,
               vyXdrFunc_ coder) {
    // Only the array itself is released, so this suits elements that own no memory, as pidInfo and
    // int do.
    if (xdrs->x_op == XDR_FREE) {
        free(*array);
        *array = nullptr;
        return true;
    }
    if (!xdr_int(xdrs, count)) {
        return false;
    }
    if (xdr_framedElements_(xdrs, array, *count, size, static_cast<size_t>(minBytes), hdr, coder)) {
        return true;
    }
    // Pointer and count are cleared together, so a later XDR_FREE of the record finds nothing. On
    // encode the array is the caller's and stays as it is.
    if (xdrs->x_op == XDR_DECODE) {
        free(*array);
        *array = nullptr;
        *count = 0;
    }
    return false;
}

// The writer goes by the client version and the reader by the header version. Energy travels as a
// float from version 28, the counters as doubles from 29: for a client at 28 the energy is written
// and the counters are not. With third set, the bit 4 in the header's reserved1 tells the reader
// that neither is present.
bool codeEnergyAndCounters(XDR* xdrs, jRusage* ru, VYRHeader* hdr, bool third) {
    int version = versionOf(hdr);
    int client = g_clientXdrVersion;
    bool noEnergy = third && hdr != nullptr && (hdr->reserved1 & 4) != 0;
    if (xdrs->x_op == XDR_ENCODE) {
        if (client == -1 || client > 27) {
            float energy = static_cast<float>(ru->energy);
            if (!xdr_float(xdrs, &energy)) {
                vy_syslog(LOG_ERR, "%s: %s(%s) failed.", third ? "xdr_jRusage3" : "xdr_jRusage2",
                          "xdr_float", "tmp_fp_energy");
                return false;
            }
        }
        if (client == -1 || client > 28) {
            for (double& counter : ru->hwCounters) {
                if (!xdr_double(xdrs, &counter)) {
                    return false;
                }
            }
        }
        return true;
    }
    if (xdrs->x_op != XDR_DECODE) {
        return true;
    }
    if (version >= 28 && !noEnergy) {
        float energy = 0;
        if (!xdr_float(xdrs, &energy)) {
            vy_syslog(LOG_ERR, "%s: %s(%s) failed.", third ? "xdr_jRusage3" : "xdr_jRusage2",
                      "xdr_float", "tmp_fp_energy");
            return false;
        }
        ru->energy = energy;
    } else {
        // Nothing was sent: the third form reports 0, the second keeps what the record already
        // held, narrowed to float precision.
        ru->energy = third ? 0 : static_cast<double>(static_cast<float>(ru->energy));
    }
    if (version >= 29 && !noEnergy) {
        for (double& counter : ru->hwCounters) {
            if (!xdr_double(xdrs, &counter)) {
                vy_syslog(LOG_ERR, "%s: %s(%s) failed.", "xdr_jRusage3", "xdr_double",
                          "runRusage->hwCounters");
                return false;
            }
        }
    } else {
        // An older sender has no counters, so they are zeroed rather than left with whatever the
        // record held before.
        memset(ru->hwCounters, 0, sizeof ru->hwCounters);
    }
    return true;
}

bool codeTimeWord(XDR* xdrs, int* word, const char* tag) {
    if (!xdr_int(xdrs, word)) {
        vy_syslog(LOG_ERR, "%s: %s(%s) failed.", tag, "xdr_int", "tmp");
        return false;
    }
    return true;
}

void logDecodedHalf(const char* tag, int word, int64_t value, int version) {
    if (traceTimes()) {
        vy_syslog(LOG_DEBUG3,
                  "%s: after decode, source %d(%#x), current timeval: %ld(%#lx), hdr version: %d",
                  tag, word, static_cast<unsigned>(word), static_cast<long>(value),
                  static_cast<unsigned long>(value), version);
    }
}

// The trace of an encoded half; the two halves word it each their own way.
void logEncodedHalf(const char* format, const char* tag, int word, int64_t value, int version) {
    if (traceTimes()) {
        vy_syslog(LOG_DEBUG3, format, tag, word, static_cast<unsigned>(word),
                  static_cast<long>(value), static_cast<unsigned long>(value), version,
                  g_clientXdrVersion);
    }
}

// Rounds down to a multiple of 4 and relies on the fixed part to make up for it. Five letters with
// fixed 8 give (6 & ~3) + 8 = 12, the same as a standard XDR string of 5 bytes: a 4-byte length
// and 8 padded bytes. A null text costs the fixed part alone.
int textSize(const char* text, int fixed) {
    return text != nullptr ? static_cast<int>((strlen(text) + 1) & ~static_cast<size_t>(3)) + fixed
                           : fixed;
}

}  // namespace

// Returns the version it replaces, so that a caller can put it back once its message is written.
int setClientXdrVersion_(int version) {
    int previous = g_clientXdrVersion;
    g_clientXdrVersion = version;
    return previous;
}

int clientXdrVersion_(void) {
    return g_clientXdrVersion;
}

int xdr_pidInfo(XDR* xdrs, struct pidInfo* info, struct VYRHeader*) {
    return xdr_int(xdrs, &info->pid) && xdr_int(xdrs, &info->ppid) && xdr_int(xdrs, &info->pgid) &&
           xdr_int(xdrs, &info->jobid);
}

// Codes the lower 32 bits of a 64-bit time; xdr_rusage_time_high_half carries the rest in a later
// word. The value 0x100000005 goes out as 5 here and as 1 there. Peers up to version 33 know this
// word only.
int xdr_rusage_time_low_half(XDR* xdrs, int64_t* value, struct VYRHeader* hdr) {
    const char* tag = "xdr_rusage_time_low_half";
    int version = versionOf(hdr);
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    if (traceTimes()) {
        vy_syslog(LOG_DEBUG3, "%s: before %s, current timeval: %ld(%#lx), hdr version: %d", tag,
                  xdrs->x_op == XDR_ENCODE ? "encode" : "decode", static_cast<long>(*value),
                  static_cast<unsigned long>(*value), version);
    }
    int tmp = static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(*value)));
    if (!codeTimeWord(xdrs, &tmp, tag)) {
        return 0;
    }
    // From version 34 on the word is an unsigned lower half; before that it is the whole signed
    // time. The word 0xFFFFFFFF thus reads as 4294967295 at version 34 and as -1 at version 33.
    if (xdrs->x_op == XDR_DECODE) {
        *value = version > 33 ? static_cast<int64_t>(static_cast<uint32_t>(tmp))
                              : static_cast<int64_t>(tmp);
        logDecodedHalf(tag, tmp, *value, version);
    } else {
        logEncodedHalf(
            "%s: encode as %d(%#x), current timeval: %ld(%#lx), hdr version: %d, clientXdr "
            "version %d",
            tag, tmp, *value, version);
    }
    return 1;
}

// On decode this must run after the low half for the same value, since it keeps the lower 32 bits
// found there and sets the upper ones.
int xdr_rusage_time_high_half(XDR* xdrs, int64_t* value, struct VYRHeader* hdr) {
    const char* tag = "xdr_rusage_time_high_half";
    int version = versionOf(hdr);
    if (xdrs->x_op == XDR_DECODE) {
        // An old sender wrote no such word. Reading one would swallow the next field, and the
        // sign-extended value from the low half is already complete.
        if (version <= 33) {
            return 1;
        }
        int tmp = 0;
        if (!codeTimeWord(xdrs, &tmp, tag)) {
            return 0;
        }
        *value = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(tmp)) << 32) |
                                      static_cast<uint32_t>(static_cast<uint64_t>(*value)));
        logDecodedHalf(tag, tmp, *value, version);
        return 1;
    }
    if (xdrs->x_op != XDR_ENCODE) {
        return 1;
    }
    // Either version can hold the word back: a header below 34 or a client set to 33 or less. A
    // null header and an unset client both count as current, so the word is written.
    if ((hdr != nullptr && hdr->version < 34) ||
        (g_clientXdrVersion != -1 && g_clientXdrVersion <= 33)) {
        return 1;
    }
    int tmp = static_cast<int>(static_cast<uint64_t>(*value) >> 32);
    if (!codeTimeWord(xdrs, &tmp, tag)) {
        return 0;
    }
    logEncodedHalf(
        "%s: after encode, encode as %d(%#x), current timeval: %ld(%#lx), hdr "
        "version:%d, clientXdrVersion version %d",
        tag, tmp, *value, version);
    return 1;
}

// The message holds mem, swap, the two low time halves, the pid array, the pgid array and then the
// two high halves. The high halves come last so that everything before them keeps the layout older
// peers expect.
int xdr_jRusage(XDR* xdrs, struct jRusage* ru, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        free(ru->pidInfo);
        ru->pidInfo = nullptr;
        free(ru->pgid);
        ru->pgid = nullptr;
        return 1;
    }
    if (!xdr_int(xdrs, &ru->mem) || !xdr_int(xdrs, &ru->swap) ||
        !xdr_rusage_time_low_half(xdrs, &ru->utime, hdr) ||
        !xdr_rusage_time_low_half(xdrs, &ru->stime, hdr)) {
        return 0;
    }
    // codeArray may allocate or free the array, so the local pointer is stored back on success and
    // on failure alike; otherwise the record could keep a pointer to freed memory.
    void* pids = ru->pidInfo;
    // The 20 is the least size of one element: the four ints of a pidInfo plus a 4-byte frame. For
    // the pgids below it is 8, one int plus its frame.
    if (!codeArray(xdrs, &pids, &ru->npids, sizeof(pidInfo), 20, hdr, xdrPidInfoElement)) {
        ru->pidInfo = static_cast<pidInfo*>(pids);
        return 0;
    }
    ru->pidInfo = static_cast<pidInfo*>(pids);
    void* pgids = ru->pgid;
    if (!codeArray(xdrs, &pgids, &ru->npgids, sizeof(int), 8, hdr, xdrIntElement)) {
        ru->pgid = static_cast<int*>(pgids);
        return 0;
    }
    ru->pgid = static_cast<int*>(pgids);
    return xdr_rusage_time_high_half(xdrs, &ru->utime, hdr) &&
           xdr_rusage_time_high_half(xdrs, &ru->stime, hdr);
}

// Adds the thread count to xdr_jRusage, then the energy and counters. xdr_jRusage3 leaves the
// thread count out, so the two forms cannot read each other's messages.
int xdr_jRusage2(XDR* xdrs, struct jRusage* ru, struct VYRHeader* hdr) {
    if (!xdr_jRusage(xdrs, ru, hdr)) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    // Headers below 13 carry no thread count, and the field then keeps its earlier value; a null
    // header counts as current.
    if ((hdr == nullptr || hdr->version >= 13) && !xdr_int(xdrs, &ru->nthreads)) {
        return 0;
    }
    return codeEnergyAndCounters(xdrs, ru, hdr, false) ? 1 : 0;
}

int xdr_jRusage3(XDR* xdrs, struct jRusage* ru, struct VYRHeader* hdr) {
    if (!xdr_jRusage(xdrs, ru, hdr)) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    return codeEnergyAndCounters(xdrs, ru, hdr, true) ? 1 : 0;
}

// Below version 30 nothing is coded and the call still succeeds, leaving the record as it was.
int xdr_jRusageExtension(XDR* xdrs, struct jRusageExtension* ext, struct VYRHeader* hdr) {
    const char* tag = "xdr_jRusageExtension";
    if (xdrs->x_op == XDR_FREE || versionOf(hdr) < 30) {
        return 1;
    }
    // Cleared before reading, so that counters past the number received read as 0 and not as old
    // values.
    if (xdrs->x_op == XDR_DECODE) {
        ext->power = 0;
        ext->nHwCounters = 0;
        memset(ext->hwCounters, 0, sizeof ext->hwCounters);
    } else {
        // A writer sends the full array whatever count the caller had set, and the record's count
        // is changed to match.
        ext->nHwCounters = VY_HW_COUNTERS;
    }
    if (!xdr_double(xdrs, &ext->power)) {
        vy_syslog(LOG_ERR, "%s: %s(%s) failed.", tag, "xdr_double", "runRusage->power");
        return 0;
    }
    if (!xdr_int(xdrs, &ext->nHwCounters)) {
        vy_syslog(LOG_ERR, "%s: %s(%s) failed.", tag, "xdr_int", "runRusage->nHwCounters");
        return 0;
    }
    // More counters than the record holds are refused, never written past it.
    if (ext->nHwCounters < 0 || ext->nHwCounters > VY_HW_COUNTERS) {
        vy_syslog(LOG_ERR, "%s: %s(%s) failed.", tag, "xdr_int", "runRusage->nHwCounters");
        ext->nHwCounters = 0;
        return 0;
    }
    for (int i = 0; i < ext->nHwCounters; ++i) {
        if (!xdr_double(xdrs, &ext->hwCounters[i])) {
            vy_syslog(LOG_ERR, "%s: %s(%s) failed.", tag, "xdr_double", "runRusage->hwCounters");
            return 0;
        }
    }
    return 1;
}

int xdr_vyrRusage(XDR* xdrs, struct vyrRusage* ru, struct VYRHeader*) {
    // The order of this table is the order on the wire, so a new value cannot be put in between
    // without breaking existing peers.
    double* values[VYR_RUSAGE_VALUES] = {&ru->utime,  &ru->stime,  &ru->maxrss,  &ru->ixrss,
                                         &ru->ismrss, &ru->idrss,  &ru->isrss,   &ru->minflt,
                                         &ru->majflt, &ru->nswap,  &ru->inblock, &ru->oublock,
                                         &ru->ioch,   &ru->msgsnd, &ru->msgrcv,  &ru->nsignals,
                                         &ru->nvcsw,  &ru->nivcsw, &ru->exutime};
    for (double* value : values) {
        if (!xdr_double(xdrs, value)) {
            return 0;
        }
    }
    return 1;
}

// Each of the eleven fields travels as one 32-bit word, whatever its width on the platform. The
// list of values on encode and the assignments on decode use the same indexes and must be changed
// together.
int xdr_stat(XDR* xdrs, struct stat* st, struct VYRHeader*) {
    // Zeroed because only encode fills the words beforehand; decode overwrites them.
    int words[11] = {};
    if (xdrs->x_op == XDR_ENCODE) {
        const long long values[11] = {
            static_cast<long long>(st->st_dev),   static_cast<long long>(st->st_ino),
            static_cast<long long>(st->st_mode),  static_cast<long long>(st->st_nlink),
            static_cast<long long>(st->st_uid),   static_cast<long long>(st->st_gid),
            static_cast<long long>(st->st_rdev),  static_cast<long long>(st->st_size),
            static_cast<long long>(st->st_atime), static_cast<long long>(st->st_mtime),
            static_cast<long long>(st->st_ctime)};
        for (int i = 0; i < 11; ++i) {
            words[i] = static_cast<int>(static_cast<uint32_t>(values[i]));
        }
    }
    for (int& word : words) {
        if (!xdr_int(xdrs, &word)) {
            return 0;
        }
    }
    if (xdrs->x_op == XDR_DECODE) {
        st->st_dev = static_cast<dev_t>(static_cast<long long>(words[0]));
        st->st_ino = static_cast<ino_t>(static_cast<long long>(words[1]));
        st->st_mode = static_cast<mode_t>(words[2]);
        st->st_nlink = static_cast<nlink_t>(static_cast<long long>(words[3]));
        st->st_uid = static_cast<uid_t>(words[4]);
        st->st_gid = static_cast<gid_t>(words[5]);
        st->st_rdev = static_cast<dev_t>(static_cast<long long>(words[6]));
        st->st_size = static_cast<off_t>(words[7]);
        st->st_atime = static_cast<time_t>(words[8]);
        st->st_mtime = static_cast<time_t>(words[9]);
        st->st_ctime = static_cast<time_t>(words[10]);
    }
    return 1;
}

// The flags word says which optional strings follow the key: 1 for value, 2 for extra. An entry
// with a value and no extra sends flags 1, the key and the value, so a null string arrives as null
// and not as an empty one.
int xdr_param_entry(XDR* xdrs, struct paramEntry* entry, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        free(entry->key);
        free(entry->value);
        free(entry->extra);
        entry->key = entry->value = entry->extra = nullptr;
        return 1;
    }
    if (xdrs->x_op == XDR_ENCODE) {
        // The flags are worked out from the pointers on each encode; whatever the caller had put
        // there is overwritten.
        entry->flags = (entry->value != nullptr ? 1 : 0) | (entry->extra != nullptr ? 2 : 0);
    } else {
        // Makes absent strings null and lets a partly decoded entry be freed, since strings not
        // yet reached are null too.
        memset(entry, 0, sizeof *entry);
    }
    if (!xdr_int(xdrs, &entry->flags) || !xdr_var_string(xdrs, &entry->key)) {
        return 0;
    }
    if ((entry->flags & 1) != 0 && !xdr_var_string(xdrs, &entry->value)) {
        return 0;
    }
    if ((entry->flags & 2) != 0 && !xdr_var_string(xdrs, &entry->extra)) {
        return 0;
    }
    return 1;
}

// Releases what the list owns but not the list itself, which may be a member of another record, as
// in freeHRusageList. Pointers and count are reset, so a second call finds nothing to free.
void freeParamList(struct paramList* list) {
    if (list == nullptr) {
        return;
    }
    for (int i = 0; list->params != nullptr && i < list->numParams; ++i) {
        free(list->params[i].key);
        list->params[i].key = nullptr;
        free(list->params[i].value);
        list->params[i].value = nullptr;
        free(list->params[i].extra);
        list->params[i].extra = nullptr;
    }
    free(list->params);
    list->params = nullptr;
    free(list->timeStamp);
    list->timeStamp = nullptr;
    list->numParams = 0;
}

// Takes the array's address so that the caller's pointer becomes null. A count of 0 or less
// returns early and leaves the array allocated.
void freeHRusageList(int count, struct hRusage** array) {
    if (count <= 0 || array == nullptr || *array == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        free((*array)[i].host);
        (*array)[i].host = nullptr;
        freeParamList(&(*array)[i].hostExtendInfo);
    }
    free(*array);
    *array = nullptr;
}

namespace {

// Releases the first count entries, the entries and the text: the list is
// left empty.
void releaseParamList(paramList* list, int count) {
    list->numParams = count;
    freeParamList(list);
}

}  // namespace

int xdr_paramList(XDR* xdrs, struct paramList* list, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        freeParamList(list);
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        // Whatever the list held is forgotten, not freed, so a list in use must be released before
        // decoding into it.
        memset(list, 0, sizeof *list);
    }
    if (!xdr_int(xdrs, &list->numParams) || !xdr_stringOrEmpty(xdrs, &list->timeStamp)) {
        if (decode) {
            releaseParamList(list, 0);
        }
        return 0;
    }
    // The count comes from the message, so it has to pass xdrCountFits_ before calloc uses it. A
    // refused count and a failed allocation end the same way, with an empty list. For a count of
    // 0, params stays null and the loop below does not run.
    if (decode && list->numParams != 0) {
        list->params = xdrCountFits_(xdrs, list->numParams, 12)
                           ? static_cast<paramEntry*>(
                                 calloc(static_cast<size_t>(list->numParams), sizeof(paramEntry)))
                           : nullptr;
        if (list->params == nullptr) {
            releaseParamList(list, 0);
            return 0;
        }
    }
    for (int i = 0; i < list->numParams; ++i) {
        if (!xdr_arrayElement(xdrs, &list->params[i], hdr, xdrParamEntryElement, nullptr)) {
            if (decode) {
                // The failed entry is included, as it may already own some of its strings: a
                // failure at index 2 releases entries 0 to 2. Later ones are still zero from
                // calloc and own nothing.
                releaseParamList(list, i + 1);
            }
            return 0;
        }
    }
    return 1;
}

// Four ints of 4 bytes, as xdr_pidInfo writes them; the frame around an array element is not
// included.
int xdrsize_pidInfo_(const struct pidInfo* info) {
    return info != nullptr ? 16 : 0;
}

// With pid details each pid counts 20 bytes, its 16 plus a frame, and without them 4. Two detailed
// pids and three pgids give 40 + 24 + 84 = 148; xdrsize_jRusage2_ gives 176 for the same record.
int xdrsize_jRusage_(const struct jRusage* ru) {
    if (ru == nullptr) {
        return 0;
    }
    return (ru->pidInfo != nullptr ? 20 : 4) * ru->npids + 8 * ru->npgids + 84;
}

int xdrsize_jRusage2_(const struct jRusage* ru) {
    if (ru == nullptr) {
        return 0;
    }
    return (ru->pidInfo != nullptr ? 20 : 4) * ru->npids + 8 * ru->npgids + 112;
}

int xdrsize_jRusageExtension_(const struct jRusageExtension* ext) {
    return ext != nullptr ? 72 : 0;
}

// An entry with the key "abcd" and neither value nor extra counts (4 + 12) + 8 + 8 = 32.
// xdrsize_paramList adds 4 more for the element's frame, so a list of this one entry and a null
// time stamp comes to 12 + 36 = 48.
int xdrsize_param_entry_(const struct paramEntry* entry) {
    return textSize(entry->key, 12) + textSize(entry->value, 8) + textSize(entry->extra, 8);
}

int xdrsize_paramList(const struct paramList* list) {
    int size = textSize(list->timeStamp, 12);
    for (int i = 0; i < list->numParams; ++i) {
        size += xdrsize_param_entry_(&list->params[i]) + 4;
    }
    return size;
}

namespace {

// Where the parts of a token buffer lie: n, the bytes not carried, the
// clear-token length, the clear token, an int and the cell name.
struct TokenLayout {
    size_t clearLength;
    size_t clearToken;
    size_t after;
    size_t cell;
    // Strictly less, so that at least one byte is left for the cell name's terminator.
    bool fits(size_t length) const { return cell < length; }
};

// For n = 0 the offsets are 4, 8, 32 and 36, so the shortest buffer that fits has 37 bytes, the
// minimum the coder checks for. The clear token spans 24 bytes: an int, an 8-byte key and three
// more ints.
TokenLayout layoutFor(int n) {
    size_t skip = 4 + static_cast<size_t>(n);
    return {skip, skip + 4, skip + 28, skip + 32};
}

// Copies through a local int because n can be any number, which may leave the offset unaligned.
// The buffer holds ints in the host's byte order; xdr_int does the conversion.
bool codeBufferInt(XDR* xdrs, char* buffer, size_t at) {
    int value = 0;
    memcpy(&value, buffer + at, sizeof value);
    if (!xdr_int(xdrs, &value)) {
        return false;
    }
    memcpy(buffer + at, &value, sizeof value);
    return true;
}

// Zeroing the record after the frees clears the lengths along with the pointers, so no length is
// left describing a freed buffer.
void releaseToken(afsToken_* token) {
    free(token->first);
    free(token->second);
    memset(token, 0, sizeof *token);
}

int xdrAfsTokenElement(XDR* xdrs, void* token, VYRHeader* hdr) {
    return xdr_afstokensElem_(xdrs, static_cast<afsToken_*>(token), hdr);
}

}  // namespace

// Walks through the first buffer field by field, so that its ints are converted between hosts, and
// then codes the second as plain bytes. Each step runs only if the ones before it succeeded.
// Nothing is released for XDR_FREE.
int xdr_afstokensElem_(XDR* xdrs, struct afsToken_* token, struct VYRHeader*) {
    bool decode = xdrs->x_op == XDR_DECODE;
    if (xdrs->x_op == XDR_FREE) {
        return 0;
    }
    if (decode) {
        memset(token, 0, sizeof *token);
    }
    if (!xdr_int(xdrs, &token->firstLen)) {
        return 0;
    }
    // A buffer must hold at least n, the clear-token length, the clear token,
    // the int after it and a cell name's terminator.
    if (decode) {
        // The buffer may be longer than the bytes left in the stream, since it also has room for
        // the n bytes that are not carried; 4096 is the allowance for them. A negative remainder
        // switches this check off.
        long left = xdrRemaining_(xdrs);
        if (token->firstLen < 37 || (left >= 0 && token->firstLen > left + 4096)) {
            return 0;
        }
        // Zero-filled, so the n bytes that do not travel read as zeros on the receiving side.
        token->first = static_cast<char*>(calloc(static_cast<size_t>(token->firstLen), 1));
        if (token->first == nullptr) {
            return 0;
        }
    } else if (token->first == nullptr || token->firstLen < 37) {
        return 0;
    }
    char* buffer = token->first;
    size_t length = static_cast<size_t>(token->firstLen);
    int n = 0;
    memcpy(&n, buffer, sizeof n);
    bool ok = xdr_int(xdrs, &n);
    if (ok) {
        memcpy(buffer, &n, sizeof n);
    }
    // With a negative n these offsets are meaningless, but computing them touches no memory; they
    // are used only once n >= 0 and the fit are confirmed.
    TokenLayout at = layoutFor(n);
    ok = ok && n >= 0 && at.fits(length);
    if (ok) {
        int clearLength = 0;
        memcpy(&clearLength, buffer + at.clearLength, sizeof clearLength);
        // The offsets in TokenLayout are built for a clear token of exactly 24 bytes, so any other
        // length is refused.
        ok = xdr_int(xdrs, &clearLength) && clearLength == 24;
        memcpy(buffer + at.clearLength, &clearLength, sizeof clearLength);
    }
    if (ok) {
        // The key sits after the token's first int. Since the pointer is not null, xdr_bytes
        // decodes straight into the buffer instead of allocating.
        char* key = buffer + at.clearToken + 4;
        u_int keyLength = 8;
        ok = codeBufferInt(xdrs, buffer, at.clearToken) && xdr_bytes(xdrs, &key, &keyLength, 8) &&
             keyLength == 8 && codeBufferInt(xdrs, buffer, at.clearToken + 12) &&
             codeBufferInt(xdrs, buffer, at.clearToken + 16) &&
             codeBufferInt(xdrs, buffer, at.clearToken + 20) &&
             codeBufferInt(xdrs, buffer, at.after);
    }
    if (ok) {
        char* cell = buffer + at.cell;
        size_t room = length - at.cell;
        // When writing, a cell name without a terminator inside the buffer would make xdr_string
        // read past its end.
        if (!decode && strnlen(cell, room) == room) {
            ok = false;
        } else {
            ok = xdr_string(xdrs, &cell, static_cast<u_int>(room < 512 ? room - 1 : 511) + 1);
        }
    }
    ok = ok && xdr_int(xdrs, &token->secondLen);
    if (ok && token->secondLen != 0) {
        long left = xdrRemaining_(xdrs);
        // A negative length is refused in both directions. When reading, the length must also fit
        // in the bytes left, where that number is known, before it sizes an allocation.
        ok = token->secondLen > 0 && (!decode || left < 0 || token->secondLen <= left);
        if (ok && decode) {
            token->second = static_cast<char*>(calloc(static_cast<size_t>(token->secondLen), 1));
            ok = token->second != nullptr;
        }
        // The length travels twice, as secondLen and again inside xdr_bytes. The first serves as
        // the upper limit, and the two must agree.
        u_int count = static_cast<u_int>(token->secondLen);
        ok = ok && token->second != nullptr && xdr_bytes(xdrs, &token->second, &count, count) &&
             count == static_cast<u_int>(token->secondLen);
    }
    // Only decoded buffers are released here; on encode they belong to the caller.
    if (!ok && decode) {
        releaseToken(token);
    }
    return ok ? 1 : 0;
}

int xdr_afstokens(XDR* xdrs, struct afsTokenList_* list, struct VYRHeader* hdr) {
    bool decode = xdrs->x_op == XDR_DECODE;
    if (xdrs->x_op == XDR_FREE) {
        return 0;
    }
    if (decode) {
        // Set before the first read, so that a failure leaves no stray pointer for the caller to
        // free.
        list->tokens = nullptr;
    }
    if (!xdr_int(xdrs, &list->count)) {
        return 0;
    }
    if (list->count == 0) {
        return 1;
    }
    if (decode) {
        // The count is reset on refusal, so the list never claims tokens it does not hold.
        if (!xdrCountFits_(xdrs, list->count, 40)) {
            list->count = 0;
            return 0;
        }
        list->tokens =
            static_cast<afsToken_*>(calloc(static_cast<size_t>(list->count), sizeof(afsToken_)));
        if (list->tokens == nullptr) {
            perror("xdr_afstokens: calloc tok");
            list->count = 0;
            return 0;
        }
    } else if (list->count < 0 || list->tokens == nullptr) {
        return 0;
    }
    for (int i = 0; i < list->count; ++i) {
        if (!xdr_arrayElement(xdrs, &list->tokens[i], hdr, xdrAfsTokenElement, nullptr)) {
            if (decode) {
                // xdr_afstokensElem_ releases the token it fails on, so only the i tokens before
                // it are left to free. xdr_paramList has to count the failed entry as well,
                // because xdr_param_entry does not clean up after itself.
                list->count = i;
                freeAfsTokens_(list);
            }
            return 0;
        }
    }
    return 1;
}

// Each token counts 32 bytes besides its two buffers: one token with buffers of 60 and 100 bytes
// gives 192. The result is an upper-level sum over the lengths in the records, not over what has
// been coded.
int xdrsize_afstokens_(const struct afsTokenList_* list) {
    if (list == nullptr) {
        return 0;
    }
    int size = 32 * list->count;
    for (int i = 0; list->tokens != nullptr && i < list->count; ++i) {
        size += list->tokens[i].firstLen + list->tokens[i].secondLen;
    }
    return size;
}

int xdr_ktext(XDR* xdrs, struct ktext* ticket, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        return 0;
    }
    if (!xdr_int(xdrs, &ticket->length)) {
        return 0;
    }
    // A ticket longer than its field is refused, never written past it.
    if (ticket->length < 0 || ticket->length > VY_KTEXT_MAX) {
        fprintf(stderr, "xdr_ktext: failed length %d\n", ticket->length);
        return 0;
    }
    // The length is coded as an int and again by xdr_bytes, and the two must agree. An empty
    // ticket consists of the first length alone. The bytes go straight to and from the record's
    // own field.
    if (ticket->length != 0) {
        char* bytes = reinterpret_cast<char*>(ticket->dat);
        u_int count = static_cast<u_int>(ticket->length);
        if (!xdr_bytes(xdrs, &bytes, &count, VY_KTEXT_MAX) ||
            count != static_cast<u_int>(ticket->length)) {
            fprintf(stderr, "xdr_ktext: failed length %d\n", ticket->length);
            return 0;
        }
    }
    if (xdrs->x_op == XDR_DECODE) {
        // Not part of the message, so the reader sets it itself.
        ticket->mbz = 0;
    }
    return 1;
}

// A decoded request borrows its host and module names from the two static buffers, which the next
// decode overwrites or frees. The caller must copy what it wants to keep, must not free the names,
// and cannot decode in two threads at once.
int xdr_debugReq(XDR* xdrs, struct debugReq* req, struct VYRHeader* hdr) {
    static char* hostBuffer = nullptr;
    static char* moduleText = nullptr;
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (!xdr_int(xdrs, &req->opCode) || !xdr_int(xdrs, &req->logClass) ||
        !xdr_int(xdrs, &req->level) || !xdr_int(xdrs, &req->options)) {
        return 0;
    }
    if (decode) {
        if (hostBuffer == nullptr) {
            // Room for the 64 characters xdr_string accepts below, plus the terminator. The buffer
            // is allocated once and then reused.
            hostBuffer = static_cast<char*>(calloc(65, 1));
            if (hostBuffer == nullptr) {
                return 0;
            }
        }
        req->hostName = hostBuffer;
    }
    char* logFile = req->logFileName;
    if (!xdr_string(xdrs, &req->hostName, 64) || !xdr_string(xdrs, &logFile, 4095)) {
        return 0;
    }
    int version = versionOf(hdr);
    if (version >= 24) {
        if (decode) {
            // Read into a fresh pointer first, so a failed read leaves the text of the previous
            // request in place.
            char* fresh = nullptr;
            if (!xdr_var_string(xdrs, &fresh)) {
                return 0;
            }
            free(moduleText);
            moduleText = fresh;
            req->moduleName = moduleText;
        } else {
            // A null name is sent as an empty string, since the reader expects a string from
            // version 24 on.
            char* text = req->moduleName != nullptr ? req->moduleName : const_cast<char*>("");
            if (!xdr_var_string(xdrs, &text)) {
                return 0;
            }
        }
    } else if (decode) {
        // Senders below 24 have no module name; an empty one replaces the text of an earlier
        // request.
        free(moduleText);
        moduleText = strdup("");
        req->moduleName = moduleText;
    }
    // Below version 34 the flags are not carried, and on decode the field keeps the value the
    // caller gave it.
    if (version >= 34 && !xdr_int(xdrs, &req->flags)) {
        return 0;
    }
    return 1;
}
