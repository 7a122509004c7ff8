/*
 * Codes the queue list reply: a head of three ints, then one framed entry per queue, whose layout
 * grows with the protocol version. xdr_queueInfoReply sizes the process-wide storage, points each
 * entry at its slice of the threshold pools and passes it on to QueueCoder::run, which walks the
 * fields in wire order for both directions. From version 24 a group of settings travels as a list
 * of key and value texts driven by kParamKeys. Decoded entries belong to the storage, not to the
 * reply, so the next decode or a free ends them.
 */
#include "batchlib/xdr/queueInfo.h"

#include <limits.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/strUtil.h"
#include "batchlib/base/threadLayer.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/hostRecords.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/comm/threadData.h"
#include "batchlib/xdr/infoReq.h"

namespace {

const char* const kEntryCoder = "xdr_queueInfoEnt";

// How a setting of the parameter list is held, and the decode default the
// list's group gives it (none: left as it was).
enum class Kind { Int, Real, Text, JobSizeList };
enum class Default { None, Value };

// The kind decides through which type fieldOf reaches the offset, so it must match the member's
// real type: int for Int, float for Real, char* for Text. The intDefault is read for Int rows
// alone; Real falls back to -1.0 and Text to null whatever number stands in the row.
struct ParamKey {
    const char* key;
    Kind kind;
    size_t offset;
    Default hasDefault;
    int intDefault;
};

// Row order matters in one place: KEY_NUM_JOB_SIZE_LIST stands before KEY_JOB_SIZE_LIST, because
// the reader takes entries in list order and needs the count before it can size the array.
// QUEUE_PARAM_KEYS must equal the number of rows, since a larger value would leave rows whose null
// key goes to strcmp.
#define QUEUE_FIELD(member) offsetof(batchQueueInfoEnt, member)

// In list order; every value travels as text.
const ParamKey kParamKeys[QUEUE_PARAM_KEYS] = {
    {"PREEMPT_DELAY", Kind::Int, QUEUE_FIELD(preemptDelay), Default::Value, -1},
    {"FWD_PEND_JOB_FACTOR", Kind::Real, QUEUE_FIELD(fwdPendJobFactor), Default::Value, -1},
    {"IMPT_TASKBKLG", Kind::Int, QUEUE_FIELD(imptTaskBklg), Default::Value, -1},
    {"KEY_QUEUEINFOENT_ACP", Kind::Int, QUEUE_FIELD(acp), Default::Value, -1},
    {"KEY_MAXWAITTIME", Kind::Int, QUEUE_FIELD(maxWaitTime), Default::Value, 0},
    {"KEY_SUCCESS_EXIT_VALUES", Kind::Text, QUEUE_FIELD(successExitValues), Default::Value, 0},
    {"MAX_PROTOCOL_INSTANCES", Kind::Int, QUEUE_FIELD(maxProtocolInstances), Default::Value, -1},
    {"NETWORK_REQ", Kind::Text, QUEUE_FIELD(networkReq), Default::Value, 0},
    {"CPU_FREQUENCY", Kind::Int, QUEUE_FIELD(cpuFrequency), Default::Value, 0},
    {"KEY_MAX_HOST_LIMIT", Kind::Int, QUEUE_FIELD(maxHostLimit), Default::None, 0},
    {"KEY_NUM_JOB_SIZE_LIST", Kind::Int, QUEUE_FIELD(numJobSizes), Default::Value, 0},
    {"KEY_JOB_SIZE_LIST", Kind::JobSizeList, QUEUE_FIELD(jobSizes), Default::Value, 0},
    {"HOST_PRE_PROC", Kind::Text, QUEUE_FIELD(hostPreProc), Default::Value, 0},
    {"HOST_POST_PROC", Kind::Text, QUEUE_FIELD(hostPostProc), Default::Value, 0},
    {"LOCAL_MAX_PREEXEC_RETRY_ACTION", Kind::Int, QUEUE_FIELD(localMaxPreexecRetryAction),
     Default::Value, -1},
    {"CHUNK_MAX_WAIT_TIME", Kind::Int, QUEUE_FIELD(chunkMaxWaitTime), Default::Value, 0},
    {"PEND_TIME_LIMIT", Kind::Int, QUEUE_FIELD(pendTimeLimit), Default::Value, 0},
    {"ELIGIBLE_PEND_TIME_LIMIT", Kind::Int, QUEUE_FIELD(eligiblePendTimeLimit), Default::Value, 0},
    {"FWD_JOB_FACTOR", Kind::Real, QUEUE_FIELD(fwdJobFactor), Default::None, 0},
    {"CSM_REQ", Kind::Text, QUEUE_FIELD(csmReq), Default::None, 0},
    {"FWD_USERS", Kind::Text, QUEUE_FIELD(fwdUsers), Default::None, 0},
    {"ESTIMATED_RUNTIME", Kind::Int, QUEUE_FIELD(estimatedRuntime), Default::None, 0},
};

template <typename T>
T& fieldOf(batchQueueInfoEnt* queue, size_t offset) {
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(queue) + offset);
}
template <typename T>
const T& fieldOf(const batchQueueInfoEnt* queue, size_t offset) {
    return *reinterpret_cast<const T*>(reinterpret_cast<const char*>(queue) + offset);
}

// The old text is freed before the new one is made, so text must not point into it. With a null
// text this is a free that also nulls the field, which makes a second release of the same field
// harmless; the release functions below rely on that.
void setText(char** field, const char* text) {
    free(*field);
    *field = text != nullptr ? putstr_(text) : nullptr;
}

