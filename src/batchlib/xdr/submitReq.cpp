/*
 * Encodes, decodes and frees job submission requests, in a whole form and in a two-part form that
 * leaves some fields out. The header's version decides which fields travel, and after a decode the
 * fields an older sender did not send get defaults. Texts too long for their place go into a
 * longStringList that is sent later in the stream, and the decoder then moves them back to their
 * fields. A decode first frees what the record holds, so the record must be zeroed or hold an
 * earlier result. The two halves must run in order with the same list, which the second half sends
 * and releases.
 */
#include "batchlib/xdr/submitReq.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/threadLayer.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/threadData.h"
#include "batchlib/xdr/longTextIds.h"
#include "batchlib/xdr/valuePairs.h"

namespace {

const char kReq[] = "xdr_submitReq";

// Logs the step and returns 0, so a caller can log and fail in a single return statement. The
// two-part form shares some of the helpers, so its failures in them are logged under the whole
// form's name too.
int failed(const char* step) {
    vy_syslog(LOG_ERR, "%s: %s() failed.", kReq, step);
    return 0;
}

// A count and that many names, the failed step logged; a failed decode
// leaves the count 0.
int countedNames(XDR* xdrs, int* count, char*** names) {
    if (!xdr_int(xdrs, count)) {
        return failed("xdr_int");
    }
    if (!xdr_textArray_(xdrs, names, *count)) {
        // freeSubmitReq_ passes this count to freeTextArray_ along with the array, so a count
        // without its names must not stay behind.
        if (xdrs->x_op == XDR_DECODE) {
            *count = 0;
        }
        return failed("xdr_var_string");
    }
    return 1;
}

// An owned text of at most bound characters on the wire.
int bounded(XDR* xdrs, char** field, unsigned int bound) {
    // The text is read into a local and swapped in only on success, so a failed read leaves the
    // old text in the field, where freeSubmitReq_ still finds it.
    if (xdrs->x_op == XDR_DECODE) {
        char* fresh = nullptr;
        if (!xdrDecodeString_(xdrs, &fresh, bound)) {
            return 0;
        }
        free(*field);
        *field = fresh;
        return 1;
    }
    // XDR_FREE does nothing here, because the texts are released together by freeSubmitReq_.
    if (xdrs->x_op != XDR_ENCODE) {
        return 1;
    }
    char empty[1] = {'\0'};
    // xdr_string cannot encode a null pointer, so a null field goes out as an empty text and the
    // receiver cannot tell the two apart.
    char* p = *field != nullptr ? *field : empty;
    return xdr_string(xdrs, &p, bound);
}

// A long-capable text: encode sends it in place below the bound, else empty
// with a list entry; decode reads it plain, unbounded (0) or bounded.
int longText(XDR* xdrs, char** field, unsigned int bound, longStringList* list, int id,
             unsigned int decodeBound) {
    if (xdrs->x_op == XDR_ENCODE) {
        return xdr_longCapableString_(xdrs, field, bound, list, id);
    }
    // A decode does not look at the list here: a long text is read as empty now, and
    // placeLongStrings replaces it once the list has arrived. The job name and the command pass a
    // decodeBound of 0, the file names 256.
    return decodeBound == 0 ? xdr_ownedText_(xdrs, field) : bounded(xdrs, field, decodeBound);
}

// Opaque bytes after their length; decode allocates length + extra bytes.
int opaqueBlock(XDR* xdrs, int* length, char** data, int extra) {
    if (!xdr_int(xdrs, length) || *length < 0) {
        return 0;
    }
    // With length 0 nothing follows on the wire, and the data pointer is left as it was.
    if (*length == 0) {
        return 1;
    }
    u_int size = static_cast<u_int>(*length);
    if (xdrs->x_op == XDR_DECODE) {
        // The length comes from the peer, so it is compared with the bytes left before memory is
        // allocated for it. A negative result from xdrRemaining_ skips the comparison.
        long left = xdrRemaining_(xdrs);
        if (left >= 0 && size > static_cast<unsigned long>(left)) {
            return 0;
        }
        // The block is zeroed, so with extra 1 a zero byte follows the data: length 10 allocates
        // 11 bytes and the last one stays 0.
        free(*data);
        *data = static_cast<char*>(calloc(size + static_cast<u_int>(extra), 1));
        if (*data == nullptr) {
            vyerrno = 23;
            return 0;
        }
    } else if (*data == nullptr) {
        // A positive length without data cannot be encoded.
        return 0;
    }
    return xdr_opaque(xdrs, *data, size);
}

// Takes the addresses of both the count and the array so that it can reset them together; a second
// call then finds nothing to free.
void freeXFiles(int* count, struct xFile** files) {
    for (int i = 0; *files != nullptr && i < *count; ++i) {
        free((*files)[i].subFn);
        free((*files)[i].execFn);
    }
    free(*files);
    *files = nullptr;
    *count = 0;
}

// "position name" of a long transfer name: the name replaces the first (8)
// or second (9) name of that transfer. A position outside the list, or a
// text without one, is dropped.
void placeTransferName(struct submitReq* req, int id, const char* entry) {
    // For the entry "2 /tmp/a b", strtol stops at the first space with position 2, and all that
    // follows that space is the name, further spaces included.
    char* end = nullptr;
    long position = strtol(entry, &end, 10);
    if (end == entry || *end != ' ' || position < 0 || position >= req->nxf || req->xf == nullptr) {
        return;
    }
    // The copy is made before the old name is freed, so when memory runs out the transfer keeps
    // the name it had.
    char* name = strdup(end + 1);
    if (name == nullptr) {
        return;
    }
    char** field = id == LS_XFILE_SUB ? &req->xf[position].subFn : &req->xf[position].execFn;
    free(*field);
    *field = name;
}

// How a coder hands out the received long strings: the fields that take an
// entry's text, and which value-pair ids it keeps.
struct longStringDispatch {
    const longStringField* fields;
    int count;
    int (*isPair)(int id);
};

// Hands each received entry to its field; entries of no field are dropped.
int placeLongStrings(struct submitReq* req, longStringList* list,
                     const longStringDispatch& dispatch) {
    int ok = 1;
    // The loop also stops at VY_LONG_STRINGS, whatever count the list carries.
    for (int i = 0; i < list->count && i < VY_LONG_STRINGS; ++i) {
        longString& entry = list->entries[i];
        if (entry.text == nullptr) {
            continue;
        }
        if (entry.field == LS_XFILE_SUB || entry.field == LS_XFILE_EXEC) {
            placeTransferName(req, entry.field, entry.text);
        } else if (entry.field == LS_CHKPNT_DIR) {
            // The directory has a fixed room on the receiving side: a longer
            // one is refused rather than cut.
            if (strlen(entry.text) > SUBMIT_CHKPNT_DIR_MAX) {
                // The refusal is only noted: the remaining entries are still placed, and the
                // caller fails the decode afterwards.
                ok = 0;
                continue;
            }
            free(req->chkpntDir);
            req->chkpntDir = entry.text;
            // The field now owns the text. Without clearing the entry, releasing the list would
            // free it a second time.
            entry.text = nullptr;
        } else if (entry.field == SUB_EXT_PROJECT_NAME) {
            // The project name is kept twice, as a value pair and in its own field. The field gets
            // its own copy, so the entry's text stays with the list.
            addValuePair(&req->submitExt, entry.field, entry.text);
            free(req->projectName);
            req->projectName = strdup(entry.text);
        } else if (dispatch.isPair(entry.field)) {
            addValuePair(&req->submitExt, entry.field, entry.text);
        }
    }
    // The table fields are served last, after the entries that need special handling have been
    // dealt with above.
    takeLongStrings_(list, dispatch.fields, dispatch.count);
    return ok;
}

// The fields both forms hand long strings to, with the one they differ in:
// the user group in the whole form, the pre-execution command in the two-part
// one.
int placeRequestLongStrings(struct submitReq* req, longStringList* list, int ownId, char** ownField,
                            int (*isPair)(int id)) {
    // The table holds addresses of the request's own pointers, so it is built anew for each call
    // and is valid only during it.
    const longStringField fields[] = {
        {LS_IN_FILE, &req->inFile},
        {LS_OUT_FILE, &req->outFile},
        {LS_ERR_FILE, &req->errFile},
        {LS_CWD, &req->cwd},
        {LS_COMMAND, &req->command},
        {LS_JOB_NAME, &req->jobName},
        {LS_IN_SPOOL, &req->inFileSpool},
        {LS_CMD_SPOOL, &req->commandSpool},
        {ownId, ownField},
        {LS_DESCRIPTION, &req->jobDescription},
    };
    return placeLongStrings(req, list,
                            {fields, static_cast<int>(sizeof fields / sizeof fields[0]), isPair});
}

// The encoder's own protocol version: the thread's setting when one is made,
// else the peer's version from the header.
int encoderVersion(int version) {
    // With a thread setting of 19 and a peer at 30 the result is 19; with a setting of 0 it is 30.
    int threadVersion = *xdrVersionAddr_();
    return threadVersion >= 1 ? threadVersion : version;
}

// Codes the resource limits after their own count, so that sender and receiver may know different
// numbers of them. An encoder sends SUBMIT_RLIMITS values; a decoder accepts any count that is not
// negative and fits the input.
int limits(XDR* xdrs, struct submitReq* req) {
    int count = SUBMIT_RLIMITS;
    if (!xdr_int(xdrs, &count) || count < 0) {
        return 0;
    }
    if (xdrs->x_op == XDR_DECODE && !xdrCountFits_(xdrs, count, 4)) {
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        // Values beyond the array are still read, to keep the stream in step, and then dropped.
        int value = i < SUBMIT_RLIMITS ? req->rLimits[i] : 0;
        if (!xdr_int(xdrs, &value)) {
            return 0;
        }
        if (i < SUBMIT_RLIMITS) {
            req->rLimits[i] = value;
        }
    }
    // Limits the sender did not know become -1. On encode the count equals SUBMIT_RLIMITS, so this
    // loop does not run.
    for (int i = count; i < SUBMIT_RLIMITS; ++i) {
        req->rLimits[i] = -1;
    }
    return 1;
}

int xFileElement(XDR* xdrs, void* file, VYRHeader* hdr, void* context) {
    return xdr_xFile(xdrs, static_cast<struct xFile*>(file), hdr, context);
}

// Codes the count of file transfers and then each transfer. A decode that cannot set up the array
// resets the count, because freeXFiles and placeTransferName both rely on it.
int transfers(XDR* xdrs, struct submitReq* req, VYRHeader* hdr, longStringList* list) {
    if (!xdr_int(xdrs, &req->nxf)) {
        return failed("xdr_int");
    }
    if (!xdrReadyArrayOf_(xdrs, &req->xf, req->nxf, 8)) {
        if (xdrs->x_op == XDR_DECODE) {
            req->nxf = 0;
        }
        return failed("calloc");
    }
    for (int i = 0; i < req->nxf; ++i) {
        // The position travels with a long name so that the receiver can find the transfer again.
        // Only an encode uses this context; xdr_xFile ignores it on decode.
        xFileContext context{i, list};
        if (!xdr_arrayElementExt_(xdrs, &req->xf[i], hdr, xFileElement, &context)) {
            return failed("xdr_arrayElement");
        }
    }
    return 1;
}

// The user group for the data files follows the array directly, and both forms of the request use
// this same order.
int dataFiles(XDR* xdrs, struct submitReq* req, VYRHeader* hdr) {
    if (!xdr_countedArrayOf_(xdrs, &req->numDataFiles, &req->dataFiles, 24)) {
        return 0;
    }
    for (int i = 0; i < req->numDataFiles; ++i) {
        if (!xdr_arrayElement(xdrs, &req->dataFiles[i], hdr, xdr_dataFileSpecRec_, nullptr)) {
            return 0;
        }
    }
    return xdr_stringOrEmpty(xdrs, &req->dataUserGroup);
}

// The element is the address of the request's pointer, not the record, because a decode allocates
// the record itself.
int allocHostsElement(XDR* xdrs, void* info, VYRHeader*) {
    return xdr_allocHostInfo(xdrs, static_cast<struct allocHostInfo**>(info));
}

// The defaults an older sender's request gets, from the version on which
// the fields stop travelling.
int olderDefaults(struct submitReq* req, int version) {
    // The tests add up instead of excluding each other: version 20 passes those for 21, 23, 26 and
    // 30 and gets the defaults of all four. The single & makes each call run even after an earlier
    // one has failed, so one failure does not leave the other fields unset.
    int ok = 1;
    if (version < 3) {
        ok &= xdrEmptyText_(&req->mailUser) & xdrEmptyText_(&req->projectName);
    }
    if (version < 4) {
        req->reserved2 = 0;
        // Such a sender gives only one processor number, so the maximum is set equal to it.
        req->maxNumProcessors = req->numProcessors;
        ok &= xdrEmptyText_(&req->loginShell);
    }
    if (version < 5) {
        ok &= xdrEmptyText_(&req->timeEvent) & xdrEmptyText_(&req->userGroup) &
              xdrEmptyText_(&req->exceptList);
        req->options2 = 0;
    }
    if (version < 8) {
        ok &= xdrEmptyText_(&req->inFileSpool) & xdrEmptyText_(&req->commandSpool);
        req->userPriority = -1;
    }
    if (version < 11) {
        ok &= xdrEmptyText_(&req->rsvId);
    }
    if (version < 13) {
        ok &= xdrEmptyText_(&req->jobGroup) & xdrEmptyText_(&req->sla) &
              xdrEmptyText_(&req->extsched) & xdrEmptyText_(&req->warningAction);
        req->warningTimePeriod = -1;
    }
    if (version < 14) {
        ok &= xdrEmptyText_(&req->licenseProject);
    }
    if (version < 17) {
        req->options3 = 0;
        ok &= xdrEmptyText_(&req->app);
    }
    if (version < 18) {
        ok &= xdrEmptyText_(&req->apsString);
    }
    if (version < 19) {
        ok &= xdrEmptyText_(&req->postExecCmd);
        req->runtimeEstimation = -1;
    }
    if (version < 20) {
        ok &= xdrEmptyText_(&req->requeueEValues);
        req->initChkpntPeriod = 0;
        req->migThreshold = -1;
    }
    if (version < 21) {
        ok &= xdrEmptyText_(&req->notifyCmd);
        // From version 17 on options3 came from the sender, so only the bit of the field that did
        // not travel is cleared and the others are kept.
        req->options3 &= ~SUB3_RESIZE_NOTIFY_CMD;
    }
    if (version < 23) {
        ok &= xdrEmptyText_(&req->jobDescription);
        req->options3 &= ~SUB3_JOB_DESCRIPTION;
    }
    if (version < 26) {
        ok &= xdrEmptyText_(&req->reservedText2) & xdrEmptyText_(&req->outDir) &
              xdrEmptyText_(&req->vmTemplate) & xdrEmptyText_(&req->vmPreemptAction);
        // This copies cwd, so it has to run after the long strings are placed; before that a long
        // directory would still be empty here.
        free(req->cwd2);
        req->cwd2 = strdup(req->cwd != nullptr ? req->cwd : "");
        ok &= req->cwd2 != nullptr;
    }
    if (version < 30) {
        ok &= xdrEmptyText_(&req->hostFile) & xdrEmptyText_(&req->dataUserGroup);
    }
    return ok;
}

// The fields both forms of the request start with, up to the error file:
// kLeadOk, or the group that failed.
enum LeadResult { kLeadOk, kLeadNumbersFailed, kLeadFilesFailed };
// The result tells which group failed because the whole form logs a different text for each. The
// two-part form only compares it with kLeadOk.
LeadResult leadingFields(XDR* xdrs, struct submitReq* req, longStringList* list) {
    if (!xdr_u_int(xdrs, &req->options) || !xdr_ownedText_(xdrs, &req->queue) ||
        !xdr_ownedText_(xdrs, &req->resReq) || !xdr_int(xdrs, &req->numProcessors)) {
        return kLeadNumbersFailed;
    }
    if (!bounded(xdrs, &req->fromHost, 64) || !xdr_ownedText_(xdrs, &req->dependCond) ||
        !longText(xdrs, &req->jobName, 256, list, LS_JOB_NAME, 0) ||
        !longText(xdrs, &req->command, 256, list, LS_COMMAND, 0) ||
        !bounded(xdrs, &req->reservedBuf, 256) ||
        !longText(xdrs, &req->inFile, 256, list, LS_IN_FILE, 256) ||
        !longText(xdrs, &req->outFile, 256, list, LS_OUT_FILE, 256) ||
        !longText(xdrs, &req->errFile, 256, list, LS_ERR_FILE, 256)) {
        return kLeadFilesFailed;
    }
    return kLeadOk;
}

// Steps after the asked hosts, in wire order.
int body(XDR* xdrs, struct submitReq* req, VYRHeader* hdr, longStringList* list) {
    // The order of the steps is the wire format, so a step cannot be moved without breaking peers.
    // Fields from later versions sit behind version tests, and a new one needs its test here and,
    // if zero or null will not do, a default in olderDefaults.
    const bool decode = xdrs->x_op == XDR_DECODE;
    const bool encode = xdrs->x_op == XDR_ENCODE;
    const int version = xdrVersionOf_(hdr);
    switch (leadingFields(xdrs, req, list)) {
        case kLeadOk:
            break;
        case kLeadNumbersFailed:
            return failed("xdr_u_int | xdr_var_string | xdr_int");
        case kLeadFilesFailed:
            return failed(encode ? "XDR_ENCODE:xdr_string | xdr_var_string | xdr_longer_string"
                                 : "XDR_DECODE:xdr_string | xdr_var_string");
    }
    if (!xdr_ownedText_(xdrs, &req->preExecCmd) || !bounded(xdrs, &req->hostSpec, 64)) {
        return failed("xdr_var_string | xdr_string");
    }
    if (!countedNames(xdrs, &req->numAskedHosts, &req->askedHosts)) {
        return 0;
    }
    if (!limits(xdrs, req)) {
        return failed("xdr_int");
    }
    if (!xdr_time_t(xdrs, &req->submitTime) || !xdr_time_t(xdrs, &req->beginTime) ||
        !xdr_time_t(xdrs, &req->termTime) || !xdr_int(xdrs, &req->umask) ||
        !xdr_int(xdrs, &req->sigValue) || !xdr_int(xdrs, &req->reserved1) ||
        !xdr_time_t(xdrs, &req->chkpntPeriod)) {
        return failed("xdr_time_t | xdr_int");
    }
    // Up to version 20 the checkpoint directory comes before the home directory, from 21 on after
    // it. Both are read with the same bound of 256, so the wrong order would decode without an
    // error and swap the two.
    bool chkpntFirst = (encode ? encoderVersion(version) : version) <= 20;
    if (chkpntFirst) {
        if (!longText(xdrs, &req->chkpntDir, 256, list, LS_CHKPNT_DIR, 256) ||
            !bounded(xdrs, &req->homeDir, 256)) {
            return failed("xdr_string");
        }
    } else if (!bounded(xdrs, &req->homeDir, 256) ||
               !longText(xdrs, &req->chkpntDir, 256, list, LS_CHKPNT_DIR, 256)) {
        return failed("xdr_string");
    }
    if (!longText(xdrs, &req->cwd, 256, list, LS_CWD, 256)) {
        return failed("xdr_string");
    }
    // The transfers come before the long-string list, so their array already exists when long
    // transfer names look up their positions.
    if (!transfers(xdrs, req, hdr, list)) {
        return 0;
    }
    if (!xdr_afstokens(xdrs, &req->afsTokens, hdr)) {
        return failed("xdr_afstokens");
    }
    if (version >= 3 &&
        (!xdr_ownedText_(xdrs, &req->mailUser) || !xdr_ownedText_(xdrs, &req->projectName))) {
        return failed("xdr_var_string");
    }
    if (version >= 4 &&
        (!xdr_int(xdrs, &req->reserved2) || !xdr_int(xdrs, &req->maxNumProcessors) ||
         !xdr_ownedText_(xdrs, &req->loginShell) || !xdr_ownedText_(xdrs, &req->reservedText1))) {
        return failed("xdr_int | xdr_var_string");
    }
    if (version >= 5) {
        // The user group has a bound of 60 in place, much lower than the 256 of the paths, so it
        // moves to the list sooner.
        if (!xdr_ownedText_(xdrs, &req->timeEvent) ||
            !(encode ? xdr_longCapableString_(xdrs, &req->userGroup, 60, list, LS_USER_GROUP)
                     : xdr_ownedText_(xdrs, &req->userGroup)) ||
            !xdr_ownedText_(xdrs, &req->exceptList) || !xdr_int(xdrs, &req->options2)) {
            return failed("xdr_longer_string");
        }
    }
    if (version >= 8 && (!longText(xdrs, &req->inFileSpool, 256, list, LS_IN_SPOOL, 256) ||
                         !longText(xdrs, &req->commandSpool, 256, list, LS_CMD_SPOOL, 256) ||
                         !xdr_int(xdrs, &req->userPriority))) {
        return failed("xdr_string | xdr_int");
    }
    if (version >= 11 && !xdr_ownedText_(xdrs, &req->rsvId)) {
        return failed("xdr_var_string");
    }
    if (version >= 13 &&
        (!xdr_ownedText_(xdrs, &req->jobGroup) || !xdr_ownedText_(xdrs, &req->sla) ||
         !xdr_ownedText_(xdrs, &req->extsched) || !xdr_ownedText_(xdrs, &req->warningAction) ||
         !xdr_int(xdrs, &req->warningTimePeriod))) {
        return failed("xdr_var_string | xdr_int");
    }
    if (version >= 14 && !xdr_ownedText_(xdrs, &req->licenseProject)) {
        return failed("xdr_var_string");
    }
    if (version >= 17) {
        // The extra byte puts a zero after this block on decode; the second block, further down,
        // is allocated without one.
        if (!opaqueBlock(xdrs, &req->opaqueLen, &req->opaque, 1)) {
            return failed("xdr_opaque");
        }
        // The option bits of fields an older peer cannot receive are not
        // sent as set.
        int options3 = req->options3;
        if (encode && version < 21) {
            options3 &= ~SUB3_RESIZE_NOTIFY_CMD;
        }
        if (encode && version < 23) {
            options3 &= ~SUB3_JOB_DESCRIPTION;
        }
        if (!xdr_int(xdrs, &options3) || !xdr_ownedText_(xdrs, &req->app)) {
            return failed("xdr_int | xdr_var_string");
        }
        // The bits were masked on a copy, so an encode leaves the caller's options3 as it was.
        if (decode) {
            req->options3 = options3;
        }
    }
    // The job description and the value pairs have no place of their own on the wire. They must
    // join the list before it is sent just below, and only peers from version 23 on get them.
    if (version >= 23 && encode) {
        if (!pushLongString_(list, LS_DESCRIPTION, req->jobDescription)) {
            return failed("add_VarStringSet");
        }
        for (int i = 0; req->submitExt != nullptr && i < req->submitExt->numPairs; ++i) {
            if (!pushLongString_(list, static_cast<int>(req->submitExt->ids[i]),
                                 req->submitExt->values[i])) {
                return failed("add_VarStringSet");
            }
        }
    }
    // Here the encoder sends the long texts gathered so far, and the decoder moves them into their
    // fields. A text added to the list after this point would not be sent.
    if (version >= 17) {
        if (!xdr_longStringList(xdrs, list)) {
            return failed("xdr_longStringList");
        }
        if (decode && !placeRequestLongStrings(req, list, LS_USER_GROUP, &req->userGroup,
                                               isSubmitValuePairId_)) {
            return failed("xdr_longStringList");
        }
    }
    if (version >= 18 && !xdr_ownedText_(xdrs, &req->apsString)) {
        return failed("xdr_var_string");
    }
    if (version >= 19 &&
        (!xdr_ownedText_(xdrs, &req->postExecCmd) || !xdr_int(xdrs, &req->runtimeEstimation))) {
        return failed("xdr_var_string | xdr_int");
    }
    if (version >= 20 &&
        (!xdr_ownedText_(xdrs, &req->requeueEValues) ||
         !xdr_requeue(xdrs, &req->requeueValues, hdr) || !xdr_int(xdrs, &req->initChkpntPeriod) ||
         !xdr_int(xdrs, &req->migThreshold))) {
        return failed("xdr_requeue | xdr_int");
    }
    if (version >= 21 && !xdr_ownedText_(xdrs, &req->notifyCmd)) {
        return failed("xdr_var_string");
    }
    // For an older sender this field has no entry in olderDefaults; it stays 0, because a decode
    // starts from a cleared record. The same holds for the network request below.
    if (version >= 25 && !xdr_int(xdrs, &req->options4)) {
        return failed("xdr_int");
    }
    if (version >= 26) {
        if (!countedNames(xdrs, &req->numClusters, &req->clusters)) {
            return 0;
        }
        if (!xdr_ownedText_(xdrs, &req->reservedText2) ||
            !opaqueBlock(xdrs, &req->opaqueLen2, &req->opaque2, 0) ||
            !xdr_ownedText_(xdrs, &req->cwd2) || !xdr_ownedText_(xdrs, &req->outDir) ||
            !xdr_ownedText_(xdrs, &req->vmTemplate) ||
            !xdr_ownedText_(xdrs, &req->vmPreemptAction)) {
            return failed("xdr_var_string");
        }
    }
    if (version >= 27 && !xdr_networkReq(xdrs, &req->network, hdr)) {
        return failed("xdr_networkReq");
    }
    if (version >= 30) {
        if (!xdr_ownedText_(xdrs, &req->hostFile)) {
            return failed("xdr_var_string");
        }
        if (!xdr_arrayElement(xdrs, &req->allocHosts, hdr, allocHostsElement, nullptr)) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %s.", kReq, "xdr_arrayElement",
                      "xdr_allocHostInfo");
            return 0;
        }
        if (!dataFiles(xdrs, req, hdr)) {
            return failed("xdr_dataFileSpec");
        }
    }
    // The defaults come last because they depend on decoded values such as numProcessors and cwd.
    // An encode skips them and leaves the request unchanged.
    return decode ? olderDefaults(req, version) : 1;
}

}  // namespace

