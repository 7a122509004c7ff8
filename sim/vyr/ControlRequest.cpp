/*
 * Sends a control command to the master and brings back its exit status and output, both as XDR
 * records. askMasterToControl encodes a ControlAsk that borrows its strings, decodes the reply
 * into a ControlAnswer that owns its texts, copies these out and releases them. Failures pass
 * through vyqerrno, from which vyq_sysmsg makes the caller's message.
 */
#include "ControlRequest.h"

#include <cstdlib>
#include <cstring>

#include "batchlib/base/batchErrors.h"
#include "batchlib/calls/masterCall.h"
#include "batchlib/calls/requestAuth.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/comm/xdrBlocks.h"

namespace vysim {

namespace {

// More arguments than any command line of the stand-in's commands holds.
constexpr int kMostArgs = 10000;

}  // namespace

int xdr_controlAsk(XDR* xdrs, void* record, VYRHeader*) {
    auto* ask = static_cast<ControlAsk*>(record);
    if (xdrs->x_op == XDR_FREE) {
        free(ask->program);
        ask->program = nullptr;
        freeTextArray_(&ask->args, ask->count);
        ask->count = 0;
        return 1;
    }
    if (!xdr_var_string(xdrs, &ask->program) || !xdr_int(xdrs, &ask->count)) {
        return 0;
    }
    // When decoding, the count comes from the sender, so it is bounded before the array is read by
    // it. Zeroed on failure, it leaves a later XDR_FREE no elements to walk.
    if (ask->count < 0 || ask->count > kMostArgs) {
        ask->count = 0;
        return 0;
    }
    if (!xdr_textArray_(xdrs, &ask->args, ask->count)) {
        ask->count = 0;
        return 0;
    }
    return 1;
}

int xdr_controlAnswer(XDR* xdrs, void* record, VYRHeader*) {
    auto* answer = static_cast<ControlAnswer*>(record);
    return xdr_int(xdrs, &answer->status) && xdr_var_string(xdrs, &answer->out) &&
           xdr_var_string(xdrs, &answer->err);
}

bool askMasterToControl(const std::string& program, const std::vector<std::string>& args,
                        int& status, std::string& out, std::string& err) {
    std::vector<std::string> copies = args;
    std::vector<char*> texts;
    // An XDR string takes a four-byte length and at most three bytes of padding, which the 8 for
    // each argument covers: "12[3]" encodes to 12 bytes and counts as 13.
    size_t room = program.size() + 64;
    for (std::string& arg : copies) {
        texts.push_back(arg.data());
        room += arg.size() + 8;
    }
    std::string name = program;
    ControlAsk ask;
    ask.program = name.data();
    ask.count = static_cast<int>(texts.size());
    ask.args = texts.data();
    vyrAuth auth{};
    if (authWithoutEauth_(&auth) < 0) {
        err = vyq_sysmsg();
        return false;
    }
    char* body = nullptr;
    VYRHeader hdr{};
    int length = askMasterAs_(&auth, kControlOpcode, xdr_controlAsk, &ask, room, &body, &hdr);
    // A nonzero reply code is an error number; the length of -1 keeps the empty-reply branch below
    // from replacing it.
    if (length >= 0 && hdr.opcode != 0) {
        vyqerrno = hdr.opcode;
        length = -1;
    }
    ControlAnswer answer;
    bool ok = length > 0;
    if (ok) {
        XDR xdrs;
        xdrmem_create(&xdrs, body, static_cast<u_int>(length), XDR_DECODE);
        ok = xdr_controlAnswer(&xdrs, &answer, &hdr) != 0;
        xdr_destroy(&xdrs);
        if (!ok) {
            vyqerrno = 61;
        }
    } else if (length == 0) {
        vyqerrno = 61;
    }
    free(body);
    if (ok) {
        status = answer.status;
        out = answer.out;
        err = answer.err;
    } else {
        err = vyq_sysmsg();
    }
    // Must follow the copies above; it also runs after a failed decode, which may have allocated
    // some of the texts.
    xdrFreeByFunc(xdr_controlAnswer, &answer, &hdr);
    return ok;
}

}  // namespace vysim
