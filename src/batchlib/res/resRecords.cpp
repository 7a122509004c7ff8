#include "batchlib/res/resRecords.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "batchlib/base/vyrRusage.h"
#include "batchlib/comm/commonRecords.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/comm/procHelpers.h"
#include "batchlib/res/kvPairs.h"

namespace {

int versionOf(const VYRHeader* hdr) {
    return hdr != nullptr ? static_cast<int>(hdr->version) : static_cast<int>(VYR_XDR_VERSION);
}

bool decoding(const XDR* xdrs) {
    return xdrs->x_op == XDR_DECODE;
}

// The entries before the null that ends a vector.
int vectorCount(char** texts) {
    int count = 0;
    while (texts != nullptr && texts[count] != nullptr) {
        ++count;
    }
    return count;
}

// A null-ended vector of texts: a count, then each text. Decode checks the
// count against the bytes left (a text costs at least its length word) and
// releases what it decoded when one fails. displayFix: DISPLAY entries go out
// with this host's name.
int codeTextVector(XDR* xdrs, char*** vector, bool displayFix) {
    if (xdrs->x_op == XDR_FREE) {
        freeTextVector_(vector);
        return 1;
    }
    int count = decoding(xdrs) ? 0 : vectorCount(*vector);
    if (!xdr_int(xdrs, &count)) {
        return 0;
    }
    if (!decoding(xdrs)) {
        for (int i = 0; i < count; ++i) {
            char* text = (*vector)[i];
            if (displayFix && strncmp(text, "DISPLAY=", 8) == 0) {
                char* fixed = fixDisplayVar_(text);
                if (fixed != nullptr) {
                    text = fixed;
                }
            }
            if (!xdr_var_string(xdrs, &text)) {
                return 0;
            }
        }
        return 1;
    }
    *vector = nullptr;
    if (count < 0 || !xdrCountFits_(xdrs, count, 4)) {
        return 0;
    }
    auto* texts = static_cast<char**>(calloc(static_cast<size_t>(count) + 1, sizeof(char*)));
    if (texts == nullptr) {
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        if (!xdr_var_string(xdrs, &texts[i])) {
            freeTextVector_(&texts);
            return 0;
        }
    }
    *vector = texts;
    return 1;
}

int codeLimit(XDR* xdrs, void* limit, VYRHeader*) {
    return xdr_vyrLimit(xdrs, static_cast<vyrLimit*>(limit));
}

// Two bytes as an opaque of length 2, exactly as the network I/O server gave them.
int codePortBytes(XDR* xdrs, char port[2]) {
    int length = 2;
    if (!xdr_int(xdrs, &length) || length != 2) {
        return 0;
    }
    return xdr_opaque(xdrs, port, 2);
}

// A string of at most bound bytes in a fixed buffer of bound bytes.
int codeBoundedPath(XDR* xdrs, char* path, unsigned bound) {
    if (decoding(xdrs)) {
        path[0] = '\0';
    }
    return xdr_textSlot_(xdrs, path, bound, bound - 1);
}

int codeKVEntry(XDR* xdrs, void* record, VYRHeader*) {
    auto* entry = static_cast<niosKVEntry*>(record);
    return xdr_stringOrEmpty(xdrs, &entry->key) && xdr_stringOrEmpty(xdrs, &entry->value);
}

void freeKVEntries(niosKVEntry** entries, int* count) {
    for (int i = 0; *entries != nullptr && i < *count; ++i) {
        free((*entries)[i].key);
        free((*entries)[i].value);
    }
    free(*entries);
    *entries = nullptr;
    *count = 0;
}

// A counted list of key-value entries; a failed decode releases all of it.
int codeKVEntries(XDR* xdrs, int* count, niosKVEntry** entries, VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        freeKVEntries(entries, count);
        return 1;
    }
    if (decoding(xdrs)) {
        *entries = nullptr;
    }
    if (!xdr_int(xdrs, count)) {
        if (decoding(xdrs)) {
            *count = 0;
        }
        return 0;
    }
    // An element is its length word and two length words at least.
    if (!xdr_framedElements_(xdrs, reinterpret_cast<void**>(entries), *count, sizeof(niosKVEntry),
                             12, hdr, codeKVEntry)) {
        if (decoding(xdrs)) {
            freeKVEntries(entries, count);
        }
        return 0;
    }
    return 1;
}