// Tells which long-string ids the whole form keeps as value pairs. Both ends of a range count:
// 1015, 1016 and 1017 are accepted, 1014 and 1018 are not.
int isSubmitValuePairId_(int id) {
    static const int single[] = {1007, 1008, 1010, 1012, 1013, 1021, 1028, 1040, 1062, 1063};
    static const int ranges[][2] = {{1015, 1017}, {1030, 1033}, {1036, 1038},
                                    {1042, 1052}, {1058, 1060}, {1069, 1073}};
    for (int one : single) {
        if (id == one) {
            return 1;
        }
    }
    for (const auto& range : ranges) {
        if (id >= range[0] && id <= range[1]) {
            return 1;
        }
    }
    return 0;
}

// Codes one file transfer. An encode needs a context with the request's list, since long names go
// there; a decode frees the old names first, so the record must be zeroed or hold an earlier
// result.
int xdr_xFile(XDR* xdrs, struct xFile* file, struct VYRHeader* hdr, void* context) {
    if (xdrs->x_op == XDR_FREE) {
        free(file->subFn);
        free(file->execFn);
        file->subFn = nullptr;
        file->execFn = nullptr;
        return 1;
    }
    const int version = xdrVersionOf_(hdr);
    if (xdrs->x_op == XDR_DECODE) {
        free(file->subFn);
        free(file->execFn);
        file->subFn = nullptr;
        file->execFn = nullptr;
        if (!bounded(xdrs, &file->subFn, 256) || !bounded(xdrs, &file->execFn, 256) ||
            !xdr_int(xdrs, &file->options)) {
            return 0;
        }
        // Older senders end the transfer after its options; the list that follows exists only from
        // version 17 on.
        if (version < 17) {
            return 1;
        }
        longStringList own{};
        if (!xdr_longStringList(xdrs, &own)) {
            return 0;
        }
        const longStringField fields[] = {{LS_XFILE_SUB, &file->subFn},
                                          {LS_XFILE_EXEC, &file->execFn}};
        takeLongStrings_(&own, fields, 2);
        return 1;
    }
    auto* transfer = static_cast<xFileContext*>(context);
    // Without a list a long name would have nowhere to go, so the encode is refused even when both
    // names are short.
    if (transfer == nullptr || transfer->list == nullptr) {
        return 0;
    }
    char* names[2] = {file->subFn, file->execFn};
    const int ids[2] = {LS_XFILE_SUB, LS_XFILE_EXEC};
    for (int n = 0; n < 2; ++n) {
        char empty[1] = {'\0'};
        char* name = names[n] != nullptr ? names[n] : empty;
        int ok;
        if (strlen(name) > 255) {
            // The receiver puts the name back at its place in the list.
            size_t size = strlen(name) + 16;
            char* entry = static_cast<char*>(malloc(size));
            if (entry == nullptr) {
                return 0;
            }
            snprintf(entry, size, "%d %s", transfer->position, name);
            ok = xdr_boundedString(xdrs, entry, transfer->list, ids[n], 256);
            free(entry);
        } else {
            ok = xdr_boundedString(xdrs, name, transfer->list, ids[n], 256);
        }
        if (!ok) {
            return 0;
        }
    }
    if (!xdr_int(xdrs, &file->options)) {
        return 0;
    }
    // This list is sent empty, since the long names are in the request's list. It still has to be
    // written, because a decoder from version 17 on reads one after each transfer.
    longStringList own{};
    return version < 17 || xdr_longStringList(xdrs, &own);
}