// The group defaults of the parameter list. A version-20 sender's two
// settings of its own stay as it sent them.
void applyParamDefaults(batchQueueInfoEnt* queue, int version) {
    for (const ParamKey& key : kParamKeys) {
        if (key.hasDefault == Default::None ||
            (version == 20 &&
             (key.offset == QUEUE_FIELD(acp) || key.offset == QUEUE_FIELD(maxWaitTime)))) {
            continue;
        }
        switch (key.kind) {
            case Kind::Int:
                fieldOf<int>(queue, key.offset) = key.intDefault;
                break;
            case Kind::Real:
                fieldOf<float>(queue, key.offset) = -1.0F;
                break;
            case Kind::Text:
                setText(&fieldOf<char*>(queue, key.offset), nullptr);
                break;
            case Kind::JobSizeList:
                free(queue->jobSizes);
                queue->jobSizes = nullptr;
                break;
        }
    }
    // These three have no row in the table, so no received list can set them.
    queue->defaultOnly1 = -1;
    queue->defaultOnly2 = -1;
    setText(&queue->defaultOnlyText, nullptr);
}

// The job sizes' text: each size and "#". Empty without sizes.
std::string jobSizesText(const batchQueueInfoEnt* queue) {
    std::string text;
    for (int i = 0; queue->jobSizes != nullptr && i < queue->numJobSizes; ++i) {
        // Sizes 4 and 16 give "4#16#". The closing mark matters, because readJobSizes ignores a
        // piece that lacks one.
        text += std::to_string(queue->jobSizes[i]);
        text += '#';
    }
    return text;
}

// Reads the sizes of a "#"-ended list into slots from 0; a piece without
// its "#" gives nothing. The count comes from the list's count entry; one
// that the text could not fill even with one-digit sizes is refused, so a
// peer's number never sizes an allocation its message does not back.
bool readJobSizes(batchQueueInfoEnt* queue, const char* value) {
    if (queue->numJobSizes <= 0) {
        return true;
    }
    size_t length = value != nullptr ? strlen(value) : 0;
    // The text "4#16#" has 5 characters, so a count of up to 6 passes and 7 is refused. With a
    // count of 3 the slots become 4, 16 and 0: the third search finds no mark and the zero from
    // calloc stays.
    if (static_cast<size_t>(queue->numJobSizes) > length + 1) {
        return false;
    }
    free(queue->jobSizes);
    queue->jobSizes = static_cast<int*>(calloc(queue->numJobSizes, sizeof(int)));
    if (queue->jobSizes == nullptr) {
        vyqerrno = 55;
        return false;
    }
    std::string text(value != nullptr ? value : "");
    size_t at = 0;
    for (int slot = 0; slot < queue->numJobSizes; ++slot) {
        size_t hash = text.find('#', at);
        if (hash == std::string::npos) {
            continue;
        }
        queue->jobSizes[slot] =
            static_cast<int>(strtol(text.substr(at, hash - at).c_str(), nullptr, 10));
        at = hash + 1;
    }
    return true;
}

// One entry of a received list: the setting of its name, if any.
bool applyParam(batchQueueInfoEnt* queue, const paramEntry& entry, int* sizeSlots) {
    // An entry without a key, or with a name the table lacks, is accepted and ignored, so a sender
    // that knows more settings can still be read. When a name comes twice the later value stays,
    // since the list is applied in order.
    if (entry.key == nullptr) {
        return true;
    }
    for (const ParamKey& key : kParamKeys) {
        if (strcmp(entry.key, key.key) != 0) {
            continue;
        }
        // A missing value is read as empty text, which strtol and strtof turn into 0; the group
        // default does not survive it.
        const char* value = entry.value != nullptr ? entry.value : "";
        switch (key.kind) {
            case Kind::Int:
                fieldOf<int>(queue, key.offset) = static_cast<int>(strtol(value, nullptr, 10));
                return true;
            case Kind::Real:
                fieldOf<float>(queue, key.offset) = strtof(value, nullptr);
                return true;
            case Kind::Text:
                setText(&fieldOf<char*>(queue, key.offset), value);
                return true;
            case Kind::JobSizeList:
                if (!readJobSizes(queue, value)) {
                    return false;
                }
                *sizeSlots = queue->jobSizes != nullptr ? queue->numJobSizes : 0;
                return true;
        }
    }
    return true;
}

// The list's settings into the entry: group defaults first, then each entry
// in list order. The size count ends as the slots the sizes array has, so
// an encode never reads past it.
bool applyParamList(batchQueueInfoEnt* queue, const paramList& list, int version) {
    applyParamDefaults(queue, version);
    int sizeSlots = 0;
    for (int i = 0; list.params != nullptr && i < list.numParams; ++i) {
        if (!applyParam(queue, list.params[i], &sizeSlots)) {
            return false;
        }
    }
    // The count entry can disagree with the array when it comes after the sizes or comes again
    // with another number. With a count of 2, two sizes and then a count of 9, numJobSizes goes
    // back to 2. A count without a sizes entry ends as 0.
    if (queue->numJobSizes != sizeSlots) {
        queue->numJobSizes = sizeSlots;
        if (sizeSlots == 0) {
            free(queue->jobSizes);
            queue->jobSizes = nullptr;
        }
    }
    return true;
}

unsigned int rounded(const char* text) {
    return xdrTextPart_(text);
}

// A step coded from a version on: a decoder meeting an older sender stores
// the default instead, an encoder for an older peer leaves it out.
class QueueCoder {
  public:
    // Direction and version are fixed once for the whole entry. What decoding allocates for the
    // entry hangs on the entry and stays there when a step fails, for releaseQueueEntry_ to free.
    QueueCoder(XDR* xdrs, batchQueueInfoEnt* queue, VYRHeader* hdr)
        : x(xdrs), q(queue), h(hdr), dec(xdrs->x_op == XDR_DECODE), v(xdrVersionOf_(hdr)) {}