unsigned stringCost(const char* text) {
    return text == nullptr ? 8 : 8 + ((static_cast<unsigned>(strlen(text)) + 1) & ~3U);
}

unsigned kvEntriesCost(int count, const niosKVEntry* entries) {
    unsigned size = 0;
    for (int i = 0; entries != nullptr && i < count; ++i) {
        size += 4 + stringCost(entries[i].key) + stringCost(entries[i].value);
    }
    return size;
}

struct WireFlag {
    int wire;
    int local;
};
// Non-blocking travels under three bits; a decoder accepts any of them.
constexpr WireFlag kOpenFlags[] = {
    {0x1, O_WRONLY}, {0x2, O_RDWR},   {0x4, O_NONBLOCK}, {0x8, O_NONBLOCK}, {0x10, O_APPEND},
    {0x20, O_CREAT}, {0x40, O_TRUNC}, {0x80, O_EXCL},    {0x100, O_NOCTTY}, {0x800, O_NONBLOCK},
};

int codeSignal(XDR* xdrs, void* record, VYRHeader*) {
    return xdr_resSignal(xdrs, static_cast<resSignal*>(record));
}

// The portable terminal tables: position i of a table is bit i of its word.
constexpr tcflag_t kInputFlags[] = {IGNBRK, BRKINT, IGNPAR, PARMRK, INPCK, ISTRIP, INLCR,
                                    IGNCR,  ICRNL,  IUCLC,  IXON,   IXANY, IXOFF};
constexpr tcflag_t kOutputFlags[] = {OPOST,  OLCUC, ONLCR, OCRNL, ONOCR, ONLRET, OFILL, OFDEL,
                                     NLDLY,  NL0,   NL1,   CRDLY, CR0,   CR1,    CR2,   CR3,
                                     TABDLY, TAB0,  TAB1,  TAB2,  TAB3,  BSDLY,  BS0,   BS1,
                                     VTDLY,  VT0,   VT1,   FFDLY, FF0,   FF1};
constexpr tcflag_t kControlFlags[] = {CLOCAL, CREAD,  CSIZE, CS5,    CS6,    CS7,
                                      CS8,    CSTOPB, HUPCL, PARENB, PARODD, 0x4000};
constexpr tcflag_t kLocalFlags[] = {ISIG,  ICANON, XCASE,  ECHO,   ECHOE,
                                    ECHOK, ECHONL, NOFLSH, TOSTOP, IEXTEN};
constexpr speed_t kSpeeds[] = {B0,   B50,   B75,   B110,  B134,  B150,  B200,   B300,
                               B600, B1200, B1800, B2400, B4800, B9600, B19200, B38400};
constexpr int kControlChars[] = {VINTR, VQUIT, VERASE,   VKILL,    VEOF,    VEOL,
                                 VEOL2, VSWTC, VSTART,   VSTOP,    VMIN,    VTIME,
                                 VSUSP, VEOL,  VREPRINT, VDISCARD, VWERASE, VLNEXT};

template <size_t N>
int flagsToWire(tcflag_t local, const tcflag_t (&table)[N]) {
    unsigned wire = 0;
    for (size_t i = 0; i < N; ++i) {
        if (table[i] != 0 && (local & table[i]) == table[i]) {
            wire |= 1U << i;
        }
    }
    return static_cast<int>(wire);
}

template <size_t N>
tcflag_t flagsFromWire(int wire, const tcflag_t (&table)[N]) {
    tcflag_t local = 0;
    for (size_t i = 0; i < N; ++i) {
        if ((static_cast<unsigned>(wire) & (1U << i)) != 0) {
            local |= table[i];
        }
    }
    return local;
}

int codeUsage(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_jRusage2(xdrs, static_cast<jRusage*>(record), hdr);
}

void freeUsageEntry(usageEntry* entry) {
    if (entry->usage != nullptr) {
        xdrFreeByFunc(codeUsage, entry->usage, nullptr);
        free(entry->usage);
        entry->usage = nullptr;
    }
    freeKVPairList_(&entry->extension);
}

int codeVyrRusage(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_vyrRusage(xdrs, static_cast<vyrRusage*>(record), hdr);
}