namespace {

// The slot counts as a vector: no count of their own.
int slotCounts(XDR* xdrs, int* slots, int count) {
    for (int i = 0; i < count; ++i) {
        if (!xdr_int(xdrs, &slots[i])) {
            return 0;
        }
    }
    return 1;
}

}  // namespace

// Codes the allocated hosts as a count, all the names, then all the slot counts. A decode
// allocates the record and sets *info only when it is complete.
int xdr_allocHostInfo(XDR* xdrs, struct allocHostInfo** info) {
    if (info == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        // Nothing is released here; freeSubmitReq_ does that through freeAllocHostInfo.
        return 1;
    }
    if (xdrs->x_op == XDR_ENCODE) {
        // A missing record is sent as count 0, which the decoder turns back into a null pointer.
        int count = *info != nullptr ? (*info)->numHosts : 0;
        if (!xdr_int(xdrs, &count)) {
            return 0;
        }
        if (count < 1) {
            return 1;
        }
        if ((*info)->hostNames == nullptr || (*info)->numSlots == nullptr) {
            return 0;
        }
        for (int i = 0; i < count; ++i) {
            if (!xdr_stringOrEmpty(xdrs, &(*info)->hostNames[i])) {
                return 0;
            }
        }
        return slotCounts(xdrs, (*info)->numSlots, count);
    }
    *info = nullptr;
    // The pointer has just been cleared without a release, so any earlier record must have been
    // freed before. xdr_submitReq does that at the start of a decode.
    int count = 0;
    if (!xdr_int(xdrs, &count)) {
        return 0;
    }
    if (count < 1) {
        return 1;
    }
    // The count is checked against the input before it sizes the two allocations.
    if (!xdrCountFits_(xdrs, count, 8)) {
        return 0;
    }
    auto* fresh = static_cast<allocHostInfo*>(calloc(1, sizeof(allocHostInfo)));
    if (fresh != nullptr) {
        fresh->numHosts = count;
        fresh->hostNames = static_cast<char**>(calloc(static_cast<size_t>(count), sizeof(char*)));
        fresh->numSlots = static_cast<int*>(calloc(static_cast<size_t>(count), sizeof(int)));
    }
    if (fresh == nullptr || fresh->hostNames == nullptr || fresh->numSlots == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", "xdr_hostFileInfo", "calloc");
        if (fresh != nullptr) {
            // The names array may be missing at this point, so the release must not see any hosts
            // to walk.
            fresh->numHosts = 0;
        }
        freeAllocHostInfo(&fresh);
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        // The names array started zeroed, so after a failure the slots not yet read are null and
        // the partial record can be released.
        if (!xdr_var_string(xdrs, &fresh->hostNames[i])) {
            freeAllocHostInfo(&fresh);
            return 0;
        }
    }
    if (!slotCounts(xdrs, fresh->numSlots, count)) {
        freeAllocHostInfo(&fresh);
        return 0;
    }
    *info = fresh;
    return 1;
}

