/*
 * Codes the global fairshare configuration reply and the share load tree over XDR, with size and
 * release routines for both. A reply goes through codeReply, which codes its leading integer and
 * hands the array to the framed list helper with an element coder and a release routine. The
 * element coders call the public coders of their records, so policies reach accounts and accounts
 * reach members. A record that fails to decode releases its own partial content. Free mode on a
 * single record keeps its arrays, while the release routines free those too.
 */
#include "batchlib/xdr/fairshare.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Smallest framed forms: the frame with the empty texts' length words and
// the ints of each record (a load framed is 28 bytes).
enum {
    // The sums are 24, 36, 40 and 16 bytes. The framed list helpers get them as the least one
    // element can take, so a field added to or dropped from a record has to change its sum too.
    CONF_BYTES = 4 + 4 + 4 + 8 + 4,
    MEMBER_BYTES = 4 + 4 + 28,
    ACCT_BYTES = 4 + 4 + 28 + 4,
    POLICY_BYTES = 4 + 4 + 8
};

int confElement(XDR* xdrs, void* ent, VYRHeader* hdr) {
    return xdr_globalFairshareConfEnt(xdrs, static_cast<globalFairshareConfEnt*>(ent), hdr);
}

int loadElement(XDR* xdrs, void* load, VYRHeader*) {
    return xdr_shareLoad(xdrs, static_cast<shareLoad*>(load));
}

int memberElement(XDR* xdrs, void* member, VYRHeader* hdr) {
    return xdr_shareLoadMember(xdrs, static_cast<shareLoadMember*>(member), hdr);
}

int acctElement(XDR* xdrs, void* acct, VYRHeader* hdr) {
    return xdr_shareLoadAcct(xdrs, static_cast<shareLoadAcct*>(acct), hdr);
}

int policyElement(XDR* xdrs, void* policy, VYRHeader* hdr) {
    return xdr_shareLoadPolicy(xdrs, static_cast<shareLoadPolicy*>(policy), hdr);
}

// Pointers are nulled and the count is zeroed on the way, so a second release of an entry whose
// own coder already cleaned up after a failed decode has nothing left to free.
void releaseConf(void* record) {
    auto* ent = static_cast<globalFairshareConfEnt*>(record);
    free(ent->name);
    ent->name = nullptr;
    freeTextArray_(&ent->members, ent->numMembers);
    ent->numMembers = 0;
    free(ent->text);
    ent->text = nullptr;
}

void releaseMember(void* record) {
    auto* member = static_cast<shareLoadMember*>(record);
    free(member->name);
    member->name = nullptr;
}

void releaseAcct(void* record) {
    auto* acct = static_cast<shareLoadAcct*>(record);
    free(acct->name);
    acct->name = nullptr;
    freeFramedListOf_(&acct->numMembers, &acct->members, memberElement, releaseMember);
}

void releasePolicy(void* record) {
    auto* policy = static_cast<shareLoadPolicy*>(record);
    free(policy->name);
    policy->name = nullptr;
    // Works down the tree: the helper gets releaseAcct for the accounts, and that passes
    // releaseMember on for their members.
    freeFramedListOf_(&policy->numAccts, &policy->accts, acctElement, releaseAcct);
}

// Free mode of the records without a free branch: the string coder
// releases each text and the element coders walk the arrays, which stay.
template <typename T>
void walkFree(XDR* xdrs, T* array, int count, VYRHeader* hdr, vyXdrFunc_ coder) {
    for (int i = 0; array != nullptr && i < count; ++i) {
        (void)coder(xdrs, &array[i], hdr);
    }
}

// A reply: the leading integer, then the count and the elements framed.
template <typename T>
int codeReply(XDR* xdrs, int* leading, int* count, T** array, size_t minBytes, VYRHeader* hdr,
              vyXdrFunc_ coder, vyReleaseFunc_ release) {
    if (xdrs->x_op == XDR_DECODE) {
        *leading = 0;
    }
    // In free mode the leading integer is skipped. On decode it was zeroed above, so a reply that
    // is cut short before it holds 0.
    if (xdrs->x_op != XDR_FREE && !xdr_int(xdrs, leading)) {
        return 0;
    }
    return xdr_framedListOf_(xdrs, count, array, minBytes, hdr, coder, release, 0);
}

}  // namespace

int xdr_globalFairshareConfEnt(XDR* xdrs, struct globalFairshareConfEnt* ent, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        free(ent->name);
        ent->name = nullptr;
        // The member texts go, but the array and numMembers stay for the owner, who frees them as
        // releaseConf does.
        releaseTexts_(ent->members, ent->numMembers);
        free(ent->text);
        ent->text = nullptr;
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        // Without the zeroing, a decode that stops early would hand stray pointers to releaseConf.
        memset(ent, 0, sizeof *ent);
    }
    // The count has to be coded before the members, since xdr_textArray_ takes it by value. The
    // chain stops at the first failure.
    bool ok = xdr_var_string(xdrs, &ent->name) && xdr_int(xdrs, &ent->numMembers) &&
              xdr_textArray_(xdrs, &ent->members, ent->numMembers) &&
              xdr_int(xdrs, &ent->integer1) && xdr_int(xdrs, &ent->integer2) &&
              xdr_var_string(xdrs, &ent->text);
    if (!ok && decode) {
        releaseConf(ent);
    }
    return ok ? 1 : 0;
}

