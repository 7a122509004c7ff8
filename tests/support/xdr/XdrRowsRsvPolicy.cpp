// Rows of the reservation policy reply and its entries.
#include <cstdlib>

#include "batchlib/rsv/rsvPolicyCoders.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrRows.h"

namespace wktest::xdr {

namespace {

void buildPolicy(rsvPolicyInfoEnt* ent, int index) {
    ent->first = dupText("policy" + std::to_string(index));
    ent->second = dupText(index == 1 ? "" : letters(7, static_cast<size_t>(index)));
    ent->third = dupText(std::to_string(index * 8));
    ent->fourth = dupText(letters(static_cast<size_t>(3 + index)));
}

// Variant 0: two entries and an index; 1: no entries; 2: one entry with a
// long text.
void buildPolicyReply(void* record, int variant) {
    auto* reply = static_cast<rsvPolicyReply*>(record);
    int count = variant == 0 ? 2 : (variant == 1 ? 0 : 1);
    reply->index = variant == 0 ? 3 : 0;
    reply->numEntries = count;
    reply->entries = count > 0 ? zeroed<rsvPolicyInfoEnt>(count) : nullptr;
    for (int i = 0; i < count; ++i) {
        buildPolicy(&reply->entries[i], i);
    }
    if (variant == 2) {
        free(reply->entries[0].fourth);
        reply->entries[0].fourth = dupText(letters(300));
    }
}

}  // namespace

const Row& rsvPolicyReplyRow() {
    static const Row row{"xdr_rsvPolicyReply",
                         sizeof(rsvPolicyReply),
                         coderOf<rsvPolicyReply, xdr_rsvPolicyReply>,
                         buildPolicyReply,
                         3,
                         estimateOf<rsvPolicyReply, xdrsize_rsvPolicyReply>,
                         nullptr,
                         nullptr,
                         nullptr,
                         {}};
    return row;
}

}  // namespace wktest::xdr
