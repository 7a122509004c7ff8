/*
 * Codes, sizes and frees guaranteed resource pools with their query, and the power policy reply
 * with its nodes. Small adapters let the framed list helpers call the typed coders on void
 * pointers. The header's version decides how much of a pool travels, and a header bit, set by
 * encoding and tested by decoding, announces the extension at its end. The release functions clear
 * pointers and counts as they go, so a record may be released again after a failed decode has
 * emptied it.
 */
#include "batchlib/xdr/guarPools.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "batchlib/base/vyErrno.h"
#include "batchlib/comm/xdrBlocks.h"
#include "batchlib/xdr/xdrConventions.h"

// Describes the extension to xdr_complex and xdrsize_complex: a row for admins, then the row of -1
// with the struct's size that ends the table. A further member travels only if it gets a row here,
// ahead of the closing one.
const structInfo _structinfo__extrainfo_gpoolent[] = {
    {0, "admins", offsetof(_extrainfo_gpoolent, admins), FIELDTYPE_ELEM, &xdr_prim_string, nullptr},
    {-1, nullptr, sizeof(_extrainfo_gpoolent), FIELDTYPE_END, nullptr, nullptr},
};

namespace {

unsigned rounded(const char* text) {
    return xdrTextPart_(text);
}

// Takes the address of the pointer so that it can be cleared, which makes a second release
// harmless.
void freeText(char** text) {
    free(*text);
    *text = nullptr;
}

// Frees the texts, then their array, and resets both fields. A null array is accepted whatever the
// count says.
void releaseTexts(int* count, char*** texts) {
    for (int i = 0; *texts != nullptr && i < *count; ++i) {
        free((*texts)[i]);
    }
    free(*texts);
    *texts = nullptr;
    *count = 0;
}

int codeConsumer(XDR* xdrs, void* element, VYRHeader* hdr) {
    return xdr_guarConsumer(xdrs, static_cast<guarConsumer*>(element), hdr);
}

int codeHost(XDR* xdrs, void* element, VYRHeader* hdr) {
    return xdr_guarHost(xdrs, static_cast<guarHost*>(element), hdr);
}

int codePool(XDR* xdrs, void* element, VYRHeader* hdr) {
    return xdr_guaranteedResourcePoolEnt(xdrs, static_cast<guaranteedResourcePoolEnt*>(element),
                                         hdr);
}

int codeNode(XDR* xdrs, void* element, VYRHeader* hdr) {
    return xdr_powerPolicyNode(xdrs, static_cast<powerPolicyNode*>(element), hdr);
}

// Codes the fields in wire order and stops at the first failure without releasing anything;
// xdr_guaranteedResourcePoolEnt does that after a decode. Free mode does not come this far.
bool codePoolFields(XDR* xdrs, guaranteedResourcePoolEnt* pool, VYRHeader* hdr) {
    const bool decode = xdrs->x_op == XDR_DECODE;
    if (!xdr_var_string(xdrs, &pool->name) || !xdr_var_string(xdrs, &pool->text2) ||
        !xdr_int(xdrs, &pool->n1) || !xdr_var_string(xdrs, &pool->text3)) {
        return false;
    }
    for (int& n : pool->n2to7) {
        if (!xdr_int(xdrs, &n)) {
            return false;
        }
    }
    // The 28 is the least size of a framed consumer, the bound that the list helper takes for an
    // element.
    if (!xdr_framedListOf_(xdrs, &pool->numConsumers, &pool->consumers, 28, hdr, codeConsumer,
                           nullptr, 1)) {
        return false;
    }
    if (!xdr_var_string(xdrs, &pool->text4) || !xdr_var_string(xdrs, &pool->text5) ||
        !xdr_countedTexts_(xdrs, &pool->numNames, &pool->names) || !xdr_int(xdrs, &pool->n8) ||
        !xdr_int(xdrs, &pool->n9) ||
        !xdr_countedTexts_(xdrs, &pool->numSecondNames, &pool->secondNames)) {
        return false;
    }
    const int version = xdrVersionOf_(hdr);
    if (version <= 24) {
        // The message of an older sender ends here. Hosts and named numbers become empty so that
        // the release finds null pointers and zero counts; an encoder keeps its caller's arrays.
        if (decode) {
            pool->numHosts = pool->numNamed = 0;
            pool->hosts = nullptr;
            pool->namedNames = nullptr;
            pool->namedNumbers = nullptr;
        }
        return true;
    }
    if (!xdr_framedListOf_(xdrs, &pool->numHosts, &pool->hosts, 28, hdr, codeHost, nullptr, 1) ||
        !xdr_int(xdrs, &pool->numNamed)) {
        return false;
    }
    // Names and numbers are parallel arrays, so both must exist before the first pair is read. A
    // pair takes at least 8 bytes, a length word and an int. If either array cannot be made, the
    // count of 0 lets the release free the other one without walking its slots.
    if (decode && (!xdrReadyArrayOf_(xdrs, &pool->namedNames, pool->numNamed, 8) ||
                   !xdrReadyArrayOf_(xdrs, &pool->namedNumbers, pool->numNamed, 8))) {
        pool->numNamed = 0;
        return false;
    }
    // If the second of three pairs fails, the count is still 3 and the release visits the third
    // name as well, so unread slots have to be null.
    for (int i = 0; i < pool->numNamed; ++i) {
        if (!xdr_var_string(xdrs, &pool->namedNames[i]) || !xdr_int(xdrs, &pool->namedNumbers[i])) {
            return false;
        }
    }
    if (!xdr_int(xdrs, &pool->n10)) {
        return false;
    }
    if (version <= 33) {
        return true;
    }
    // The bit is set in the header while the pool is being coded, so it travels only if the header
    // is encoded after the pools. Other bits of the field are kept.
    if (xdrs->x_op == XDR_ENCODE) {
        hdr->reserved0 |= GPOOL_HDR_EXTENSION;
    } else if ((hdr->reserved0 & GPOOL_HDR_EXTENSION) == 0) {
        // Without the bit the sender wrote no extension, and reading one would consume bytes that
        // belong to whatever follows the pool.
        return true;
    }
    return xdr_extrainfo_gpoolent(xdrs, &pool->extension) != 0;
}

}  // namespace