int codeInt(XDR* xdrs, void* value, VYRHeader*) {
    return xdr_int(xdrs, static_cast<int*>(value));
}

int codeIntTriple(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_intTriple_(xdrs, static_cast<intTriple*>(record), hdr);
}

int codeUsageEntry(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_usageEntry_(xdrs, static_cast<usageEntry*>(record), hdr);
}

}  // namespace

void freeTextVector_(char*** texts) {
    if (texts == nullptr || *texts == nullptr) {
        return;
    }
    for (char** t = *texts; *t != nullptr; ++t) {
        free(*t);
    }
    free(*texts);
    *texts = nullptr;
}

int xdr_resConnect(XDR* xdrs, resConnect* connect, VYRHeader* hdr) {
    if (connect == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        freeResConnect_(connect);
        return 1;
    }
    if (!xdr_afstokens(xdrs, &connect->tokens, hdr)) {
        return 0;
    }
    bool decode = decoding(xdrs);
    if (decode) {
        connect->eexec.len = 0;
        connect->eexec.data = nullptr;
        connect->options = 0;
    }
    if (!decode || versionOf(hdr) > 2) {
        if (!xdr_resExtData_(xdrs, &connect->eexec)) {
            if (decode) {
                freeAfsTokens_(&connect->tokens);
            }
            return 0;
        }
    }
    if (!decode || versionOf(hdr) > 18) {
        if (!xdr_int(xdrs, &connect->options)) {
            if (decode) {
                freeResConnect_(connect);
            }
            return 0;
        }
    }
    return 1;
}

void freeResConnect_(resConnect* connect) {
    if (connect == nullptr) {
        return;
    }
    freeAfsTokens_(&connect->tokens);
    free(connect->eexec.data);
    connect->eexec.data = nullptr;
    connect->eexec.len = 0;
}

int xdr_resCmdBill(XDR* xdrs, resCmdBill* cmd, VYRHeader* hdr) {
    if (cmd == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        freeResCmdBill_(cmd);
        return 1;
    }
    bool decode = decoding(xdrs);
    if (decode) {
        cmd->argv = nullptr;
    }
    if (!codePortBytes(xdrs, cmd->niosPort) || !xdr_int(xdrs, &cmd->rpid) ||
        !xdr_int(xdrs, &cmd->filemask) || !xdr_int(xdrs, &cmd->priority) ||
        !xdr_int(xdrs, &cmd->options) || !codeBoundedPath(xdrs, cmd->cwd, RES_CWD_MAX) ||
        !codeTextVector(xdrs, &cmd->argv, false)) {
        return 0;
    }
    int count = VY_RLIMIT_COUNT;
    if (!xdr_int(xdrs, &count) || count < 0) {
        if (decode) {
            freeResCmdBill_(cmd);
        }
        return 0;
    }
    // A newer peer may send more slots than this side knows: the first 12 are
    // read and the rest left on the stream.
    if (count > VY_RLIMIT_COUNT) {
        count = VY_RLIMIT_COUNT;
    }
    for (int i = 0; i < count; ++i) {
        if (!xdr_arrayElement(xdrs, &cmd->lims[i], hdr, codeLimit, nullptr)) {
            if (decode) {
                freeResCmdBill_(cmd);
            }
            return 0;
        }
    }
    return 1;
}

void freeResCmdBill_(resCmdBill* cmd) {
    if (cmd != nullptr) {
        freeTextVector_(&cmd->argv);
    }
}

int xdr_resSetenv(XDR* xdrs, char*** env) {
    return env != nullptr && codeTextVector(xdrs, env, true);
}

int encodeTermios_(XDR* xdrs, struct termios* attr) {
    int words[4] = {
        flagsToWire(attr->c_iflag, kInputFlags), flagsToWire(attr->c_oflag, kOutputFlags),
        flagsToWire(attr->c_cflag, kControlFlags), flagsToWire(attr->c_lflag, kLocalFlags)};
    int speed = 0;
    speed_t local = cfgetospeed(attr);
    for (int i = 0; i < 16; ++i) {
        if (kSpeeds[i] == local) {
            speed = i;
            break;
        }
    }
    for (int& word : words) {
        if (!xdr_int(xdrs, &word)) {
            return 0;
        }
    }
    if (!xdr_int(xdrs, &speed)) {
        return 0;
    }
    for (int index : kControlChars) {
        char c = static_cast<char>(attr->c_cc[index]);
        if (!xdr_char(xdrs, &c)) {
            return 0;
        }
    }
    return 1;
}

