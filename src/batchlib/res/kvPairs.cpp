#include "batchlib/res/kvPairs.h"

int xdr_KVPair(XDR* xdrs, struct KVPairList* list, struct VYRHeader*) {
    if (xdrs == nullptr || list == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        freeKVPairList_(list);
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        // A list decoded into again does not leak what it held.
        freeKVPairList_(list);
    }
    return xdr_complex(xdrs, list, _structinfo_KVPair);
}

unsigned xdrsize_KVPair(const struct KVPairList* list) {
    if (list == nullptr) {
        return 0;
    }
    int size = xdrsize_complex(const_cast<KVPairList*>(list), _structinfo_KVPair);
    return size > 0 ? static_cast<unsigned>(size) : 0;
}

void freeKVPairList_(struct KVPairList* list) {
    if (list != nullptr && (list->array != nullptr || list->numKVP != 0)) {
        freeComplex_(list, _structinfo_KVPair);
    }
    if (list != nullptr) {
        list->numKVP = 0;
        list->array = nullptr;
    }
}
