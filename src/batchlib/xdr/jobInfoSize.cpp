// The encode buffer a job record needs: fixed parts and a term for every
// text and list, never below what the coder writes.
#include <string.h>

#include "batchlib/comm/xdrBlocks.h"
#include "batchlib/res/kvPairs.h"
#include "batchlib/xdr/submitSize.h"
#include "batchlib/xdr/jobInfoReply.h"
#include "batchlib/xdr/jobUsage.h"
#include "batchlib/xdr/xdrConventions.h"

namespace {

// r(x): the length + 1 rounded down to 4; t(x) = r(x) + 8, 8 for none.
unsigned r(const char* text) {
    return xdrTextPart_(text);
}
unsigned t(const char* text) {
    return xdrTextTerm_(text);
}
unsigned count(int n) {
    return n > 0 ? static_cast<unsigned>(n) : 0;
}

}  // namespace

unsigned xdrsize_stringList12(int n, char* const* names) {
    unsigned size = 8;
    for (int i = 0; names != nullptr && i < n; ++i) {
        size += static_cast<unsigned>(xdrsize_string(names[i])) + 12;
    }
    return size;
}

unsigned xdrsize_jobInfoReply(const struct jobInfoReply* job) {
    if (job == nullptr) {
        return 0;
    }
    unsigned size = 1004;
    // A list counts by its texts: the short form keeps a count without them.
    size += (job->names1 != nullptr ? 68 * count(job->numNames1) : 0) +
            (job->intList != nullptr ? 4 * count(job->numIntList) : 0) +
            (job->loadSched != nullptr ? 8 * count(job->numLoadIdx) : 0);
    size += t(job->text4) + t(job->text2) + t(job->text3) + t(job->text5) + t(job->text6);
    size += static_cast<unsigned>(xdrsize_jRusage_(&job->runRusage));
    if (job->req != nullptr) {
        size += xdrsize_submitReq(job->req) +
                static_cast<unsigned>(xdrsize_afstokens_(&job->req->afsTokens));
    }
    size += 64 * count(job->numAttached);
    for (int i = 0; job->attached != nullptr && i < job->numAttached; ++i) {
        if (job->attached[i] != nullptr) {
            size += t(job->attached[i]->text) + t(job->attached[i]->userName);
        }
    }
    size += 4 + t(job->text7) + t(job->text8) + t(job->text9);
    for (int i = 0; job->textList != nullptr && i < job->numTextList; ++i) {
        size += t(job->textList[i]);
    }
    for (int i = 0; job->rsrc != nullptr && i < job->numRsrc; ++i) {
        size += t(job->rsrc[i].name) + 8 + 4 * count(job->rsrc[i].numValues);
    }
    size += (job->names2 != nullptr ? 68 * count(job->numNames2) : 0) + r(job->text10) + 12;
    for (int i = 0; job->hostRusage != nullptr && i < job->numHostRusage; ++i) {
        const hRusage& usage = job->hostRusage[i];
        size += 72 + (usage.host != nullptr ? static_cast<unsigned>(strlen(usage.host)) & ~3u : 0) +
                static_cast<unsigned>(xdrsize_paramList(&usage.hostExtendInfo));
    }
    size += xdrsize_jobTimedLists(job->timed);
    size += t(job->text16) + t(job->text11) + t(job->text12) + t(job->text13) + t(job->text14) +
            t(job->text15) + r(job->text17) + 12;
    for (int i = 0; job->textNumber != nullptr && i < job->numTextNumber; ++i) {
        size += t(job->textNumber[i].text) + 8;
    }
    size += 4;
    for (int i = 0; job->namedSets != nullptr && i < job->numNamedSets; ++i) {
        const jobNamedSet& set = job->namedSets[i];
        size += t(set.name) + 4 + 4 * count(set.numMembers);
        for (int m = 0; set.members != nullptr && m < set.numMembers; ++m) {
            size += t(set.members[m].text) + 32;
        }
    }
    size += 4 * count(job->numNamedSets);
    size += t(job->text18);
    size += (job->names3 != nullptr ? 68 * count(job->numNames3) : 0) + 4 +
            (job->names4 != nullptr ? 68 * count(job->numNames4) : 0);
    if (job->firstJobId == 0) {
        size += 4 + xdrsize_pendingReasonInfo(job->pending);
    }
    // The estimate results, which the fixed part alone does not cover once
    // their text is long.
    size += 4 + (job->est != nullptr ? 20 + t(job->est->estJobAlloc) : 0);
    size += xdrsize_KVPair(&job->jruKVP);
    size += t(job->text19);
    int ext = xdrsize_complex(const_cast<extJobInfoReply*>(&job->ext), _structinfo_extJobInfoReply);
    size += ext > 0 ? static_cast<unsigned>(ext) : 0;
    return size;
}