int decodeTermios_(XDR* xdrs, struct termios* attr) {
    int words[4];
    int speed = 0;
    for (int& word : words) {
        if (!xdr_int(xdrs, &word)) {
            return 0;
        }
    }
    if (!xdr_int(xdrs, &speed)) {
        return 0;
    }
    attr->c_iflag = flagsFromWire(words[0], kInputFlags);
    attr->c_oflag = flagsFromWire(words[1], kOutputFlags);
    attr->c_cflag = flagsFromWire(words[2], kControlFlags);
    attr->c_lflag = flagsFromWire(words[3], kLocalFlags);
    // A speed outside the table leaves the speed as it was.
    if (speed >= 0 && speed < 16) {
        cfsetospeed(attr, kSpeeds[speed]);
    }
    memset(attr->c_cc, 0, sizeof attr->c_cc);
    for (int index : kControlChars) {
        char c = 0;
        if (!xdr_char(xdrs, &c)) {
            return 0;
        }
        attr->c_cc[index] = static_cast<cc_t>(c);
    }
    return 1;
}

int xdr_resStty(XDR* xdrs, resStty* tty) {
    if (tty == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    int ok = decoding(xdrs) ? decodeTermios_(xdrs, &tty->termattr)
                            : encodeTermios_(xdrs, &tty->termattr);
    return ok && xdr_u_short(xdrs, &tty->ws.ws_row) && xdr_u_short(xdrs, &tty->ws.ws_col) &&
           xdr_u_short(xdrs, &tty->ws.ws_xpixel) && xdr_u_short(xdrs, &tty->ws.ws_ypixel);
}

int xdr_resRKill(XDR* xdrs, resRKill* kill) {
    return kill != nullptr && xdr_int(xdrs, &kill->rid) && xdr_int(xdrs, &kill->whatid) &&
           xdr_int(xdrs, &kill->signal);
}

int xdr_resChdir(XDR* xdrs, char* path, VYRHeader*) {
    if (path == nullptr) {
        return 0;
    }
    return xdrs->x_op == XDR_FREE || codeBoundedPath(xdrs, path, RES_PATH_MAX);
}

int xdr_resGetpid(XDR* xdrs, resGetpid* req, VYRHeader*) {
    return req != nullptr && xdr_int(xdrs, &req->rpid) && xdr_int(xdrs, &req->pid);
}

int xdr_resGetRusage(XDR* xdrs, resGetRusage* req) {
    return req != nullptr && xdr_int(xdrs, &req->rid) && xdr_int(xdrs, &req->whatid) &&
           xdr_int(xdrs, &req->options);
}

int openFlagsToWire_(int flags) {
    int wire = 0;
    for (const WireFlag& f : kOpenFlags) {
        if ((flags & f.local) == f.local && f.local != 0) {
            wire |= f.wire;
        }
    }
    return wire;
}

int openFlagsFromWire_(int wire) {
    int flags = 0;
    for (const WireFlag& f : kOpenFlags) {
        if ((wire & f.wire) != 0) {
            flags |= f.local;
        }
    }
    return flags;
}

int xdr_ropenReq(XDR* xdrs, ropenReq* req, VYRHeader* hdr) {
    if (req == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        freeRopenReq_(req);
        return 1;
    }
    bool decode = decoding(xdrs);
    bool withList = versionOf(hdr) > 16;
    longStringList longs;
    longs.count = 0;
    if (!decode) {
        const char* path = req->fn != nullptr ? req->fn : "";
        char empty[1] = {'\0'};
        char* sent = const_cast<char*>(path);
        if (strlen(path) > RES_PATH_MAX - 1) {
            // The fixed field cannot hold it: the path travels after the
            // record, to peers that read the list; older ones get "".
            sent = empty;
            if (withList && !pushLongString_(&longs, RES_LONG_PATH_FIELD, path)) {
                return 0;
            }
        }
        int flags = openFlagsToWire_(req->flags);
        bool ok = xdr_string(xdrs, &sent, RES_PATH_MAX) && xdr_int(xdrs, &flags) &&
                  xdr_int(xdrs, &req->mode) && (!withList || xdr_longStringList(xdrs, &longs));
        freeLongStringList_(&longs);
        return ok ? 1 : 0;
    }
    req->fn = nullptr;
    int flags = 0;
    if (!xdrDecodeString_(xdrs, &req->fn, RES_PATH_MAX) || !xdr_int(xdrs, &flags) ||
        !xdr_int(xdrs, &req->mode)) {
        freeRopenReq_(req);
        return 0;
    }
    req->flags = openFlagsFromWire_(flags);
    if (withList) {
        if (!xdr_longStringList(xdrs, &longs)) {
            freeLongStringList_(&longs);
            freeRopenReq_(req);
            return 0;
        }
        const longStringField fields[] = {{RES_LONG_PATH_FIELD, &req->fn}};
        takeLongStrings_(&longs, fields, 1);
    }
    return 1;
}

void freeRopenReq_(ropenReq* req) {
    if (req != nullptr) {
        free(req->fn);
        req->fn = nullptr;
    }
}

int xdr_rrdwrReq(XDR* xdrs, rrdwrReq* req) {
    return req != nullptr && xdr_int(xdrs, &req->fd) && xdr_int(xdrs, &req->len);
}

int xdr_rlseekReq(XDR* xdrs, rlseekReq* req) {
    if (req == nullptr) {
        return 0;
    }
    int whence = 0;
    if (!decoding(xdrs)) {
        whence = req->whence == SEEK_CUR ? 2 : req->whence == SEEK_END ? 4 : 0;
    }
    if (!xdr_int(xdrs, &req->fd) || !xdr_int(xdrs, &whence) || !xdr_int(xdrs, &req->offset)) {
        return 0;
    }
    if (decoding(xdrs)) {
        switch (whence) {
            case 2:
                req->whence = SEEK_CUR;
                break;
            case 4:
                req->whence = SEEK_END;
                break;
            case 6:
                req->whence = 3;
                break;
            default:
                req->whence = SEEK_SET;
                break;
        }
    }
    return 1;
}

int xdr_resSignal(XDR* xdrs, resSignal* sig) {
    return sig != nullptr && xdr_int(xdrs, &sig->first) && xdr_int(xdrs, &sig->second);
}

int xdr_intPair_(XDR* xdrs, int* pair, VYRHeader*) {
    return pair != nullptr && xdr_int(xdrs, &pair[0]) && xdr_int(xdrs, &pair[1]);
}

unsigned xdrsize_resSignal_(const resSignal* sig) {
    return sig != nullptr ? 8 : 0;
}

int xdr_resIntTriple_(XDR* xdrs, int* triple, VYRHeader* hdr) {
    if (triple == nullptr || !xdr_int(xdrs, &triple[0])) {
        return 0;
    }
    if (decoding(xdrs) && versionOf(hdr) <= 4) {
        triple[1] = -1;
        triple[2] = -1;
        return 1;
    }
    return xdr_int(xdrs, &triple[1]) && xdr_int(xdrs, &triple[2]);
}

int xdr_resRusageStatus_(XDR* xdrs, resRusageStatus* rec, VYRHeader* hdr) {
    if (rec == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    if (!xdr_int(xdrs, &rec->status)) {
        return 0;
    }
    if (rec->status != 1) {
        return 1;
    }
    vyrRusage usage{};
    if (!decoding(xdrs)) {
        rusageFromSys_(&rec->usage, &usage);
    }
    if (!xdr_int(xdrs, &rec->value) ||
        !xdr_arrayElement(xdrs, &usage, hdr, codeVyrRusage, nullptr)) {
        return 0;
    }
    if (decoding(xdrs)) {
        rusageToSys_(&usage, &rec->usage);
    }
    return 1;
}

int xdr_niosConnectKVP(XDR* xdrs, niosConnectKVP* rec, VYRHeader* hdr) {
    if (rec == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        return codeKVEntries(xdrs, &rec->count, &rec->entries, hdr);
    }
    if (!xdr_int(xdrs, &rec->words[0]) || !xdr_int(xdrs, &rec->words[1]) ||
        !xdr_int(xdrs, &rec->words[2])) {
        if (decoding(xdrs)) {
            rec->count = 0;
            rec->entries = nullptr;
        }
        return 0;
    }
    return codeKVEntries(xdrs, &rec->count, &rec->entries, hdr);
}

int xdr_niosReplyKVP(XDR* xdrs, niosReplyKVP* rec, VYRHeader* hdr) {
    return rec != nullptr && codeKVEntries(xdrs, &rec->count, &rec->entries, hdr);
}

unsigned xdrsize_niosConnectKVP(const niosConnectKVP* rec) {
    return rec == nullptr ? 0 : 16 + kvEntriesCost(rec->count, rec->entries);
}

unsigned xdrsize_niosReplyKVP(const niosReplyKVP* rec) {
    return rec == nullptr ? 0 : 4 + kvEntriesCost(rec->count, rec->entries);
}

void freeNiosConnectKVP_(niosConnectKVP* rec) {
    if (rec != nullptr) {
        freeKVEntries(&rec->entries, &rec->count);
    }
}

void freeNiosReplyKVP_(niosReplyKVP* rec) {
    if (rec != nullptr) {
        freeKVEntries(&rec->entries, &rec->count);
    }
}

int xdr_rcreatedir(XDR* xdrs, char** path, VYRHeader*) {
    if (path == nullptr) {
        return 0;
    }
    if (decoding(xdrs)) {
        *path = nullptr;
    }
    return xdr_var_string(xdrs, path);
}

int xdr_usageEntry_(XDR* xdrs, usageEntry* entry, VYRHeader* hdr) {
    if (entry == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        freeUsageEntry(entry);
        return 1;
    }
    bool decode = decoding(xdrs);
    if (decode) {
        entry->usage = nullptr;
        entry->extension.numKVP = 0;
        entry->extension.array = nullptr;
    }
    if (!xdr_int(xdrs, &entry->first) || !xdr_int(xdrs, &entry->second)) {
        return 0;
    }
    if (decode) {
        entry->usage = static_cast<jRusage*>(calloc(1, sizeof(jRusage)));
        if (entry->usage == nullptr) {
            return 0;
        }
    } else if (entry->usage == nullptr) {
        return 0;
    }
    bool ok = xdr_arrayElement(xdrs, entry->usage, hdr, codeUsage, nullptr) &&
              (versionOf(hdr) <= 33 || xdr_KVPair(xdrs, &entry->extension, hdr));
    if (!ok && decode) {
        freeUsageEntry(entry);
    }
    return ok ? 1 : 0;
}

int xdr_usageEntryList_(XDR* xdrs, usageEntryList* list, VYRHeader* hdr) {
    if (list == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        freeUsageEntryList_(list);
        return 1;
    }
    if (decoding(xdrs)) {
        list->entries = nullptr;
    }
    if (!xdr_int(xdrs, &list->count)) {
        return 0;
    }
    // An element holds its length, two words and a usage record's element.
    if (!xdr_framedElements_(xdrs, reinterpret_cast<void**>(&list->entries), list->count,
                             sizeof(usageEntry), 16, hdr, codeUsageEntry)) {
        if (decoding(xdrs)) {
            freeUsageEntryList_(list);
        }
        return 0;
    }
    return 1;
}

void freeUsageEntryList_(usageEntryList* list) {
    if (list == nullptr) {
        return;
    }
    for (int i = 0; list->entries != nullptr && i < list->count; ++i) {
        freeUsageEntry(&list->entries[i]);
    }
    free(list->entries);
    list->entries = nullptr;
    list->count = 0;
}

int xdr_resHostEntry_(XDR* xdrs, resHostEntry* entry, VYRHeader* hdr) {
    if (entry == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        freeResHostEntry_(entry);
        return 1;
    }
    bool decode = decoding(xdrs);
    if (decode) {
        entry->first = nullptr;
        entry->second = nullptr;
    }
    if (!xdr_textSlot_(xdrs, entry->hostName, RES_HOST_NAME_MAX, RES_HOST_NAME_MAX) ||
        !xdr_int(xdrs, &entry->value) ||
        !xdr_textSlot_(xdrs, entry->text, RES_HOST_TEXT_MAX, RES_HOST_TEXT_MAX) ||
        !xdr_int(xdrs, &entry->count)) {
        if (decode) {
            entry->count = 0;
        }
        return 0;
    }
    if (decode) {
        if (entry->count < 1) {
            entry->count = 0;
        } else {
            // A pair is two framed ints: 16 bytes at the least.
            int fits = 0;
            entry->first =
                static_cast<int*>(xdrCallocArray_(xdrs, entry->count, sizeof(int), 16, &fits));
            entry->second =
                entry->first != nullptr
                    ? static_cast<int*>(calloc(static_cast<size_t>(entry->count), sizeof(int)))
                    : nullptr;
            if (entry->first == nullptr || entry->second == nullptr) {
                freeResHostEntry_(entry);
                return 0;
            }
        }
    } else if (entry->count < 0 ||
               (entry->count > 0 && (entry->first == nullptr || entry->second == nullptr))) {
        return 0;
    }
    for (int i = 0; i < entry->count; ++i) {
        if (!xdr_arrayElement(xdrs, &entry->first[i], hdr, codeInt, nullptr) ||
            !xdr_arrayElement(xdrs, &entry->second[i], hdr, codeInt, nullptr)) {
            if (decode) {
                freeResHostEntry_(entry);
            }
            return 0;
        }
    }
    if (!xdr_time_t(xdrs, &entry->time) || !xdr_int(xdrs, &entry->values[0]) ||
        !xdr_int(xdrs, &entry->values[1]) || !xdr_int(xdrs, &entry->values[2])) {
        if (decode) {
            freeResHostEntry_(entry);
        }
        return 0;
    }
    return 1;
}

unsigned xdrsize_resHostEntry_(const resHostEntry* entry) {
    return entry == nullptr
               ? 0
               : 1644 + 12 * static_cast<unsigned>(entry->count > 0 ? entry->count : 0);
}

void freeResHostEntry_(resHostEntry* entry) {
    if (entry == nullptr) {
        return;
    }
    free(entry->first);
    free(entry->second);
    entry->first = nullptr;
    entry->second = nullptr;
    entry->count = 0;
}

int xdr_intTriple_(XDR* xdrs, intTriple* triple, VYRHeader*) {
    return triple != nullptr && xdr_int(xdrs, &triple->values[0]) &&
           xdr_int(xdrs, &triple->values[1]) && xdr_int(xdrs, &triple->values[2]);
}

int xdr_intTripleList_(XDR* xdrs, intTripleList* list, VYRHeader* hdr) {
    if (list == nullptr) {
        return 0;
    }
    auto release = [list]() {
        free(list->entries);
        list->entries = nullptr;
        list->count = 0;
    };
    if (xdrs->x_op == XDR_FREE) {
        release();
        return 1;
    }
    if (decoding(xdrs)) {
        list->entries = nullptr;
    }
    if (!xdr_int(xdrs, &list->count) ||
        !xdr_framedElements_(xdrs, reinterpret_cast<void**>(&list->entries), list->count,
                             sizeof(intTriple), 16, hdr, codeIntTriple)) {
        if (decoding(xdrs)) {
            release();
        }
        return 0;
    }
    return 1;
}

int xdr_resSignalList_(XDR* xdrs, resSignalList* list, VYRHeader* hdr) {
    if (list == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        free(list->entries);
        list->entries = nullptr;
        list->count = 0;
        return 1;
    }
    if (decoding(xdrs)) {
        list->entries = nullptr;
    }
    if (!xdr_int(xdrs, &list->count) ||
        !xdr_framedElements_(xdrs, reinterpret_cast<void**>(&list->entries), list->count,
                             sizeof(resSignal), 12, hdr, codeSignal)) {
        if (decoding(xdrs)) {
            free(list->entries);
            list->entries = nullptr;
            list->count = 0;
        }
        return 0;
    }
    return 1;
}

unsigned xdrsize_resSignalList_(const resSignalList* list) {
    if (list == nullptr) {
        return 0;
    }
    unsigned size = 4;
    for (int i = 0; i < list->count; ++i) {
        size += 4 + xdrsize_resSignal_(&list->entries[i]);
    }
    return size;
}

int xdrSetPosAfterHeader_(XDR* xdrs, int offset) {
    xdr_setpos(xdrs, static_cast<u_int>(offset + vyrHeaderSize_()));
    return 1;
}