void releaseGuaranteedPoolEnt_(struct guaranteedResourcePoolEnt* pool) {
    // Addresses rather than the texts themselves, so that the loop clears the pool's own pointers.
    // A new single text in the pool must be added here to be released.
    char** texts[] = {&pool->name,  &pool->text2, &pool->text3,
                      &pool->text4, &pool->text5, &pool->extension.admins};
    for (char** text : texts) {
        freeText(text);
    }
    // A consumer's name is the one thing released apart from the array, so the names go before the
    // block that holds them.
    for (int i = 0; pool->consumers != nullptr && i < pool->numConsumers; ++i) {
        freeText(&pool->consumers[i].name);
    }
    free(pool->consumers);
    pool->consumers = nullptr;
    pool->numConsumers = 0;
    releaseTexts(&pool->numNames, &pool->names);
    releaseTexts(&pool->numSecondNames, &pool->secondNames);
    for (int i = 0; pool->hosts != nullptr && i < pool->numHosts; ++i) {
        freeText(&pool->hosts[i].name);
    }
    free(pool->hosts);
    pool->hosts = nullptr;
    pool->numHosts = 0;
    // releaseTexts clears the count it is given. It gets a copy, and numNamed itself is reset once
    // both parallel arrays are gone.
    int named = pool->numNamed;
    releaseTexts(&named, &pool->namedNames);
    free(pool->namedNumbers);
    pool->namedNumbers = nullptr;
    pool->numNamed = 0;
}

// Decoding drops the old name pointer without freeing it. Free mode releases the name and returns
// before the integers, which own nothing.
int xdr_guarConsumer(XDR* xdrs, struct guarConsumer* consumer, struct VYRHeader*) {
    if (consumer == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_DECODE) {
        consumer->name = nullptr;
    }
    if (!xdr_var_string(xdrs, &consumer->name)) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    for (int& n : consumer->integers) {
        if (!xdr_int(xdrs, &n)) {
            return 0;
        }
    }
    return 1;
}

int xdr_guaranteedResourcePoolEnt(XDR* xdrs, struct guaranteedResourcePoolEnt* pool,
                                  struct VYRHeader* hdr) {
    if (pool == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        // The entry whole, arrays too: a caller freeing through the coder
        // (a list read only in part, say) would otherwise lose them. Every
        // pointer is cleared, so the owner's release after this is harmless.
        releaseGuaranteedPoolEnt_(pool);
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        // Decoding frees these two texts first, so the pool must be zero-filled or hold allocated
        // texts when it comes in.
        freeText(&pool->name);
        freeText(&pool->text2);
    }
    if (!codePoolFields(xdrs, pool, hdr)) {
        // Only a decoded pool is released on failure. When encoding, the pool is the caller's and
        // stays whole.
        if (xdrs->x_op == XDR_DECODE) {
            releaseGuaranteedPoolEnt_(pool);
        }
        return 0;
    }
    return 1;
}

