#pragma once

#include "batchlib/comm/describedStruct.h"

// What the described-structure coder uses of the remote execution client.

// Links a received type row to the receiver's own descriptions: a primitive
// is recorded on the row; a structure is recorded when the row has none yet,
// and every pointer or array field of it whose number the row received links
// the row that field references, in the same way.
void collectMetadataTree(complexTypeTable* table, complexTypeRow* row, const primitiveInfo* prim,
                         const structInfo* sinfo);
// The size function of the opaque primitive: 8 for none or a count of 0 or
// less, else 4 * count + 8.
int xdrsize_OPAQUEDATA_(const void* value);