    bool ints(int* values, int count) {
        for (int i = 0; i < count; ++i) {
            if (!xdr_int(x, &values[i])) {
                return false;
            }
        }
        return true;
    }
    bool integer(int n) { return xdr_int(x, &q->ints[n]) != 0; }
    // Both ends are included: intRange(3, 10) codes eight ints.
    bool intRange(int first, int last) { return ints(&q->ints[first], last - first + 1); }
    bool real(float* value) { return xdr_float(x, value) != 0; }
    bool text(char** field) { return xdr_ownedText_(x, field) != 0; }
    bool textN(int n) { return text(&q->texts[n]); }
    bool name(char* slot) { return xdr_textSlot_(x, slot, QUEUE_NAME_SLOT, QUEUE_NAME_MAX) != 0; }
    bool emptyText(char** field) { return xdrEmptyText_(field) != 0; }
    // Stores one space, which is not the same as emptyText. The null test catches a failed copy,
    // since setText itself reports nothing.
    bool blankText(char** field) {
        setText(field, " ");
        return *field != nullptr;
    }

    template <typename Code, typename Fallback>
    bool since(int version, Code code, Fallback fallback) {
        // An encoder below the version returns true with nothing written. On decode the fallback
        // matters because entries are reused from reply to reply and their plain numbers outlive
        // the release in between; it keeps a field from showing the former reply's value.
        if (v >= version) {
            return code();
        }
        return !dec || fallback();
    }

    bool run(int* nIdx);

  private:
    bool thresholds(int* nIdx);
    bool shareAccounts();
    bool limitExtension();
    bool triples();
    bool taskBacklog();
    bool parameterList();

    XDR* x;
    batchQueueInfoEnt* q;
    VYRHeader* h;
    bool dec;
    int v;
};

bool QueueCoder::thresholds(int* nIdx) {
    // The index count comes from the reply's head, not from the entry, and a null nIdx counts as
    // 0. The two arrays are not allocated here: the caller must have pointed them at room for nIdx
    // floats each. On the wire their values alternate, 8 bytes an index.
    q->nIdx = nIdx != nullptr ? *nIdx : 0;
    if (q->nIdx < 0 || (q->nIdx > 0 && (q->thresholds1 == nullptr || q->thresholds2 == nullptr))) {
        return false;
    }
    for (int i = 0; i < q->nIdx; ++i) {
        if (!real(&q->thresholds1[i]) || !real(&q->thresholds2[i])) {
            return false;
        }
    }
    return true;
}

int shareElement(XDR* xdrs, void* ent, VYRHeader* hdr) {
    return xdr_shareAcctInfoEnt(xdrs, static_cast<shareAcctInfoEnt*>(ent), hdr);
}

bool QueueCoder::shareAccounts() {
    if (!xdr_int(x, &q->numShareAccts) || q->numShareAccts < 0) {
        return false;
    }
    // The 36 is the least number of bytes counted for one account, so that the announced count can
    // be held against what the message still has.
    if (q->numShareAccts > 0 && !xdrReadyArrayOf_(x, &q->shareAccts, q->numShareAccts, 36)) {
        return false;
    }
    for (int i = 0; i < q->numShareAccts; ++i) {
        if (!xdr_arrayElement(x, &q->shareAccts[i], h, shareElement, nullptr)) {
            return false;
        }
    }
    return true;
}

bool QueueCoder::limitExtension() {
    // The base layout carries slots 0 to 10; this step adds slot 11 behind a slot count. The
    // encoder writes the pair of slot 11 and no more, so raising QUEUE_LIMITS alone would announce
    // words that are not sent.
    int slots = QUEUE_LIMITS;
    if (!xdr_int(x, &slots)) {
        return false;
    }
    if (!dec) {
        return xdr_int(x, &q->limits1[11]) && xdr_int(x, &q->limits2[11]);
    }
    // A newer sender's slots past ours: one int each, dropped.
    if (slots < 0 || (slots > 11 && !xdrCountFits_(x, slots - 11, 4))) {
        return false;
    }
    // A sender with 13 slots gives the pair for slot 11 and then one word that is read and
    // dropped, which keeps the stream in step. With 11 slots or fewer the loop does not run and
    // slot 11 keeps its value.
    for (int slot = 11; slot < slots; ++slot) {
        if (slot == 11) {
            if (!xdr_int(x, &q->limits1[11]) || !xdr_int(x, &q->limits2[11])) {
                return false;
            }
            continue;
        }
        int dropped = 0;
        if (!xdr_int(x, &dropped)) {
            return false;
        }
    }
    return true;
}

bool QueueCoder::triples() {
    // The count and text 32 come first, then all the triples, then all pairs of companion1, then
    // all of companion2. One count serves the three arrays, so they must have equal length.
    if (!xdr_int(x, &q->numTriples) || q->numTriples < 0 || !textN(32)) {
        return false;
    }
    int n = q->numTriples;
    // An empty text is one length word, so a triple takes at least 4 + 4 + 4 + 4 bytes and its two
    // pairs 4 * 4 more, together 32. The companions pass 0 because the first check has already
    // covered their bytes.
    if (n > 0) {
        // A triple and its two pairs take 32 bytes at the least.
        if (!xdrReadyArrayOf_(x, &q->triples, n, 32) ||
            !xdrReadyArrayOf_(x, &q->companion1, n, 0) ||
            !xdrReadyArrayOf_(x, &q->companion2, n, 0)) {
            return false;
        }
    }
    for (int i = 0; i < n; ++i) {
        queueTriple& t = q->triples[i];
        if (!text(&t.text) || !real(&t.real1) || !real(&t.real2) || !xdr_int(x, &t.integer)) {
            return false;
        }
    }
    for (textPair* companion : {q->companion1, q->companion2}) {
        for (int i = 0; i < n; ++i) {
            if (!text(&companion[i].first) || !text(&companion[i].second)) {
                return false;
            }
        }
    }
    return true;
}

