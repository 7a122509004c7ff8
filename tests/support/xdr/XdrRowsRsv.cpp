// Rows of the advance reservation requests.
#include <cstdlib>
#include <cstring>

#include "batchlib/rsv/rsvRequests.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrRows.h"

namespace wktest::xdr {

void buildAddRsvRequest(addRsvRequest* req, int variant) {
    const bool full = variant == 0;
    req->options = full ? 0x8000209 : 0x4;
    req->name = dupText(full ? "alice" : "");
    req->procRange[0] = full ? 2 : 1;
    req->procRange[1] = full ? 8 : 1;
    if (full) {
        req->numAskedHosts = 2;
        req->askedHosts = dupTexts({"hostA", letters(80)});
    }
    req->text1 = full ? dupText("users") : nullptr;
    req->timeWindow = dupText(full ? "1700000000-1700003600" : "");
    req->text2 = dupText(full ? "second" : "");
    req->rsvName = dupText(full ? "rsv#1" : "");
    req->text3 = dupText(full ? "third" : "");
    req->PKVPs = zeroed<paramList>(1);
    req->PKVPs->timeStamp = dupText(full ? "stamp" : "");
    if (full) {
        req->PKVPs->numParams = 2;
        req->PKVPs->params = zeroed<paramEntry>(2);
        req->PKVPs->params[0] = {3, dupText("queues"), dupText("normal"), dupText("x")};
        req->PKVPs->params[1] = {1, dupText("pre"), dupText("/bin/true"), nullptr};
    }
}

namespace {

void buildAddRsvRow(void* record, int variant) {
    buildAddRsvRequest(static_cast<addRsvRequest*>(record), variant);
}

unsigned estimateAddRsv(const void* record) {
    return xdrsize_addRsvRequest(static_cast<const addRsvRequest*>(record));
}

void buildRmRsv(void* record, int variant) {
    static_cast<rmRsvRequest*>(record)->rsvId = dupText(variant == 0 ? "alice#12" : "");
}

unsigned estimateRmRsv(const void* record) {
    return xdrsize_rmRsvRequest(static_cast<const rmRsvRequest*>(record));
}

void buildRsvExecInfo(void* record, int variant) {
    auto** info = static_cast<rsvExecInfo**>(record);
    if (variant != 0) {
        return;
    }
    *info = zeroed<rsvExecInfo>(1);
    (*info)->command = dupText("/bin/prepare");
    (*info)->numEvents = 3;
    (*info)->events = zeroed<rsvExecEvent>(3);
    (*info)->events[0] = {RSV_EXEC_PRE, 1, zeroed<int>(1)};
    *(*info)->events[0].offset = 15;
    (*info)->events[1] = {RSV_EXEC_POST, 1, zeroed<int>(1)};
    *(*info)->events[1].offset = -10;
    (*info)->events[2] = {RSV_EXEC_POST, 0, nullptr};
}

int rsvExecInfoCoder(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_rsvExecInfo(xdrs, static_cast<rsvExecInfo**>(record), hdr);
}

unsigned estimateRsvExecInfo(const void* record) {
    return xdrsize_rsvExecInfo(*static_cast<rsvExecInfo* const*>(record));
}

void buildModRsv(void* record, int variant) {
    auto* req = static_cast<modRsvRequest*>(record);
    req->rsvId = variant == 0 ? dupText("alice#12") : nullptr;
    req->text2 = variant == 0 ? dupText("why") : nullptr;
    buildAddRsvRequest(&req->add, variant);
}

unsigned estimateModRsv(const void* record) {
    return xdrsize_modRsvRequest(static_cast<const modRsvRequest*>(record));
}

}  // namespace

const Row& addRsvRequestRow() {
    static const Row row{"xdr_addRsvRequest",
                         sizeof(addRsvRequest),
                         coderOf<addRsvRequest, xdr_addRsvRequest>,
                         buildAddRsvRow,
                         2,
                         estimateAddRsv,
                         nullptr,
                         nullptr,
                         nullptr,
                         {19, 20, 29, 30, 33}};
    return row;
}

const Row& rmRsvRequestRow() {
    static const Row row{"xdr_rmRsvRequest",
                         sizeof(rmRsvRequest),
                         coderOf<rmRsvRequest, xdr_rmRsvRequest>,
                         buildRmRsv,
                         2,
                         estimateRmRsv,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

const Row& rsvExecInfoRow() {
    static const Row row{"xdr_rsvExecInfo",
                         sizeof(rsvExecInfo*),
                         rsvExecInfoCoder,
                         buildRsvExecInfo,
                         2,
                         estimateRsvExecInfo,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

const Row& modRsvRequestRow() {
    static const Row row{"xdr_modRsvRequest",
                         sizeof(modRsvRequest),
                         coderOf<modRsvRequest, xdr_modRsvRequest>,
                         buildModRsv,
                         2,
                         estimateModRsv,
                         nullptr,
                         nullptr,
                         nullptr,
                         {19, 20, 30}};
    return row;
}

}  // namespace wktest::xdr