int xdr_globalFairshareConfReply(XDR* xdrs, struct globalFairshareConfReply* reply,
                                 struct VYRHeader* hdr) {
    return codeReply(xdrs, &reply->leading, &reply->numEntries, &reply->entries, CONF_BYTES, hdr,
                     confElement, releaseConf);
}

unsigned int xdrsize_globalFairshareConfReply(const struct globalFairshareConfReply* reply) {
    if (reply == nullptr) {
        return 0;
    }
    // One entry with two members gives 20 + 40 + 4 = 64 bytes, plus the sizes of its name, its
    // text and both member texts.
    unsigned int size = 20;
    for (int i = 0; reply->entries != nullptr && i < reply->numEntries; ++i) {
        const globalFairshareConfEnt& ent = reply->entries[i];
        size += 40 + static_cast<unsigned int>(xdrsize_string(ent.name)) +
                static_cast<unsigned int>(xdrsize_string(ent.text)) + 4;
        for (int m = 0; ent.members != nullptr && m < ent.numMembers; ++m) {
            size += static_cast<unsigned int>(xdrsize_string(ent.members[m]));
        }
    }
    return size;
}

void freeGlobalFairshareConfReply_(struct globalFairshareConfReply* reply) {
    if (reply != nullptr) {
        freeFramedListOf_(&reply->numEntries, &reply->entries, confElement, releaseConf);
    }
}

int xdr_shareLoad(XDR* xdrs, struct shareLoad* load) {
    // Four ints and two floats of 4 bytes each make 24 bytes, or 28 with the frame word. No free
    // branch is needed, as xdr_int and xdr_float do nothing in free mode.
    for (int& value : load->values) {
        if (!xdr_int(xdrs, &value)) {
            return 0;
        }
    }
    for (float& value : load->loads) {
        if (!xdr_float(xdrs, &value)) {
            return 0;
        }
    }
    return 1;
}

int xdr_shareLoadMember(XDR* xdrs, struct shareLoadMember* member, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_DECODE) {
        member->name = nullptr;
    }
    if (xdr_var_string(xdrs, &member->name) &&
        xdr_arrayElement(xdrs, &member->load, hdr, loadElement, nullptr)) {
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        releaseMember(member);
    }
    return 0;
}

int xdr_shareLoadAcct(XDR* xdrs, struct shareLoadAcct* acct, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        free(acct->name);
        acct->name = nullptr;
        // Each member goes through its coder in free mode, which releases the name and leaves the
        // array itself in place.
        walkFree(xdrs, acct->members, acct->numMembers, hdr, memberElement);
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        memset(acct, 0, sizeof *acct);
    }
    bool ok = xdr_var_string(xdrs, &acct->name) &&
              xdr_arrayElement(xdrs, &acct->load, hdr, loadElement, nullptr) &&
              xdr_framedListOf_(xdrs, &acct->numMembers, &acct->members, MEMBER_BYTES, hdr,
                                memberElement, releaseMember, 0);
    if (!ok && decode) {
        releaseAcct(acct);
    }
    return ok ? 1 : 0;
}

int xdr_shareLoadPolicy(XDR* xdrs, struct shareLoadPolicy* policy, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        free(policy->name);
        policy->name = nullptr;
        walkFree(xdrs, policy->accts, policy->numAccts, hdr, acctElement);
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        memset(policy, 0, sizeof *policy);
    }
    // The kind follows the count on the wire.
    void* accts = policy->accts;
    bool ok = xdr_var_string(xdrs, &policy->name) && xdr_int(xdrs, &policy->numAccts) &&
              xdr_int(xdrs, &policy->kind) &&
              xdr_framedElements_(xdrs, &accts, policy->numAccts, sizeof(shareLoadAcct), ACCT_BYTES,
                                  hdr, acctElement);
    // The helper works on a local void pointer, so the array goes back into the policy before the
    // failure check. Otherwise releasePolicy would miss what was allocated.
    policy->accts = static_cast<shareLoadAcct*>(accts);
    if (!ok && decode) {
        releasePolicy(policy);
    }
    return ok ? 1 : 0;
}

int xdr_shareLoadReply(XDR* xdrs, struct shareLoadReply* reply, struct VYRHeader* hdr) {
    return codeReply(xdrs, &reply->leading, &reply->numPolicies, &reply->policies, POLICY_BYTES,
                     hdr, policyElement, releasePolicy);
}

unsigned int xdrsize_shareLoadReply(const struct shareLoadReply* reply) {
    if (reply == nullptr) {
        return 0;
    }
    // One policy with one account of one member comes to 20 + 32 + 56 + 40 = 148 bytes plus the
    // three names.
    unsigned int size = 20;
    for (int p = 0; reply->policies != nullptr && p < reply->numPolicies; ++p) {
        const shareLoadPolicy& policy = reply->policies[p];
        size += 32 + static_cast<unsigned int>(xdrsize_string(policy.name));
        for (int a = 0; policy.accts != nullptr && a < policy.numAccts; ++a) {
            const shareLoadAcct& acct = policy.accts[a];
            size += 56 + static_cast<unsigned int>(xdrsize_string(acct.name));
            for (int m = 0; acct.members != nullptr && m < acct.numMembers; ++m) {
                size += 40 + static_cast<unsigned int>(xdrsize_string(acct.members[m].name));
            }
        }
    }
    return size;
}

void freeShareLoadReply_(struct shareLoadReply* reply) {
    if (reply != nullptr) {
        freeFramedListOf_(&reply->numPolicies, &reply->policies, policyElement, releasePolicy);
    }
}