int xdr_requeueExitValue(XDR* xdrs, struct requeueExitValue* value, struct VYRHeader*) {
    if (!xdr_int(xdrs, &value->first) || !xdr_int(xdrs, &value->exitValue) ||
        !xdr_int(xdrs, &value->third)) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", "xdr_requeueExitValue", "xdr_int");
        return 0;
    }
    return 1;
}

namespace {

int requeueValueRec(XDR* xdrs, void* value, VYRHeader* hdr) {
    return xdr_requeueExitValue(xdrs, static_cast<requeueExitValue*>(value), hdr);
}

}  // namespace

// Codes the counted list of requeue exit values. On decode the old array is freed, so values must
// be null or a heap block on entry.
int xdr_requeue(XDR* xdrs, struct requeue* values, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        free(values->values);
        values->values = nullptr;
        values->numValues = 0;
        return 1;
    }
    if (!xdr_int(xdrs, &values->numValues)) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", "xdr_requeue", "xdr_int");
        return 0;
    }
    if (xdrs->x_op == XDR_DECODE) {
        free(values->values);
        values->values = nullptr;
    }
    if (!xdrReadyArrayOf_(xdrs, &values->values, values->numValues, 16)) {
        if (xdrs->x_op == XDR_DECODE) {
            values->numValues = 0;
        }
        return 0;
    }
    for (int i = 0; i < values->numValues; ++i) {
        if (!xdr_arrayElement(xdrs, &values->values[i], hdr, requeueValueRec, nullptr)) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %s.", "xdr_requeue", "xdr_arrayElement",
                      "xdr_requeueExitValues");
            // Only a decode clears the array; on encode it belongs to the caller.
            if (xdrs->x_op == XDR_DECODE) {
                free(values->values);
                values->values = nullptr;
                values->numValues = 0;
            }
            return 0;
        }
    }
    return 1;
}