bool QueueCoder::taskBacklog() {
    // One setting travels here as a list of pairs with a single entry. The pairs are scratch in
    // both directions: encode fills one, decode has as many made as the sender announces, and the
    // end of the function frees them whether the coding worked or not.
    keyVal* pairs = nullptr;
    int count = 0;
    if (!dec) {
        pairs = static_cast<keyVal*>(calloc(1, sizeof(keyVal)));
        std::string value = std::to_string(q->imptTaskBklg);
        if (pairs == nullptr) {
            return false;
        }
        count = 1;
        pairs[0].key = strdup("IMPT_TASKBKLG");
        pairs[0].value = strdup(value.c_str());
    }
    bool ok = xdr_int(x, &count) != 0;
    if (ok && dec) {
        ok = count >= 0 && (count == 0 || xdrReadyArrayOf_(x, &pairs, count, 12));
        // After a refused count no pair may be indexed, so the loops below are given 0.
        count = ok ? count : 0;
    }
    for (int i = 0; ok && i < count; ++i) {
        ok = xdr_arrayElement(
                 x, &pairs[i], h,
                 [](XDR* xdrs, void* pair, VYRHeader* hdr) {
                     return xdr_keyVal(xdrs, static_cast<keyVal*>(pair), hdr);
                 },
                 nullptr) != 0;
        // Pairs with other names are read past, and a later pair of this name replaces an earlier
        // one.
        if (ok && dec && pairs[i].key != nullptr && strcmp(pairs[i].key, "IMPT_TASKBKLG") == 0) {
            q->imptTaskBklg = static_cast<int>(
                strtol(pairs[i].value != nullptr ? pairs[i].value : "", nullptr, 10));
        }
    }
    for (int i = 0; pairs != nullptr && i < count; ++i) {
        free(pairs[i].key);
        free(pairs[i].value);
    }
    free(pairs);
    return ok;
}

bool QueueCoder::parameterList() {
    // The list starts zeroed so that freeParamList can run after any failure, also when the
    // conversion or the read stopped with some entries filled.
    paramList list{};
    if (!dec) {
        if (!convertPost80_queueParamsToPKVPs(q, &list)) {
            vy_syslog(LOG_ERR, "%s: %s() failed.", "xdr_postVYR80_queueInfoEnt",
                      "convertPost80_queueParamsToPKVPs");
            freeParamList(&list);
            return false;
        }
        bool ok = xdr_paramList(x, &list, h) != 0;
        freeParamList(&list);
        return ok;
    }
    if (!xdr_paramList(x, &list, h)) {
        freeParamList(&list);
        return false;
    }
    bool ok = applyParamList(q, list, v);
    freeParamList(&list);
    return ok;
}