int xdr_guaranteedResourcePoolInfoReq(XDR* xdrs, struct guaranteedResourcePoolInfoReq* req,
                                      struct VYRHeader* hdr) {
    if (req == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        releaseTexts(&req->numPools, &req->pools);
        freeText(&req->text);
        return 1;
    }
    const bool decode = xdrs->x_op == XDR_DECODE;
    if (!xdr_countedTexts_(xdrs, &req->numPools, &req->pools)) {
        if (decode) {
            releaseTexts(&req->numPools, &req->pools);
        }
        return 0;
    }
    // The text travels from version 26 on. Before that a decoder sets it to null, so that a later
    // free finds no stray pointer.
    if (xdrVersionOf_(hdr) < 26) {
        if (decode) {
            req->text = nullptr;
        }
        return 1;
    }
    if (!xdr_var_string(xdrs, &req->text)) {
        // The pool names were read successfully before this, so they are released here to leave
        // nothing behind when the text fails.
        if (decode) {
            releaseTexts(&req->numPools, &req->pools);
        }
        return 0;
    }
    return 1;
}

int xdr_guaranteedPoolList(XDR* xdrs, struct guaranteedPoolList* list, struct VYRHeader* hdr) {
    if (list == nullptr) {
        return 0;
    }
    // Free mode reports success and releases nothing: the pools stay with the list's owner.
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    // A failed decode leaves the pools to the list's owner, whose release
    // takes each pool whole.
    if (!xdr_int(xdrs, &list->numPools)) {
        return 0;
    }
    // An array that could not be made must not leave its count behind, or the owner's release
    // would walk pools that do not exist.
    if (xdrs->x_op == XDR_DECODE && !xdrReadyArrayOf_(xdrs, &list->pools, list->numPools, 60)) {
        list->numPools = 0;
        return 0;
    }
    // A pool that fails to decode has already emptied itself, while those before it stay filled.
    // numPools keeps the full count, so the owner's release also passes over slots not yet read
    // and needs them zero-filled.
    for (int i = 0; i < list->numPools; ++i) {
        if (!xdr_arrayElement(xdrs, &list->pools[i], hdr, codePool, nullptr)) {
            return 0;
        }
    }
    return 1;
}

int xdr_powerPolicyNode(XDR* xdrs, struct powerPolicyNode* node, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        freeText(&node->name);
        releaseTexts(&node->numNames, &node->names);
        freeText(&node->text);
        return 1;
    }
    // The texts come before the five integers, and the loop below does not start once one of these
    // calls has failed.
    bool ok = xdr_var_string(xdrs, &node->name) &&
              xdr_countedTexts_(xdrs, &node->numNames, &node->names) &&
              xdr_var_string(xdrs, &node->text);
    for (int i = 0; ok && i < 5; ++i) {
        ok = xdr_int(xdrs, &node->integers[i]);
    }
    // Frees the three members whether or not they were reached, so a node must come in with null
    // pointers.
    if (!ok && xdrs->x_op == XDR_DECODE) {
        freeText(&node->name);
        releaseTexts(&node->numNames, &node->names);
        freeText(&node->text);
    }
    return ok ? 1 : 0;
}

int xdr_powerPolicyNodeList(XDR* xdrs, struct powerPolicyNodeList* list, struct VYRHeader* hdr) {
    if (list == nullptr) {
        return 0;
    }
    // The least framed node is 36 bytes: 4 for the frame, 12 for two length words and the count of
    // names, 20 for the five integers.
    return xdr_framedListOf_(xdrs, &list->numNodes, &list->nodes, 36, hdr, codeNode, nullptr, 1);
}

void releasePowerPolicyReply_(struct powerPolicyReply* reply) {
    if (reply->list != nullptr) {
        XDR freeing;
        // Only the operation is set, and the header passed is null. Nothing on the free path of
        // the list and its nodes may therefore read the stream's data or ask for a version.
        freeing.x_op = XDR_FREE;
        (void)xdr_powerPolicyNodeList(&freeing, reply->list, nullptr);
        // The list block is owned by the reply, and goes after its nodes because they are
        // reachable only through it.
        free(reply->list);
        reply->list = nullptr;
    }
}

int xdr_powerPolicyReply(XDR* xdrs, struct powerPolicyReply* reply, struct VYRHeader* hdr) {
    if (reply == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        releasePowerPolicyReply_(reply);
        return 1;
    }
    if (!xdr_int(xdrs, &reply->number) || !xdr_int(xdrs, &reply->numLists)) {
        return 0;
    }
    // A count below 1 means that no list follows, and the list pointer keeps the value it came in
    // with. Any positive count is followed by a single list: 1 and 3 are coded alike.
    if (reply->numLists < 1) {
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        // Zero-filled, so that the release after a failed read finds either no nodes or those that
        // were read.
        reply->list = static_cast<powerPolicyNodeList*>(calloc(1, sizeof(powerPolicyNodeList)));
        if (reply->list == nullptr) {
            vyerrno = 23;
            return 0;
        }
    } else if (reply->list == nullptr) {
        // An encoder that announced a list must have one; the two numbers are already in the
        // stream when this fails.
        return 0;
    }
    if (!xdr_powerPolicyNodeList(xdrs, reply->list, hdr)) {
        if (xdrs->x_op == XDR_DECODE) {
            releasePowerPolicyReply_(reply);
        }
        return 0;
    }
    return 1;
}