// Codes three numbers and, if nProtocol is at least 1, one protocols text. With nProtocol 2 a
// single text still follows, and with 0 none does.
int xdr_networkReq(XDR* xdrs, struct networkReq* network, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        free(network->protocols);
        network->protocols = nullptr;
        return 1;
    }
    if (!xdr_int(xdrs, &network->options) || !xdr_int(xdrs, &network->nInstance) ||
        !xdr_int(xdrs, &network->nProtocol)) {
        return 0;
    }
    if (network->nProtocol >= 1) {
        if (xdrs->x_op == XDR_DECODE) {
            free(network->protocols);
            network->protocols = nullptr;
            // The bound is 2147483639 characters, so it puts no practical limit of its own on the
            // length.
            return xdrDecodeString_(xdrs, &network->protocols,
                                    static_cast<unsigned int>(INT_MAX) - 8);
        }
        return xdr_stringOrEmpty(xdrs, &network->protocols);
    }
    if (xdrs->x_op == XDR_DECODE) {
        // No text was sent, so one left from an earlier decode must not stay next to a count below
        // 1.
        free(network->protocols);
        network->protocols = nullptr;
    }
    return 1;
}

int xdr_dataFileSpec(XDR* xdrs, struct dataFileSpec* spec) {
    if (xdrs->x_op == XDR_FREE) {
        free(spec->host);
        free(spec->path);
        free(spec->hash);
        spec->host = spec->path = spec->hash = nullptr;
        return 1;
    }
    // The size crosses the wire as an unsigned value and is cast back afterwards, so a negative
    // size such as -1 comes back unchanged. The field is written only after all the steps have
    // succeeded.
    uint64_t size = static_cast<uint64_t>(spec->size);
    if (!xdr_int(xdrs, &spec->options) || !xdr_stringOrEmpty(xdrs, &spec->host) ||
        !xdr_stringOrEmpty(xdrs, &spec->path) || !xdr_stringOrEmpty(xdrs, &spec->hash) ||
        !xdr_int64Halves(xdrs, &size) || !xdr_time_t(xdrs, &spec->modTime)) {
        return 0;
    }
    spec->size = static_cast<int64_t>(size);
    return 1;
}