bool QueueCoder::run(int* nIdx) {
    // Entries are reused and releaseQueueEntry_ does not touch the name buffers, so without this
    // an entry whose decode stops early would still show an earlier queue's name.
    if (dec) {
        q->queue[0] = '\0';
        q->secondName[0] = '\0';
        for (int n : {19, 20, 21, 27}) {
            setText(&q->texts[n], nullptr);
        }
        q->ints[27] = -1;
    }
    // This is the wire order of the oldest layout. It does not follow the array numbers: int 12
    // goes before int 11, and below texts 16 and 17 go before 14 and 15. Sorting them would shift
    // fields against the other side. Each && stops at the first failure, so nothing is coded after
    // a step that went wrong.
    bool ok = name(q->queue) && textN(1) && textN(2) && textN(3) && textN(4) &&
              name(q->secondName) && ints(q->limits1, 11) && thresholds(nIdx) && integer(1) &&
              xdr_short(x, &q->nice) && integer(2) && real(&q->reals[1]) &&
              xdr_int(x, &q->attrib) && intRange(3, 10) && integer(12) && integer(11) && textN(5) &&
              textN(6) && textN(7) && textN(8) && integer(13) && textN(9) && textN(10) &&
              textN(11) && textN(12) && integer(14) && textN(13) && integer(15) && integer(16) &&
              xdr_int(x, &q->repeated);
    for (int n : {16, 17, 14, 15, 18, 19, 20, 21, 22}) {
        ok = ok && textN(n);
    }
    ok = ok && ints(q->block25, 25);
    // The branch for older senders nulls the pointer without freeing it, so the entry must have
    // been released before it is decoded again. xdr_queueInfoReply does that for the whole storage
    // before it reads.
    ok = ok && since(
                   5, [&] { return shareAccounts(); },
                   [&] {
                       q->numShareAccts = 0;
                       q->shareAccts = nullptr;
                       return true;
                   });
    ok = ok && since(
                   6, [&] { return text(&q->chkpntDir) && xdr_int(x, &q->chkpntPeriod); },
                   [] { return true; });
    // The limits2 values start to travel at version 7, while limits1 is part of the base layout.
    // There is no fallback, so a sender of 6 or below leaves them as they stood.
    ok = ok && (v <= 6 || ints(q->limits2, 11));
    // From version 8 on, repeated travels a second time, and on decode this copy replaces the one
    // read at the end of the base block. Both must stay, or the fields after them move.
    ok =
        ok &&
        since(
            8,
            [&] { return xdr_int(x, &q->chunkJobSize) && integer(17) && xdr_int(x, &q->repeated); },
            [&] {
                // The first copy an older sender sent stays: a default of 0
                // would lose it.
                q->chunkJobSize = q->ints[17] = 0;
                return true;
            });
    ok = ok && since(
                   9, [&] { return intRange(18, 19); },
                   [&] {
                       q->ints[18] = q->ints[19] = 1;
                       return true;
                   });
    ok = ok && since(
                   9, [&] { return integer(20); },
                   [&] {
                       q->ints[20] = 0;
                       return true;
                   });
    ok = ok && since(
                   11, [&] { return textN(23); }, [&] { return emptyText(&q->texts[23]); });
    // Texts 24 and 25 come with the version-13 layout: a version-12 sender
    // has neither.
    ok = ok && since(
                   13, [&] { return textN(24) && textN(25); },
                   [&] { return blankText(&q->texts[24]) && blankText(&q->texts[25]); });
    ok = ok && since(
                   13, [&] { return integer(21) && textN(26); },
                   [&] {
                       q->ints[21] = 0;
                       return emptyText(&q->texts[26]);
                   });
    ok = ok && (v <= 12 ||
                (limitExtension() && intRange(22, 23) && real(&q->reals[2]) && intRange(24, 26)));
    ok = ok && since(
                   13, [&] { return textN(27) && integer(27); },
                   [&] {
                       q->ints[27] = -1;
                       return emptyText(&q->texts[27]);
                   });
    // The ok test comes first so that the log line reports this text's own failure and not one
    // from an earlier step.
    if (ok && v > 12 && !textN(28)) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", kEntryCoder, " xdr_var_string");
        return false;
    }
    if (ok && v <= 12 && dec) {
        setText(&q->texts[28], nullptr);
    }
    ok = ok && since(
                   14, [&] { return textN(29); }, [&] { return emptyText(&q->texts[29]); });
    ok = ok && since(
                   15, [&] { return textN(30) && intRange(28, 34); },
                   [&] {
                       q->ints[28] = q->ints[29] = 0;
                       for (int n = 30; n <= 34; ++n) {
                           q->ints[n] = -1;
                       }
                       return emptyText(&q->texts[30]);
                   });
    ok = ok && since(
                   15, [&] { return intRange(35, 39) && textN(31) && integer(40); },
                   [&] {
                       for (int n = 35; n <= 39; ++n) {
                           q->ints[n] = -1;
                       }
                       q->ints[40] = 0;
                       return emptyText(&q->texts[31]);
                   });
    ok = ok && since(
                   15, [&] { return integer(41); },
                   [&] {
                       q->ints[41] = 0;
                       return true;
                   });
    // As with the share accounts, the fallback nulls the triples without freeing them and counts
    // on an entry released beforehand.
    ok = ok && since(
                   18, [&] { return triples(); },
                   [&] {
                       q->numTriples = 0;
                       setText(&q->texts[32], nullptr);
                       q->triples = nullptr;
                       return true;
                   });
    // Defaults differ from step to step, INT_MAX here and 0, 1 or -1 elsewhere, so a new step
    // cannot simply copy its neighbour's.
    ok = ok && since(
                   20,
                   [&] {
                       return xdr_int(x, &q->maxJobPreempt) && xdr_int(x, &q->maxPreexecRetry) &&
                              xdr_int(x, &q->maxJobRequeue);
                   },
                   [&] {
                       q->maxJobPreempt = q->maxPreexecRetry = q->maxJobRequeue = INT_MAX;
                       return true;
                   });
    ok = ok && since(
                   20, [&] { return integer(42); },
                   [&] {
                       q->ints[42] = -1;
                       return true;
                   });
    // At version 20 exactly, acp and maxWaitTime are plain words of the entry, which is why
    // applyParamDefaults passes over them for that version. From 24 they are keys of the parameter
    // list; a sender of 21 or 22 has neither, and applyParamDefaults supplies them.
    if (ok && v == 20) {
        ok = xdr_int(x, &q->acp) && xdr_int(x, &q->maxWaitTime);
    } else if (ok && v < 20 && dec) {
        q->acp = -1;
        q->maxWaitTime = 0;
    }
    ok = ok && since(
                   21, [&] { return xdr_int(x, &q->localMaxPreexecRetry) != 0; },
                   [&] {
                       q->localMaxPreexecRetry = INT_MAX;
                       return true;
                   });
    // The second branch needs no version test of its own: when it is reached with ok still true, v
    // is 21 or less.
    if (ok && v > 21) {
        ok = integer(43) && xdr_stringOrEmpty(x, &q->texts[33]);
    } else if (ok && dec) {
        q->ints[43] = -1;
        setText(&q->texts[33], nullptr);
    }
    ok = ok && since(
                   23, [&] { return xdr_stringOrEmpty(x, &q->texts[34]) != 0; },
                   [&] {
                       setText(&q->texts[34], nullptr);
                       return true;
                   });
    if (!ok) {
        return false;
    }
    // Within version 23 this header word decides whether the backlog pairs follow: with 2 they do,
    // with 0 or 1 this header announces none. A missing header counts as 0.
    int16_t minor = h != nullptr ? static_cast<int16_t>(h->reserved0) : 0;
    bool backlogByHeader = v == 23 && minor > 1;
    // A sender that stored such a header for its thread sends the list too.
    const VYRHeader* stored = xdrThreadHeader_();
    bool backlogByThread =
        stored != nullptr && stored->version == 23 && static_cast<int16_t>(stored->reserved0) > 1;
    if ((backlogByHeader || backlogByThread) && !taskBacklog()) {
        return false;
    }
    // Int 45 goes before int 44 on the wire, so this pair cannot be turned into an intRange call.
    ok = since(
        24,
        [&] {
            return real(&q->runTimeFactor) && real(&q->cpuTimeFactor) && real(&q->runJobFactor) &&
                   real(&q->histHours) && real(&q->committedRunTimeFactor) && real(&q->reals[4]) &&
                   integer(45) && integer(44);
        },
        [&] {
            q->runTimeFactor = q->cpuTimeFactor = q->runJobFactor = q->histHours =
                q->committedRunTimeFactor = q->reals[4] = -1.0F;
            q->ints[45] = q->ints[44] = -1;
            return true;
        });
    ok =
        ok &&
        since(
            24, [&] { return xdr_int(x, &q->maxSlotsInPool) && xdr_int(x, &q->usePriorityInPool); },
            [&] {
                q->maxSlotsInPool = INT_MAX;
                q->usePriorityInPool = -1;
                return true;
            });
    ok = ok && since(
                   24,
                   [&] {
                       return xdr_int(x, &q->noPreemptInterval) &&
                              xdr_int(x, &q->maxTotalTimePreempt);
                   },
                   [&] {
                       q->noPreemptInterval = q->maxTotalTimePreempt = -1;
                       return true;
                   });
    ok = ok && since(
                   24, [&] { return integer(48); },
                   [&] {
                       q->ints[48] = 0;
                       return true;
                   });
    if (!ok) {
        return false;
    }
    // A sender below 24 has no list, so decode stores the group defaults directly. They are left
    // out when this header announced the backlog pairs, because they would set imptTaskBklg back
    // to -1 right after taskBacklog read it.
    if (v > 23) {
        if (!parameterList()) {
            return false;
        }
    } else if (dec && !backlogByHeader) {
        applyParamDefaults(q, v);
    }
    // From version 27 text 35 travels when its bit is set in attrib, which the base block has
    // coded long before, so both sides decide alike. An encoder that wants the text sent must set
    // the bit as well as the text. Below 27 decode stores a single space.
    if (v > 26 && (q->attrib & QUEUE_ATTRIB_TEXT35) != 0) {
        ok = textN(35);
    } else if (v <= 26 && dec) {
        ok = blankText(&q->texts[35]);
    }
    ok = ok && since(
                   30, [&] { return intRange(49, 52); },
                   [&] {
                       for (int n = 49; n <= 52; ++n) {
                           q->ints[n] = -1;
                       }
                       return true;
                   });
    ok = ok && since(
                   34, [&] { return intRange(53, 55); },
                   [&] {
                       q->ints[53] = q->ints[54] = -1;
                       q->ints[55] = 0;
                       return true;
                   });
    // This block closes the entry, so a field added for a later version belongs after it; placed
    // earlier it would shift what follows for that version.
    if (ok && v > 33 && !xdr_queueKVP(x, &q->kvp, h)) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", kEntryCoder, "xdr_queueKVP");
        return false;
    }
    return ok;
}

