// Rows of the remote execution and network I/O server records.
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>

#include "batchlib/res/kvPairs.h"
#include "batchlib/res/resRecords.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrRows.h"

namespace wktest::xdr {

namespace {

// A null-ended heap vector of heap texts.
char** dupVector(const std::vector<std::string>& texts) {
    auto** vector = zeroed<char*>(static_cast<int>(texts.size()) + 1);
    for (size_t i = 0; i < texts.size(); ++i) {
        vector[i] = dupText(texts[i]);
    }
    return vector;
}

void buildConnect(void* record, int variant) {
    auto* rec = static_cast<resConnect*>(record);
    if (variant == 0) {
        rec->eexec.len = 5;
        rec->eexec.data = dupText("abcde");
        rec->options = 0x31;
    }
}

void buildCmdBill(void* record, int variant) {
    auto* rec = static_cast<resCmdBill*>(record);
    rec->niosPort[0] = variant == 0 ? '\x9c' : 0;
    rec->niosPort[1] = variant == 0 ? '\x41' : 0;
    rec->rpid = variant == 0 ? 12 : -1;
    rec->filemask = 022;
    rec->priority = variant == 0 ? 5 : -20;
    rec->options = variant == 0 ? 0x3 : 0;
    // The harness's first buffer is 4 KiB: a text near the slot's bound would
    // be taken for a failing record.
    std::string cwd = variant == 0 ? "/home/user" : "/" + letters(1500);
    memcpy(rec->cwd, cwd.c_str(), cwd.size() + 1);
    rec->argv = variant == 0 ? dupVector({"/bin/sh", "-c", "", "echo x"}) : dupVector({});
    for (unsigned i = 0; i < VY_RLIMIT_COUNT; ++i) {
        rec->lims[i] = variant == 0 ? vyrLimit{i, 0, i * 2, 1} : vyrLimit{~0U, ~0U, ~0U, ~0U};
    }
}

void buildSetenv(void* record, int variant) {
    *static_cast<char***>(record) =
        variant == 0 ? dupVector({"PATH=/bin", "EMPTY=", "X=" + letters(600)}) : dupVector({});
}

void buildRKill(void* record, int variant) {
    *static_cast<resRKill*>(record) = variant == 0 ? resRKill{44, 2, 9} : resRKill{-1, 1, 0};
}

void buildChdir(void* record, int variant) {
    std::string path = variant == 0 ? "/tmp" : letters(RES_PATH_MAX - 1);
    memcpy(record, path.c_str(), path.size() + 1);
}

void buildGetpid(void* record, int variant) {
    *static_cast<resGetpid*>(record) = variant == 0 ? resGetpid{3, 4321} : resGetpid{0, -1};
}

void buildGetRusage(void* record, int variant) {
    *static_cast<resGetRusage*>(record) =
        variant == 0 ? resGetRusage{77, 2, 3} : resGetRusage{-1, 1, 0};
}

void buildRopen(void* record, int variant) {
    auto* rec = static_cast<ropenReq*>(record);
    rec->fn = dupText(variant == 0 ? "/var/log/out" : "/" + letters(299));
    rec->flags = variant == 0 ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY;
    rec->mode = 0640;
}

void buildRrdwr(void* record, int variant) {
    *static_cast<rrdwrReq*>(record) = variant == 0 ? rrdwrReq{5, 8192} : rrdwrReq{0, 0};
}

void buildRlseek(void* record, int variant) {
    *static_cast<rlseekReq*>(record) =
        variant == 0 ? rlseekReq{6, SEEK_END, -10} : rlseekReq{0, SEEK_SET, 0};
}

void buildSignal(void* record, int variant) {
    *static_cast<resSignal*>(record) = variant == 0 ? resSignal{15, 2} : resSignal{0, -1};
}

niosKVEntry* buildEntries(int count) {
    auto* entries = zeroed<niosKVEntry>(count);
    for (int i = 0; i < count; ++i) {
        entries[i].key = dupText("key" + std::to_string(i));
        entries[i].value = dupText(i == 1 ? "" : letters(static_cast<size_t>(i) * 7 + 1));
    }
    return entries;
}

void buildNiosConnect(void* record, int variant) {
    auto* rec = static_cast<niosConnectKVP*>(record);
    rec->words[0] = 1;
    rec->words[1] = variant == 0 ? 2 : -1;
    rec->words[2] = 3;
    rec->count = variant == 0 ? 3 : 0;
    rec->entries = variant == 0 ? buildEntries(3) : nullptr;
}

void buildNiosReply(void* record, int variant) {
    auto* rec = static_cast<niosReplyKVP*>(record);
    rec->count = variant == 0 ? 2 : 0;
    rec->entries = variant == 0 ? buildEntries(2) : nullptr;
}

void buildCreatedir(void* record, int variant) {
    *static_cast<char**>(record) = dupText(variant == 0 ? "/tmp/new/dir" : "");
}

void freeCreatedir(char** path) {
    free(*path);
    *path = nullptr;
}

void buildKVPair(void* record, int variant) {
    auto* list = static_cast<KVPairList*>(record);
    list->numKVP = variant == 0 ? 2 : 0;
    if (variant == 0) {
        list->array = zeroed<KVPair>(2);
        list->array[0] = {dupText("gpu_mem"), dupText("4096")};
        list->array[1] = {dupText("empty"), dupText("")};
    }
}

template <typename T, void (*Free)(T*)>
Row ownedResRow(const char* name, Coder code, void (*build)(void*, int),
                unsigned (*estimate)(const void*)) {
    return Row{name, sizeof(T), code, build, 2, estimate, nullptr, releaseOf<T, Free>, nullptr, {}};
}

Row plainResRow(const char* name, size_t size, Coder code, void (*build)(void*, int)) {
    return Row{name, size, code, build, 2, nullptr, nullptr, nullptr, nullptr, {}};
}

}  // namespace

const Row& resConnectRow() {
    static const Row row = ownedResRow<resConnect, freeResConnect_>(
        "xdr_resConnect", coderOf<resConnect, xdr_resConnect>, buildConnect, nullptr);
    return row;
}

const Row& resCmdBillRow() {
    static const Row row = ownedResRow<resCmdBill, freeResCmdBill_>(
        "xdr_resCmdBill", coderOf<resCmdBill, xdr_resCmdBill>, buildCmdBill, nullptr);
    return row;
}

const Row& resSetenvRow() {
    static const Row row = ownedResRow<char**, freeTextVector_>(
        "xdr_resSetenv", headerlessCoderOf<char**, xdr_resSetenv>, buildSetenv, nullptr);
    return row;
}

const Row& resRKillRow() {
    static const Row row = plainResRow("xdr_resRKill", sizeof(resRKill),
                                       headerlessCoderOf<resRKill, xdr_resRKill>, buildRKill);
    return row;
}

const Row& resChdirRow() {
    static const Row row =
        plainResRow("xdr_resChdir", RES_PATH_MAX, coderOf<char, xdr_resChdir>, buildChdir);
    return row;
}

const Row& resGetpidRow() {
    static const Row row = plainResRow("xdr_resGetpid", sizeof(resGetpid),
                                       coderOf<resGetpid, xdr_resGetpid>, buildGetpid);
    return row;
}

const Row& resGetRusageRow() {
    static const Row row =
        plainResRow("xdr_resGetRusage", sizeof(resGetRusage),
                    headerlessCoderOf<resGetRusage, xdr_resGetRusage>, buildGetRusage);
    return row;
}

const Row& ropenReqRow() {
    static const Row row = ownedResRow<ropenReq, freeRopenReq_>(
        "xdr_ropenReq", coderOf<ropenReq, xdr_ropenReq>, buildRopen, nullptr);
    return row;
}

const Row& rrdwrReqRow() {
    static const Row row = plainResRow("xdr_rrdwrReq", sizeof(rrdwrReq),
                                       headerlessCoderOf<rrdwrReq, xdr_rrdwrReq>, buildRrdwr);
    return row;
}

const Row& rlseekReqRow() {
    static const Row row = plainResRow("xdr_rlseekReq", sizeof(rlseekReq),
                                       headerlessCoderOf<rlseekReq, xdr_rlseekReq>, buildRlseek);
    return row;
}

const Row& resSignalRow() {
    static const Row row = plainResRow("xdr_resSignal", sizeof(resSignal),
                                       headerlessCoderOf<resSignal, xdr_resSignal>, buildSignal);
    return row;
}

const Row& niosConnectKVPRow() {
    static const Row row = ownedResRow<niosConnectKVP, freeNiosConnectKVP_>(
        "xdr_niosConnectKVP", coderOf<niosConnectKVP, xdr_niosConnectKVP>, buildNiosConnect,
        estimateOf<niosConnectKVP, xdrsize_niosConnectKVP>);
    return row;
}

const Row& niosReplyKVPRow() {
    static const Row row = ownedResRow<niosReplyKVP, freeNiosReplyKVP_>(
        "xdr_niosReplyKVP", coderOf<niosReplyKVP, xdr_niosReplyKVP>, buildNiosReply,
        estimateOf<niosReplyKVP, xdrsize_niosReplyKVP>);
    return row;
}

const Row& rcreatedirRow() {
    static const Row row = ownedResRow<char*, freeCreatedir>(
        "xdr_rcreatedir", coderOf<char*, xdr_rcreatedir>, buildCreatedir, nullptr);
    return row;
}

const Row& KVPairRow() {
    static const Row row = ownedResRow<KVPairList, freeKVPairList_>(
        "xdr_KVPair", coderOf<KVPairList, xdr_KVPair>, buildKVPair,
        estimateOf<KVPairList, xdrsize_KVPair>);
    return row;
}

}  // namespace wktest::xdr

namespace wktest::xdr {

namespace {

void buildStty(void* record, int variant) {
    auto* tty = static_cast<resStty*>(record);
    if (variant == 0) {
        tty->termattr.c_iflag = ICRNL | IXON | BRKINT;
        tty->termattr.c_oflag = OPOST | ONLCR;
        tty->termattr.c_cflag = CS8 | CREAD | HUPCL;
        tty->termattr.c_lflag = ISIG | ICANON | ECHO | ECHOE | IEXTEN;
        cfsetospeed(&tty->termattr, B38400);
        tty->termattr.c_cc[VINTR] = 3;
        tty->termattr.c_cc[VERASE] = 127;
        tty->termattr.c_cc[VMIN] = 1;
        tty->ws = {50, 132, 800, 600};
    } else {
        tty->ws = {65535, 65535, 0, 0};
    }
}

}  // namespace

const Row& resSttyRow() {
    static const Row row{"xdr_resStty",
                         sizeof(resStty),
                         headerlessCoderOf<resStty, xdr_resStty>,
                         buildStty,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

}  // namespace wktest::xdr