int xdr_dataFileSpecRec_(XDR* xdrs, void* spec, struct VYRHeader*) {
    return xdr_dataFileSpec(xdrs, static_cast<dataFileSpec*>(spec));
}

// Clears the count and the array along with the texts, so calling it again on the same fields does
// nothing.
void freeDataFiles_(int* count, struct dataFileSpec** files) {
    for (int i = 0; *files != nullptr && i < *count; ++i) {
        free((*files)[i].host);
        free((*files)[i].path);
        free((*files)[i].hash);
    }
    free(*files);
    *files = nullptr;
    *count = 0;
}

// Accepts a null address as well as a null block, and clears the caller's pointer so that it
// cannot be freed twice.
void freeDataBlock(char** data) {
    if (data != nullptr) {
        free(*data);
        *data = nullptr;
    }
}

void freeDataBlock2(char** data) {
    freeDataBlock(data);
}

// Frees all that the request owns and leaves it zeroed, but does not free the record's own block.
// A null request is accepted. The record must have been zeroed once before its first use, because
// each pointer in it is passed on for release.
void freeSubmitReq_(struct submitReq* req) {
    if (req == nullptr) {
        return;
    }
    // A new text field has to be added to this table; otherwise the memset below would drop the
    // only pointer to it.
    char** texts[] = {&req->jobName,
                      &req->queue,
                      &req->resReq,
                      &req->hostSpec,
                      &req->dependCond,
                      &req->timeEvent,
                      &req->homeDir,
                      &req->inFile,
                      &req->outFile,
                      &req->errFile,
                      &req->command,
                      &req->inFileSpool,
                      &req->commandSpool,
                      &req->chkpntDir,
                      &req->reservedBuf,
                      &req->fromHost,
                      &req->cwd,
                      &req->preExecCmd,
                      &req->mailUser,
                      &req->projectName,
                      &req->loginShell,
                      &req->reservedText1,
                      &req->userGroup,
                      &req->exceptList,
                      &req->rsvId,
                      &req->extsched,
                      &req->warningAction,
                      &req->jobGroup,
                      &req->sla,
                      &req->licenseProject,
                      &req->app,
                      &req->apsString,
                      &req->postExecCmd,
                      &req->requeueEValues,
                      &req->notifyCmd,
                      &req->jobDescription,
                      &req->reservedText2,
                      &req->cwd2,
                      &req->outDir,
                      &req->vmTemplate,
                      &req->vmPreemptAction,
                      &req->network.protocols,
                      &req->hostFile,
                      &req->dataUserGroup};
    for (char** one : texts) {
        free(*one);
    }
    freeDataBlock(&req->opaque);
    freeDataBlock2(&req->opaque2);
    // These arrays are released by their counts, so the counts must still be intact here; the
    // memset comes after.
    freeTextArray_(&req->askedHosts, req->numAskedHosts);
    freeTextArray_(&req->clusters, req->numClusters);
    freeXFiles(&req->nxf, &req->xf);
    freeDataFiles_(&req->numDataFiles, &req->dataFiles);
    free(req->requeueValues.values);
    freeValuePairs(&req->submitExt);
    freeAfsTokens_(&req->afsTokens);
    freeAllocHostInfo(&req->allocHosts);
    // Zeroing makes a second call harmless, and it gives a decode the nulls and zeros it starts
    // from.
    memset(req, 0, sizeof *req);
}

// Codes the whole form. Decode and free both begin by releasing the record, so an uninitialised
// record must not be passed in; after a failed decode the record is empty.
int xdr_submitReq(XDR* xdrs, struct submitReq* req, struct VYRHeader* hdr) {
    if (xdrs->x_op != XDR_ENCODE) {
        freeSubmitReq_(req);
        if (xdrs->x_op == XDR_FREE) {
            return 1;
        }
    }
    longStringList list{};
    int ok = body(xdrs, req, hdr, &list);
    // Runs on success and on failure. Texts already handed to fields were removed from their
    // entries, so only the leftovers go here.
    freeLongStringList_(&list);
    if (!ok && xdrs->x_op == XDR_DECODE) {
        freeSubmitReq_(req);
    }
    return ok;
}

// Codes only the job name, the queue, the sending host and the submit time. Free and decode
// release just those three texts and leave the rest of the request alone.
int xdr_submitReq_short(XDR* xdrs, struct submitReq* req, struct VYRHeader*) {
    if (xdrs->x_op != XDR_ENCODE) {
        free(req->jobName);
        free(req->queue);
        free(req->fromHost);
        req->jobName = req->queue = req->fromHost = nullptr;
        if (xdrs->x_op == XDR_FREE) {
            return 1;
        }
    }
    return xdr_stringOrEmpty(xdrs, &req->jobName) && xdr_stringOrEmpty(xdrs, &req->queue) &&
           xdr_stringOrEmpty(xdrs, &req->fromHost) && xdr_time_t(xdrs, &req->submitTime);
}