void releaseTextPairs(textPair** pairs, int count, void (*release)(struct textPair*)) {
    for (int i = 0; *pairs != nullptr && i < count; ++i) {
        release(&(*pairs)[i]);
    }
    free(*pairs);
    *pairs = nullptr;
}

void releaseShareAccounts(batchQueueInfoEnt* queue) {
    for (int i = 0; queue->shareAccts != nullptr && i < queue->numShareAccts; ++i) {
        freeQueueTextEntry(&queue->shareAccts[i]);
    }
    free(queue->shareAccts);
    queue->shareAccts = nullptr;
    queue->numShareAccts = 0;
}

}  // namespace

// Frees the text inside the entry and not the entry, which lies in an array that the queue owns
// and releaseShareAccounts frees afterwards.
void freeQueueTextEntry(struct shareAcctInfoEnt* entry) {
    if (entry != nullptr) {
        setText(&entry->shareAcctPath, nullptr);
    }
}

void freeQueueTextEntry2(struct queueTriple* entry) {
    if (entry != nullptr) {
        setText(&entry->text, nullptr);
    }
}

void freeTextPair(struct textPair* pair) {
    if (pair != nullptr) {
        setText(&pair->first, nullptr);
        setText(&pair->second, nullptr);
    }
}

void freeTextPair2(struct textPair* pair) {
    freeTextPair(pair);
}

int xdr_queueInfoEnt(XDR* xdrs, struct batchQueueInfoEnt* queue, struct VYRHeader* hdr, int* nIdx) {
    // Free covers the share accounts and three texts here. The whole entry is released by
    // releaseQueueEntry_, which may run after this because the fields freed here are null by then.
    if (xdrs->x_op == XDR_FREE) {
        releaseShareAccounts(queue);
        setText(&queue->chkpntDir, nullptr);
        setText(&queue->texts[33], nullptr);
        setText(&queue->texts[34], nullptr);
        return 1;
    }
    // The caller provides both name buffers, QUEUE_NAME_SLOT bytes each as growEntries makes them.
    // Decoding writes into them and does not allocate them.
    if (queue->queue == nullptr || queue->secondName == nullptr) {
        return 0;
    }
    QueueCoder coder(xdrs, queue, hdr);
    return coder.run(nIdx) ? 1 : 0;
}

// Brings an entry back to a state it can be decoded into again. The name buffers and the threshold
// pointers stay, as they belong to the reply storage, and plain settings keep their values. A
// second call finds null pointers and zero counts and frees nothing.
void releaseQueueEntry_(struct batchQueueInfoEnt* queue) {
    for (char*& text : queue->texts) {
        setText(&text, nullptr);
    }
    setText(&queue->chkpntDir, nullptr);
    releaseShareAccounts(queue);
    for (int i = 0; queue->triples != nullptr && i < queue->numTriples; ++i) {
        freeQueueTextEntry2(&queue->triples[i]);
    }
    free(queue->triples);
    queue->triples = nullptr;
    // Both companion lists are walked by numTriples, so the count may be cleared only after the
    // two of them are gone.
    releaseTextPairs(&queue->companion1, queue->numTriples, freeTextPair);
    releaseTextPairs(&queue->companion2, queue->numTriples, freeTextPair2);
    queue->numTriples = 0;
    free(queue->jobSizes);
    queue->jobSizes = nullptr;
    queue->numJobSizes = 0;
    for (char** text :
         {&queue->successExitValues, &queue->networkReq, &queue->hostPreProc, &queue->hostPostProc,
          &queue->csmReq, &queue->fwdUsers, &queue->defaultOnlyText}) {
        setText(text, nullptr);
    }
    freeComplex_(&queue->kvp, _structinfo_queueKVP);
    queue->kvp.kvs = nullptr;
    queue->kvp.numkvs = 0;
}

int xdr_queueKVP(XDR* xdrs, struct queueKVP* kvp, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        freeComplex_(kvp, _structinfo_queueKVP);
        kvp->kvs = nullptr;
        kvp->numkvs = 0;
        return 1;
    }
    return xdr_complex(xdrs, kvp, _structinfo_queueKVP);
}

unsigned int xdrsize_queueKVP(const struct queueKVP* kvp) {
    // The size function takes a non-const pointer, hence the cast. A failed size is negative and
    // counts as 0, since as an unsigned number it would become huge.
    int size = xdrsize_complex(const_cast<queueKVP*>(kvp), _structinfo_queueKVP);
    return size > 0 ? static_cast<unsigned int>(size) : 0;
}

