#include "batchlib/comm/complexMetadata.h"

namespace {

// Descriptions may refer to themselves (a list node holding a pointer to the
// next): a row that already has a description stops the walk, and so does a
// depth no real description reaches.
const int kMaxDepth = 64;

void linkRow(complexTypeTable* table, complexTypeRow* row, const primitiveInfo* prim,
             const structInfo* sinfo, int depth) {
    if (row == nullptr || depth > kMaxDepth) {
        return;
    }
    if (prim != nullptr) {
        if (row->prim == nullptr && row->sinfo == nullptr) {
            row->prim = prim;
        }
        return;
    }
    if (sinfo == nullptr || row->sinfo != nullptr || row->prim != nullptr) {
        return;
    }
    row->sinfo = sinfo;
    for (const structInfo* field = sinfo; field->kind != FIELDTYPE_END; ++field) {
        if (field->kind == FIELDTYPE_ELEM) {
            continue;
        }
        for (int i = 0; i < row->nFields; ++i) {
            if (row->triples[3 * i] != field->fieldNum || row->triples[3 * i + 1] != 4) {
                continue;
            }
            complexTypeRow* target = complexTypeRowOf_(table, row->triples[3 * i + 2]);
            linkRow(table, target, field->nested == nullptr ? field->prim : nullptr, field->nested,
                    depth + 1);
        }
    }
}

}  // namespace

void collectMetadataTree(complexTypeTable* table, complexTypeRow* row, const primitiveInfo* prim,
                         const structInfo* sinfo) {
    linkRow(table, row, prim, sinfo, 0);
}

int xdrsize_OPAQUEDATA_(const void* value) {
    const auto* opaque = static_cast<const OPAQUEDATA*>(value);
    if (opaque == nullptr || opaque->count <= 0) {
        return 8;
    }
    return 4 * opaque->count + 8;
}