// The two-part form: several texts in fixed bounds, late fields only when an
// option bit says they are set, and a few fields of the whole form left out
// (absolute priority, the first opaque block, the clusters, the second
// reserved text, the host file and the allocated hosts), which a decode
// leaves as they were.
namespace {

enum {
    SPLIT_EXEC_BOUND = 512,
    // The encoder passes this plus one, 60, as its bound to xdr_string.
    SPLIT_PROJECT_MAX = 59,
    SUB2_JOB_GROUP = 0x40000,
    SUB3_APP = 0x1,
    SUB3_POST_EXEC = 0x10,
    SUB3_MIG = 0x800,
    // This is the sign bit of the int options3, so the masked value is negative when the bit is
    // set. Tests must compare with != 0 and not with > 0.
    SUB3_RUNTIME_ESTIMATION = static_cast<int>(0x80000000u),
};

// Accepts fewer ids than isSubmitValuePairId_: 1008, for example, is kept in the whole form but
// dropped here.
int isSplitValuePairId(int id) {
    static const int ids[] = {1007, 1012, 1013, 1028, 1036, 1037, 1038,
                              1040, 1044, 1058, 1070, 1071, 1072, 1073};
    for (int one : ids) {
        if (id == one) {
            return 1;
        }
    }
    return 0;
}

// Everything the two-part form codes: all but the fields it leaves out.
void releaseSplitFields(struct submitReq* req) {
    // The fields this form leaves out are parked in a local record and cleared in the request, so
    // freeSubmitReq_ cannot release them. It then zeroes all the rest, and the assignment at the
    // end puts the parked fields back.
    submitReq kept{};
    kept.apsString = req->apsString;
    kept.opaqueLen = req->opaqueLen;
    kept.opaque = req->opaque;
    kept.numClusters = req->numClusters;
    kept.clusters = req->clusters;
    kept.reservedText2 = req->reservedText2;
    kept.hostFile = req->hostFile;
    kept.allocHosts = req->allocHosts;
    req->apsString = req->opaque = req->reservedText2 = req->hostFile = nullptr;
    req->clusters = nullptr;
    req->allocHosts = nullptr;
    freeSubmitReq_(req);
    *req = kept;
}

// A text sent only when its bit is set; decode gives an unset one the
// empty text.
int textWhen(XDR* xdrs, char** field, bool set) {
    // Sender and receiver must judge the same option bit, since a mismatch would shift all that
    // follows in the stream. The options therefore have to be coded before the text.
    if (set) {
        return xdr_ownedText_(xdrs, field);
    }
    return xdrs->x_op == XDR_DECODE ? xdrEmptyText_(field) : 1;
}

// The counterpart of textWhen for numbers: an unset field takes no room on the wire, and a decode
// stores the given replacement. An encode leaves the field alone.
int intWhen(XDR* xdrs, int* field, bool set, int unset) {
    if (set) {
        return xdr_int(xdrs, field);
    }
    if (xdrs->x_op == XDR_DECODE) {
        *field = unset;
    }
    return 1;
}

// Codes the fields up to the reservation id, in wire order. Long texts are only gathered in the
// list here; secondHalf sends them or, on decode, puts them in place.
int firstHalf(XDR* xdrs, struct submitReq* req, VYRHeader* hdr, longStringList* list) {
    const bool decode = xdrs->x_op == XDR_DECODE;
    const int version = xdrVersionOf_(hdr);
    // The pre-execution command can use the list in this form, with a bound of 512. In the whole
    // form it is sent in place at any length.
    if (leadingFields(xdrs, req, list) != kLeadOk ||
        !longText(xdrs, &req->preExecCmd, SPLIT_EXEC_BOUND, list, LS_PRE_EXEC, SPLIT_EXEC_BOUND)) {
        return 0;
    }
    if (!bounded(xdrs, &req->hostSpec, 64) || !xdr_int(xdrs, &req->numAskedHosts)) {
        return 0;
    }
    if (!xdr_textArray_(xdrs, &req->askedHosts, req->numAskedHosts)) {
        // The names were not read, so the count must not claim them when the record is released.
        if (decode) {
            req->numAskedHosts = 0;
        }
        return 0;
    }
    if (!limits(xdrs, req) || !xdr_time_t(xdrs, &req->submitTime) ||
        !xdr_time_t(xdrs, &req->beginTime) || !xdr_time_t(xdrs, &req->termTime) ||
        !xdr_int(xdrs, &req->umask) || !xdr_int(xdrs, &req->sigValue) ||
        !xdr_int(xdrs, &req->reserved1) || !xdr_time_t(xdrs, &req->chkpntPeriod)) {
        return 0;
    }
    // The checkpoint directory comes before the home directory at every version here, unlike in
    // the whole form, which swaps them after version 20.
    if (!longText(xdrs, &req->chkpntDir, 256, list, LS_CHKPNT_DIR, 256) ||
        !bounded(xdrs, &req->homeDir, 256) || !longText(xdrs, &req->cwd, 256, list, LS_CWD, 256) ||
        !transfers(xdrs, req, hdr, list) || !xdr_afstokens(xdrs, &req->afsTokens, hdr)) {
        return 0;
    }
    if (version >= 3) {
        if (!xdr_ownedText_(xdrs, &req->mailUser)) {
            return 0;
        }
        // The project name has room for 59 characters here; a longer one
        // arrives whole only as its value pair.
        if (decode) {
            if (!xdr_ownedText_(xdrs, &req->projectName)) {
                return 0;
            }
        } else {
            const char* full = req->projectName != nullptr ? req->projectName : "";
            // Of a 70-character name the first 59 are sent in place. The cut is made on a copy, so
            // the request keeps its full name.
            char* project = strndup_(full, static_cast<int>(strnlen(full, SPLIT_PROJECT_MAX)));
            int ok = project != nullptr && xdr_string(xdrs, &project, SPLIT_PROJECT_MAX + 1);
            free(project);
            if (!ok) {
                return 0;
            }
        }
    }
    if (version >= 4 &&
        (!xdr_int(xdrs, &req->reserved2) || !xdr_int(xdrs, &req->maxNumProcessors) ||
         !xdr_ownedText_(xdrs, &req->loginShell) || !xdr_ownedText_(xdrs, &req->reservedText1))) {
        return 0;
    }
    if (version >= 5) {
        // The job group does not travel in this form: neither does its bit.
        int options2 = decode ? 0 : req->options2 & ~SUB2_JOB_GROUP;
        // The user group is sent in place at any length, which is why this form gives the long
        // strings' extra slot to the pre-execution command.
        if (!xdr_ownedText_(xdrs, &req->timeEvent) || !xdr_ownedText_(xdrs, &req->userGroup) ||
            !xdr_ownedText_(xdrs, &req->exceptList) || !xdr_int(xdrs, &options2)) {
            return 0;
        }
        if (decode) {
            req->options2 = options2;
        }
    }
    if (version >= 8 && (!longText(xdrs, &req->inFileSpool, 256, list, LS_IN_SPOOL, 256) ||
                         !longText(xdrs, &req->commandSpool, 256, list, LS_CMD_SPOOL, 256) ||
                         !xdr_int(xdrs, &req->userPriority))) {
        return 0;
    }
    if (version >= 11 && !xdr_ownedText_(xdrs, &req->rsvId)) {
        return 0;
    }
    // olderDefaults sets these two texts only for senders before version 13, but this form does
    // not carry them at any version, so they are emptied here.
    if (decode) {
        req->options2 &= ~SUB2_JOB_GROUP;
        if (!xdrEmptyText_(&req->jobGroup) || !xdrEmptyText_(&req->sla)) {
            return 0;
        }
    }
    return 1;
}

// Continues right after firstHalf in the same stream, with the list that firstHalf filled. The
// option bits read here decide which of the later fields are present.
int secondHalf(XDR* xdrs, struct submitReq* req, VYRHeader* hdr, longStringList* list) {
    const bool decode = xdrs->x_op == XDR_DECODE;
    const bool encode = xdrs->x_op == XDR_ENCODE;
    const int version = xdrVersionOf_(hdr);
    if (version >= 13 &&
        (!xdr_ownedText_(xdrs, &req->extsched) || !xdr_ownedText_(xdrs, &req->warningAction) ||
         !xdr_int(xdrs, &req->warningTimePeriod))) {
        return 0;
    }
    if (version >= 14 && !xdr_ownedText_(xdrs, &req->licenseProject)) {
        return 0;
    }
    if (version >= 17) {
        int options3 = req->options3;
        if (encode && version < 21) {
            options3 &= ~SUB3_RESIZE_NOTIFY_CMD;
        }
        if (encode && version < 23) {
            options3 &= ~SUB3_JOB_DESCRIPTION;
        }
        if (!xdr_int(xdrs, &options3)) {
            return 0;
        }
        // The options must be stored before the next step, which tests the request's own copy for
        // the application's bit.
        if (decode) {
            req->options3 = options3;
        }
        if (!textWhen(xdrs, &req->app, (req->options3 & SUB3_APP) != 0)) {
            return 0;
        }
    }
    // As in the whole form, these entries must be in the list before it is sent below.
    if (version >= 23 && encode) {
        if (!pushLongString_(list, LS_DESCRIPTION, req->jobDescription)) {
            return 0;
        }
        for (int i = 0; req->submitExt != nullptr && i < req->submitExt->numPairs; ++i) {
            if (!pushLongString_(list, static_cast<int>(req->submitExt->ids[i]),
                                 req->submitExt->values[i])) {
                return 0;
            }
        }
    }
    // This sends or reads the long texts of both halves. On decode the transfers from the first
    // half already exist, so long transfer names find their places.
    if (version >= 17) {
        if (!xdr_longStringList(xdrs, list) ||
            (decode && !placeRequestLongStrings(req, list, LS_PRE_EXEC, &req->preExecCmd,
                                                isSplitValuePairId))) {
            return 0;
        }
    }
    // The main list has already been sent by now, so a long post-execution command needs a second
    // list, coded a few steps further on.
    longStringList own{};
    int ok = 1;
    if (version >= 19) {
        bool post = (req->options3 & SUB3_POST_EXEC) != 0;
        if (post) {
            ok = longText(xdrs, &req->postExecCmd, SPLIT_EXEC_BOUND, &own, LS_POST_EXEC,
                          SPLIT_EXEC_BOUND);
        } else if (decode) {
            ok = xdrEmptyText_(&req->postExecCmd);
        }
        // A runtime estimation whose bit is not set becomes -1 on decode, the same value
        // olderDefaults gives to senders before version 19.
        ok = ok && intWhen(xdrs, &req->runtimeEstimation,
                           (req->options3 & SUB3_RUNTIME_ESTIMATION) != 0, -1);
    }
    if (ok && version >= 20) {
        ok = xdr_ownedText_(xdrs, &req->requeueEValues) &&
             xdr_requeue(xdrs, &req->requeueValues, hdr) && xdr_int(xdrs, &req->initChkpntPeriod) &&
             intWhen(xdrs, &req->migThreshold, (req->options3 & SUB3_MIG) != 0, -1);
    }
    if (ok && version >= 21) {
        // The command was read in its place earlier; a long one arrives in this list and replaces
        // that text.
        ok = xdr_longStringList(xdrs, &own);
        if (ok && decode) {
            const longStringField fields[] = {{LS_POST_EXEC, &req->postExecCmd}};
            takeLongStrings_(&own, fields, 1);
        }
    }
    // The steps above record failure in ok instead of returning, so that the second list is
    // released on every path.
    freeLongStringList_(&own);
    if (!ok) {
        return 0;
    }
    if (version >= 21 && !xdr_ownedText_(xdrs, &req->notifyCmd)) {
        return 0;
    }
    if (version >= 25 && !xdr_int(xdrs, &req->options4)) {
        return 0;
    }
    // The clusters and the second reserved text, which the whole form codes at this version, are
    // left out, so the two forms cannot be read by each other's decoder.
    if (version >= 26 &&
        (!opaqueBlock(xdrs, &req->opaqueLen2, &req->opaque2, 0) ||
         !xdr_ownedText_(xdrs, &req->cwd2) || !xdr_ownedText_(xdrs, &req->outDir) ||
         !xdr_ownedText_(xdrs, &req->vmTemplate) || !xdr_ownedText_(xdrs, &req->vmPreemptAction))) {
        return 0;
    }
    if (version >= 27 && !xdr_networkReq(xdrs, &req->network, hdr)) {
        return 0;
    }
    return version < 30 || dataFiles(xdrs, req, hdr);
}

// An older sender's defaults of the fields the two-part form codes.
int olderSplitDefaults(struct submitReq* req, int version) {
    // The fields this form leaves out keep what the record held.
    char** left[] = {&req->apsString, &req->reservedText2, &req->hostFile};
    // olderDefaults would replace these three texts with empty ones, so their pointers are taken
    // out of the request while it runs.
    char* kept[3];
    for (int i = 0; i < 3; ++i) {
        kept[i] = *left[i];
        *left[i] = nullptr;
    }
    int ok = olderDefaults(req, version);
    for (int i = 0; i < 3; ++i) {
        // The text freed here is one that olderDefaults may have put in. For version 17 it fills
        // all three; for version 30 none, and free() gets a null pointer.
        free(*left[i]);
        *left[i] = kept[i];
    }
    return ok;
}

}  // namespace