int translatePost80_queueParamsToPKVPs(const struct batchQueueInfoEnt* queue,
                                       struct paramList* list, unsigned int* size) {
    // One loop serves two uses: with a list it fills the list, without one it measures. The size
    // therefore comes from the same texts an encoder would send. On failure the list is left
    // partly filled and the caller has to free it, as parameterList does.
    if (queue == nullptr) {
        vyqerrno = 35;
        return 0;
    }
    time_t now = time(nullptr);
    char stamp[64] = "";
    if (ctime_r(&now, stamp) == nullptr) {
        stamp[0] = '\0';
    }
    // The entry count is set once both allocations stand, and entries not yet filled hold nulls
    // from calloc, so a list given up halfway can still be walked and freed.
    if (list != nullptr) {
        memset(list, 0, sizeof *list);
        list->timeStamp = strdup(stamp);
        list->params = static_cast<paramEntry*>(calloc(QUEUE_PARAM_KEYS, sizeof(paramEntry)));
        if (list->timeStamp == nullptr || list->params == nullptr) {
            vyqerrno = 55;
            return 0;
        }
        list->numParams = QUEUE_PARAM_KEYS;
    }
    unsigned int total = 12 + rounded(stamp);
    for (int i = 0; i < QUEUE_PARAM_KEYS; ++i) {
        const ParamKey& key = kParamKeys[i];
        std::string value;
        char number[64];
        switch (key.kind) {
            case Kind::Int:
                snprintf(number, sizeof number, "%d", fieldOf<int>(queue, key.offset));
                value = number;
                break;
            case Kind::Real:
                // The largest float prints as 39 digits, a point and 6 decimals; with a sign and
                // the end mark that is 48 characters, within the 64 of the buffer. Digits past the
                // sixth decimal are lost: 0.00000012 arrives as 0.
                snprintf(number, sizeof number, "%f",
                         static_cast<double>(fieldOf<float>(queue, key.offset)));
                value = number;
                break;
            case Kind::Text: {
                const char* text = fieldOf<char*>(queue, key.offset);
                value = text != nullptr ? text : "";
                break;
            }
            case Kind::JobSizeList:
                value = jobSizesText(queue);
                break;
        }
        // Each row is charged a fixed 24 + 8 = 32 bytes besides its two texts, so the 22 rows of
        // the table make 704 before any text is counted.
        total += 24 + rounded(key.key) + 8 + rounded(value.c_str());
        if (list != nullptr) {
            list->params[i].key = strdup(key.key);
            list->params[i].value = strdup(value.c_str());
            if (list->params[i].key == nullptr || list->params[i].value == nullptr) {
                vyqerrno = 55;
                return 0;
            }
        }
    }
    if (size != nullptr) {
        *size = total;
    }
    return 1;
}

int convertPost80_queueParamsToPKVPs(const struct batchQueueInfoEnt* queue,
                                     struct paramList* list) {
    return translatePost80_queueParamsToPKVPs(queue, list, nullptr);
}

namespace {

// The reply's process-wide storage: entries with their name buffers, and
// the two pools of thresholds.
struct QueueReplyStorage {
    batchQueueInfoEnt* entries = nullptr;
    // Counts the entries whose two name buffers both exist. The release loops run up to it and not
    // to the number of queues in the last reply.
    int capacity = 0;
    float* pool1 = nullptr;
    float* pool2 = nullptr;
    size_t poolCapacity = 0;

    // Walking the whole capacity also reaches entries that a larger earlier reply filled, or that
    // a decode left behind when it failed midway.
    void releaseDecoded() {
        for (int i = 0; i < capacity; ++i) {
            releaseQueueEntry_(&entries[i]);
        }
    }
    // Frees the name buffers and the array alone. Decoded texts and lists must be gone already
    // through releaseDecoded, or their memory would be lost with the entries.
    void releaseEntries() {
        for (int i = 0; i < capacity; ++i) {
            free(entries[i].queue);
            free(entries[i].secondName);
        }
        free(entries);
        entries = nullptr;
        capacity = 0;
    }
    void releasePools() {
        free(pool1);
        free(pool2);
        pool1 = pool2 = nullptr;
        poolCapacity = 0;
    }
    bool growEntries(int count) {
        // The old entries are dropped and not moved, as their contents were released before the
        // call. The queues pointer of the reply decoded last becomes invalid with this.
        releaseEntries();
        entries = static_cast<batchQueueInfoEnt*>(calloc(count, sizeof(batchQueueInfoEnt)));
        if (entries == nullptr) {
            return false;
        }
        for (int i = 0; i < count; ++i) {
            entries[i].queue = static_cast<char*>(calloc(QUEUE_NAME_SLOT, 1));
            entries[i].secondName = static_cast<char*>(calloc(QUEUE_NAME_SLOT, 1));
            // The capacity rises entry by entry. If the third entry gets only one of its buffers,
            // that buffer is freed here and the capacity stays at 2, so a later release frees
            // exactly the finished entries.
            if (entries[i].queue == nullptr || entries[i].secondName == nullptr) {
                free(entries[i].queue);
                free(entries[i].secondName);
                entries[i].queue = entries[i].secondName = nullptr;
                return false;
            }
            ++capacity;
        }
        return true;
    }
    bool growPools(size_t reals) {
        releasePools();
        pool1 = static_cast<float*>(calloc(reals, sizeof(float)));
        pool2 = static_cast<float*>(calloc(reals, sizeof(float)));
        // Both pools are kept or neither, because poolCapacity describes the two of them with one
        // number.
        if (pool1 == nullptr || pool2 == nullptr) {
            releasePools();
            return false;
        }
        poolCapacity = reals;
        return true;
    }
};

QueueReplyStorage storage;

// What an encoded entry takes at the least: its frame, the fixed words and
// empty texts of the oldest layout.
constexpr size_t kMinQueueBytes = 64;

int queueElement(XDR* xdrs, void* queue, VYRHeader* hdr, void* nIdx) {
    return xdr_queueInfoEnt(xdrs, static_cast<batchQueueInfoEnt*>(queue), hdr,
                            static_cast<int*>(nIdx));
}

}  // namespace