int xdr_extrainfo_gpoolent(XDR* xdrs, struct _extrainfo_gpoolent* extension) {
    return xdr_complex(xdrs, extension, _structinfo__extrainfo_gpoolent);
}

unsigned xdrsize_extrainfo_gpoolent(const struct _extrainfo_gpoolent* extension) {
    // The cast only satisfies the parameter type of xdrsize_complex, which takes a pointer to
    // non-const.
    return static_cast<unsigned>(xdrsize_complex(const_cast<_extrainfo_gpoolent*>(extension),
                                                 _structinfo__extrainfo_gpoolent));
}

unsigned xdrsize_guarConsumer(const struct guarConsumer* consumer) {
    return consumer != nullptr ? 32 + rounded(consumer->name) : 0;
}

// Counts the fields of all versions, the extension included, whatever version will be sent. A
// consumer named "ann" adds 4 + 32 + 4 = 40, where the first 4 is for its frame.
unsigned xdrsize_guaranteedResourcePoolEnt(const struct guaranteedResourcePoolEnt* pool) {
    if (pool == nullptr) {
        return 0;
    }
    unsigned size = 100 + rounded(pool->name) + rounded(pool->text2) + rounded(pool->text3) +
                    rounded(pool->text4) + rounded(pool->text5);
    for (int i = 0; pool->consumers != nullptr && i < pool->numConsumers; ++i) {
        size += 4 + xdrsize_guarConsumer(&pool->consumers[i]);
    }
    for (int i = 0; pool->names != nullptr && i < pool->numNames; ++i) {
        size += 12 + rounded(pool->names[i]);
    }
    for (int i = 0; pool->secondNames != nullptr && i < pool->numSecondNames; ++i) {
        size += 12 + rounded(pool->secondNames[i]);
    }
    for (int i = 0; pool->hosts != nullptr && i < pool->numHosts; ++i) {
        size += 32 + rounded(pool->hosts[i].name);
    }
    for (int i = 0; pool->namedNames != nullptr && i < pool->numNamed; ++i) {
        size += 12 + rounded(pool->namedNames[i]);
    }
    return size + xdrsize_extrainfo_gpoolent(&pool->extension);
}

unsigned xdrsize_guaranteedPoolList(const struct guaranteedPoolList* list) {
    if (list == nullptr) {
        return 0;
    }
    unsigned size = 4;
    for (int i = 0; list->pools != nullptr && i < list->numPools; ++i) {
        size += 4 + xdrsize_guaranteedResourcePoolEnt(&list->pools[i]);
    }
    return size;
}

// A two-letter pool name adds just 12, since 2 + 1 rounds down to 0; "pool1" adds 12 + 4 = 16.
unsigned xdrsize_guaranteedResourcePoolInfoReq(const struct guaranteedResourcePoolInfoReq* req) {
    if (req == nullptr) {
        return 0;
    }
    unsigned size = 16;
    for (int i = 0; req->pools != nullptr && i < req->numPools; ++i) {
        size += 12 + rounded(req->pools[i]);
    }
    return size + rounded(req->text != nullptr ? req->text : "");
}

unsigned xdrsize_powerPolicyNode(const struct powerPolicyNode* node) {
    if (node == nullptr) {
        return 0;
    }
    unsigned size = 44 + rounded(node->name) + rounded(node->text);
    for (int i = 0; node->names != nullptr && i < node->numNames; ++i) {
        size += 12 + rounded(node->names[i]);
    }
    return size;
}

// An empty list gives 12. A node adds 4 to its own estimate, so one with null texts and no names
// adds 48.
unsigned xdrsize_powerPolicyNodeList(const struct powerPolicyNodeList* list) {
    if (list == nullptr) {
        return 0;
    }
    unsigned size = 12;
    for (int i = 0; list->nodes != nullptr && i < list->numNodes; ++i) {
        size += 4 + xdrsize_powerPolicyNode(&list->nodes[i]);
    }
    return size;
}

// A null list counts 0, which leaves 12 for the reply; with an empty list it is 24.
unsigned xdrsize_powerPolicyReply(const struct powerPolicyReply* reply) {
    return reply != nullptr ? 12 + xdrsize_powerPolicyNodeList(reply->list) : 0;
}