// Codes the first part. On success the list stays filled and must be passed unchanged to
// xdr_submitReqSecondHalf, which releases it; on failure it is released here and the second part
// must not be run.
int xdr_submitReqFirstHalf(XDR* xdrs, struct submitReq* req, struct VYRHeader* hdr,
                           longStringList* list) {
    if (xdrs->x_op == XDR_FREE) {
        releaseSplitFields(req);
        return 1;
    }
    // The fields this form leaves out survive the release, but the rest of the record must be
    // zeroed or hold an earlier result.
    if (xdrs->x_op == XDR_DECODE) {
        releaseSplitFields(req);
    }
    int ok = firstHalf(xdrs, req, hdr, list);
    if (!ok) {
        freeLongStringList_(list);
        if (xdrs->x_op == XDR_DECODE) {
            releaseSplitFields(req);
        }
    }
    return ok;
}

// Codes the second part and ends the use of the list, whether it succeeds or fails. A decode does
// not clear the record first, as it already holds the fields of the first part.
int xdr_submitReqSecondHalf(XDR* xdrs, struct submitReq* req, struct VYRHeader* hdr,
                            longStringList* list) {
    if (xdrs->x_op == XDR_FREE) {
        releaseSplitFields(req);
        return 1;
    }
    int ok = secondHalf(xdrs, req, hdr, list);
    freeLongStringList_(list);
    // The defaults are applied only once both parts are in, because they read fields such as
    // numProcessors and cwd from the first part.
    if (ok && xdrs->x_op == XDR_DECODE) {
        ok = olderSplitDefaults(req, xdrVersionOf_(hdr));
    }
    if (!ok && xdrs->x_op == XDR_DECODE) {
        // This drops the fields of the first part as well, so a failed decode leaves no
        // half-filled request.
        releaseSplitFields(req);
    }
    return ok;
}

// Runs both parts with one list. If the first fails it has already released the list, and the
// second is skipped. For XDR_FREE both run, and the second finds the fields already cleared.
int xdr_submitReqSplit(XDR* xdrs, struct submitReq* req, struct VYRHeader* hdr) {
    longStringList list{};
    return xdr_submitReqFirstHalf(xdrs, req, hdr, &list) &&
           xdr_submitReqSecondHalf(xdrs, req, hdr, &list);
}