int xdr_queueInfoReply(XDR* xdrs, struct queueInfoReply* reply, struct VYRHeader* hdr) {
    bool dec = xdrs->x_op == XDR_DECODE;
    // Free empties the process-wide storage whichever reply is passed in. The contents go first,
    // because releaseDecoded needs the entries and the capacity that releaseEntries clears.
    if (xdrs->x_op == XDR_FREE) {
        storage.releaseDecoded();
        storage.releasePools();
        storage.releaseEntries();
        reply->queues = nullptr;
        return 1;
    }
    // The former reply's texts and lists end here, even when this decode then fails at its first
    // word.
    if (dec) {
        storage.releaseDecoded();
    }
    if (!xdr_int(xdrs, &reply->numQueues) || !xdr_int(xdrs, &reply->replyInt) ||
        !xdr_int(xdrs, &reply->nIdx)) {
        return 0;
    }
    if (reply->numQueues < 0 || reply->nIdx < 0) {
        return 0;
    }
    if (dec) {
        // Every queue brings its thresholds: 8 bytes an index.
        size_t reals = static_cast<size_t>(reply->numQueues) * static_cast<size_t>(reply->nIdx);
        // An index costs two floats, 8 bytes, in each queue: 3 queues with 11 indices need 33
        // floats in each pool and 264 bytes still unread. When the remaining length comes back
        // negative this comparison is skipped.
        long left = xdrRemaining_(xdrs);
        if (!xdrCountFits_(xdrs, reply->numQueues, kMinQueueBytes) ||
            (left >= 0 && reals > static_cast<size_t>(left) / 8)) {
            return 0;
        }
        // Storage that is already large enough is kept, so a smaller reply uses its first entries
        // and the rest stay released.
        if (storage.capacity < reply->numQueues && !storage.growEntries(reply->numQueues)) {
            return 0;
        }
        reply->queues = storage.entries;
        if (reals > storage.poolCapacity && reply->numQueues > 0 && !storage.growPools(reals)) {
            return 0;
        }
    } else if (reply->numQueues > 0 && reply->queues == nullptr) {
        return 0;
    }
    for (int i = 0; i < reply->numQueues; ++i) {
        batchQueueInfoEnt& queue = reply->queues[i];
        if (dec) {
            // Queue i starts at i * nIdx: with 11 indices, queue 2 gets floats 22 to 32 of both
            // pools. The slices do not overlap, and thresholds fills them when the entry is coded.
            size_t at = static_cast<size_t>(i) * static_cast<size_t>(reply->nIdx);
            queue.thresholds1 = storage.pool1 != nullptr ? storage.pool1 + at : nullptr;
            queue.thresholds2 = storage.pool2 != nullptr ? storage.pool2 + at : nullptr;
        }
        // A failure here leaves the entries read so far in the storage, where the next decode or a
        // free releases them.
        if (!xdr_arrayElementExt_(xdrs, &queue, hdr, queueElement, &reply->nIdx)) {
            return 0;
        }
    }
    return 1;
}

unsigned int xdrsize_postVYR80_queueInfoEnt(const struct queueInfoReply* reply) {
    unsigned int nIdx = reply->nIdx > 0 ? static_cast<unsigned int>(reply->nIdx) : 0;
    unsigned int count = reply->numQueues > 0 ? static_cast<unsigned int>(reply->numQueues) : 0;
    // Each queue gets a fixed share plus 8 bytes an index, and its texts are added one by one
    // below. Two queues with 11 indices start at 28 + 2 * (1152 + 88) = 2508 bytes.
    unsigned int size = 28 + count * (1152 + 8 * nIdx);
    for (unsigned int i = 0; reply->queues != nullptr && i < count; ++i) {
        const batchQueueInfoEnt& q = reply->queues[i];
        auto s = [](const char* text) { return static_cast<unsigned int>(xdrsize_string(text)); };
        // A text added to run has to be added here too: this loop covers 1 to 25, and the lines
        // below name 26 to 35 singly.
        for (int n = 1; n <= 25; ++n) {
            size += s(q.texts[n]);
        }
        size += s(q.secondName) + s(q.chkpntDir) + s(q.texts[27]) + s(q.texts[28]) + s(q.texts[29]);
        // Texts 26, 31 and 32 travel too; without them a long one would
        // overrun the buffer.
        size += s(q.texts[26]) + s(q.texts[31]) + s(q.texts[32]);
        for (int a = 0; q.shareAccts != nullptr && a < q.numShareAccts; ++a) {
            size += s(q.shareAccts[a].shareAcctPath) + 60;
        }
        size += s(q.texts[30]);
        size += 68 * static_cast<unsigned int>(q.numTriples > 0 ? q.numTriples : 0);
        for (int t = 0; q.triples != nullptr && t < q.numTriples; ++t) {
            size += s(q.triples[t].text);
            if (q.companion1 != nullptr && q.companion2 != nullptr) {
                size += s(q.companion1[t].first) + s(q.companion1[t].second) +
                        s(q.companion2[t].first) + s(q.companion2[t].second);
            }
        }
        size += s(q.texts[33]) + s(q.texts[34]);
        unsigned int listSize = 0;
        // Passing no list asks for the length alone. The key and value texts are still formed one
        // at a time, so long settings such as hostPreProc are counted at their real length.
        if (!translatePost80_queueParamsToPKVPs(&q, nullptr, &listSize)) {
            vy_syslog(LOG_ERR, "%s: %s() failed.", "xdrsize_postVYR80_queueInfoEnt",
                      "translatePost80_queueParamsToPKVPs");
            listSize = 0;
        }
        size += listSize + 56 + s(q.texts[35]) + xdrsize_queueKVP(&q.kvp);
    }
    return size;
}

// Both figures are the room held, not what the last reply used, and a free brings them to 0.
// Neither pointer may be null.
void queueReplyStorageSize_(int* entries, size_t* reals) {
    *entries = storage.capacity;
    *reals = storage.poolCapacity;
}
