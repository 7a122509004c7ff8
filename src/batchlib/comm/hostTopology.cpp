/*
 * Keeps a host's hardware as a tree of nodes, each with typed attributes and child nodes, and
 * copies, filters, searches, compares, prints and codes such trees. Both lists of a node are
 * growable arrays whose init and fini hooks create and release elements, so adding a child
 * allocates its node and releasing a root frees everything below. The table of value types drives
 * setting, releasing, sizing and coding of attribute values. A node must be initialised before
 * anything is added to it or decoded into it. Most tree functions recurse through the children in
 * array order.
 */
#include "batchlib/comm/hostTopology.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "batchlib/base/sizeUnits.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/xdrBlocks.h"

namespace {

const int kGrowStep = 5;
// Negative, because callers test for rc < 0; a negative result of an init hook is passed up the
// same way.
const int kNoMemory = -12;

// What one attribute and one child take on the wire at the least: the key
// word and a 4-byte value; kind, index and the two counts.
const size_t kMinAttrBytes = 8;
const size_t kMinNodeBytes = 16;

}  // namespace

// Allocates nothing and does not free what the array held, so it is meant for raw memory or a
// released array. A step below 1 becomes 1, since growth by 0 would never make room.
void xarrayInit_(xarray* array, int step, int elemSize, xarrayInitHook_ init,
                 xarrayFiniHook_ fini) {
    array->count = 0;
    array->capacity = 0;
    array->step = step > 0 ? step : 1;
    array->elemSize = elemSize;
    array->data = nullptr;
    array->init = init;
    array->fini = fini;
}

// Adds one zeroed, initialised element and hands out its address. Capacity rises by the step: with
// a step of 5 it goes 0, 5, 10. The block may move, so an element address holds only until the
// next growth.
int xarrayGrow_(xarray* array, void** element) {
    if (array->count >= array->capacity) {
        size_t capacity = static_cast<size_t>(array->capacity) + static_cast<size_t>(array->step);
        if (capacity > static_cast<size_t>(INT32_MAX)) {
            return kNoMemory;
        }
        // On failure realloc leaves the old block in place, and data is not yet replaced, so the
        // array stays valid.
        void* data = realloc(array->data, capacity * static_cast<size_t>(array->elemSize));
        if (data == nullptr) {
            return kNoMemory;
        }
        array->data = data;
        array->capacity = static_cast<int>(capacity);
    }
    char* slot = static_cast<char*>(array->data) +
                 static_cast<size_t>(array->count) * static_cast<size_t>(array->elemSize);
    // The slot may hold bytes of a dropped element, so it is cleared before the hook sees it.
    memset(slot, 0, static_cast<size_t>(array->elemSize));
    if (array->init != nullptr) {
        int rc = array->init(slot);
        // The element is not counted when its hook fails, so xarrayFini_ will not run the fini
        // hook on it.
        if (rc < 0) {
            return rc;
        }
    }
    ++array->count;
    if (element != nullptr) {
        *element = slot;
    }
    return 0;
}

int xarrayAppendCopy_(xarray* array, const void* element) {
    xarrayInitHook_ init = array->init;
    // The init hook is switched off for this growth, because the node it would create for a child
    // slot would be lost under the copied pointer. It is put back on failure too.
    array->init = nullptr;
    void* slot = nullptr;
    int rc = xarrayGrow_(array, &slot);
    array->init = init;
    if (rc == 0) {
        // A plain byte copy: for children this copies the pointer, not the node. The element must
        // lie outside the array's own block, which the growth may have moved.
        memcpy(slot, element, static_cast<size_t>(array->elemSize));
    }
    return rc;
}

void xarrayFini_(xarray* array) {
    for (int i = 0; array->fini != nullptr && i < array->count; ++i) {
        array->fini(static_cast<char*>(array->data) +
                    static_cast<size_t>(i) * static_cast<size_t>(array->elemSize));
    }
    free(array->data);
    // Step, element size and hooks stay, so the emptied array can grow again.
    array->data = nullptr;
    array->count = 0;
    array->capacity = 0;
}

namespace {

// The setters read one argument through a pointer to the list. The type read must be the one the
// caller passed after the usual promotions.
void setInt(xvalue* value, va_list* args) {
    value->data.i = va_arg(*args, int);
}
void setUint(xvalue* value, va_list* args) {
    value->data.u = va_arg(*args, unsigned int);
}
void setFloat(xvalue* value, va_list* args) {
    // A float passed through an ellipsis arrives as a double.
    value->data.f = static_cast<float>(va_arg(*args, double));
}
void setLong64(xvalue* value, va_list* args) {
    // The caller must pass a full 64-bit value; a plain int literal does not match what is read
    // here.
    value->data.l = va_arg(*args, int64_t);
}
void setString(xvalue* value, va_list* args) {
    const char* text = va_arg(*args, const char*);
    // The value owns its copy, so the caller keeps its own text. Null stays null.
    value->data.s = text != nullptr ? strdup(text) : nullptr;
}
void finiString(xvalue* value) {
    free(value->data.s);
    // Cleared so that freeing the same value twice does no harm.
    value->data.s = nullptr;
}
int sizeString(const xvalue* value) {
    size_t length = value->data.s != nullptr ? strlen(value->data.s) : 0;
    // Length word plus the text padded to 4: "abcde" takes 4 + 8 = 12 bytes, an empty or null text
    // 4.
    return 4 + static_cast<int>((length + 3) & ~static_cast<size_t>(3));
}
int codeInt(XDR* xdrs, xvalue* value) {
    return xdr_int(xdrs, &value->data.i);
}
int codeUint(XDR* xdrs, xvalue* value) {
    return xdr_u_int(xdrs, &value->data.u);
}
int codeFloat(XDR* xdrs, xvalue* value) {
    return xdr_float(xdrs, &value->data.f);
}

// High part then low part. -1 travels as 0 and all 32 bits; any other value
// as its bits 32 to 62 and 0 to 30. Decode joins high * 2^32 and the low part
// read as a signed int.
int codeLong64(XDR* xdrs, xvalue* value) {
    int high = 0;
    int low = 0;
    // For example 5368709120 is 2^32 + 2^30, so high is 1 and low is 1073741824.
    if (xdrs->x_op == XDR_ENCODE) {
        uint64_t bits = static_cast<uint64_t>(value->data.l);
        if (value->data.l == -1) {
            low = -1;
        } else {
            high = static_cast<int>((bits >> 32) & 0x7FFFFFFFu);
            low = static_cast<int>(bits & 0x7FFFFFFFu);
        }
    }
    if (!xdr_int(xdrs, &high) || !xdr_int(xdrs, &low)) {
        return 0;
    }
    if (xdrs->x_op == XDR_DECODE) {
        // The low part is sign-extended before the sum: high 0 and low -1 give 64 set bits, which
        // is -1 again. High 1 and low 5 give 4294967301.
        uint64_t joined = (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) +
                          static_cast<uint64_t>(static_cast<int64_t>(low));
        value->data.l = static_cast<int64_t>(joined);
    }
    return 1;
}

// Length word, then the bytes, which xdr_opaque pads to a multiple of 4. Null is sent as length 0
// and is decoded as an empty text.
int codeString(XDR* xdrs, xvalue* value) {
    if (xdrs->x_op == XDR_ENCODE) {
        char* text = value->data.s;
        size_t length = text != nullptr ? strlen(text) : 0;
        // Keeps the length within an int, with room for the length word and padding.
        if (length > static_cast<size_t>(INT32_MAX) - 8) {
            return 0;
        }
        u_int count = static_cast<u_int>(length);
        int sent = static_cast<int>(length);
        return xdr_int(xdrs, &sent) && (count == 0 || xdr_opaque(xdrs, text, count));
    }
    int length = 0;
    // The length is checked against the stream before it decides the size of an allocation.
    if (!xdr_int(xdrs, &length) || length < 0 || !xdrCountFits_(xdrs, length, 1)) {
        return 0;
    }
    // Read into a zeroed buffer with room for the terminator and padding, and
    // keep a copy of the text.
    char* buffer = static_cast<char*>(calloc(static_cast<size_t>(length) + 5, 1));
    if (buffer == nullptr) {
        return 0;
    }
    if (length > 0 && !xdr_opaque(xdrs, buffer, static_cast<u_int>(length))) {
        free(buffer);
        return 0;
    }
    // The copy ends at the first zero byte, so a text with one inside is cut there.
    value->data.s = strdup(buffer);
    free(buffer);
    return value->data.s != nullptr ? 1 : 0;
}

}  // namespace

// typeRow uses the type number as the index, so the rows must stay in the order of the type
// constants. A size function takes the place of the fixed size, as for texts. The first row has no
// coder, so such a value cannot be sent.
const xvalueType xvalueTypes[XVALUE_TYPES] = {
    {"unknown", nullptr, nullptr, 0, nullptr, nullptr},
    {"int", setInt, nullptr, 4, nullptr, codeInt},
    {"unsigned int", setUint, nullptr, 4, nullptr, codeUint},
    {"float", setFloat, nullptr, 4, nullptr, codeFloat},
    {"long64", setLong64, nullptr, 8, nullptr, codeLong64},
    {"string", setString, finiString, 0, sizeString, codeString},
};

namespace {

// Null for a number outside the table, which the callers treat as a type with nothing to do.
const xvalueType* typeRow(int type) {
    return type >= 0 && type < XVALUE_TYPES ? &xvalueTypes[type] : nullptr;
}

int valueSize(const xvalue* value) {
    const xvalueType* row = typeRow(value->type);
    if (row == nullptr) {
        return 0;
    }
    return row->size != nullptr ? row->size(value) : row->xdrSize;
}

}  // namespace

int xattr_init(void* attr) {
    // A zeroed attribute has type 0, the first table row, so setting or releasing its value frees
    // nothing.
    memset(attr, 0, sizeof(xattr));
    return 0;
}

void xattr_fini(void* attr) {
    xvalueFree_(&static_cast<xattr*>(attr)->value);
}

// Releases what the value owns but keeps its type. Types without a fini function own nothing.
void xvalueFree_(xvalue* value) {
    const xvalueType* row = typeRow(value->type);
    if (row != nullptr && row->fini != nullptr) {
        row->fini(value);
    }
}

void xvalueSetV_(xvalue* value, int type, va_list args) {
    // The old value is released first, so the value must be initialised, and a new text must not
    // point into the old one.
    xvalueFree_(value);
    memset(&value->data, 0, sizeof value->data);
    value->type = type;
    const xvalueType* row = typeRow(type);
    if (row != nullptr && row->set != nullptr) {
        // Where va_list is an array type, a parameter of that type is really a pointer and its
        // address would have the wrong type. A local copy gives the setters a proper va_list
        // pointer.
        va_list copy;
        va_copy(copy, args);
        row->set(value, &copy);
        va_end(copy);
    }
}

// The argument after the type must match it, such as an int64_t for a long64; nothing checks this.
void xvalueSet_(xvalue* value, int type, ...) {
    va_list args;
    va_start(args, type);
    xvalueSetV_(value, type, args);
    va_end(args);
}

namespace {

// A new initialised node, or null.
xtreeNode* newNode() {
    auto* node = static_cast<xtreeNode*>(malloc(sizeof(xtreeNode)));
    if (node != nullptr) {
        xtreeNodeInit_(node);
    }
    return node;
}

}  // namespace

// Whatever the node held is forgotten, not freed. The children array stores pointers, so a child
// keeps its address when the array moves.
void xtreeNodeInit_(xtreeNode* node) {
    node->kind = 0;
    node->index = 0;
    xarrayInit_(&node->attrs, kGrowStep, sizeof(xattr), xattr_init, xattr_fini);
    xarrayInit_(&node->children, kGrowStep, sizeof(xtreeNode*), xtreeChildInit_, xtreeChildFini_);
}

// Releases the contents but not the node, so it also suits a node that was not allocated by
// itself. Kind and index stay.
void xtreeNodeFini_(xtreeNode* node) {
    if (node == nullptr) {
        return;
    }
    xarrayFini_(&node->children);
    xarrayFini_(&node->attrs);
}

// Hook of the children array: each growth of that array creates the child node as well.
int xtreeChildInit_(void* slot) {
    xtreeNode* child = newNode();
    if (child == nullptr) {
        return kNoMemory;
    }
    *static_cast<xtreeNode**>(slot) = child;
    return 0;
}

void xtreeChildFini_(void* slot) {
    xtreeNode** child = static_cast<xtreeNode**>(slot);
    // Recursion runs through here: freeing a node releases its children array, whose fini hook
    // frees each child in turn. A null slot is accepted.
    freeHostTopology_(*child);
    *child = nullptr;
}

int hostTopologyInit(xtreeNode* node) {
    xtreeNodeInit_(node);
    return 0;
}

void freeHostTopology_(xtreeNode* node) {
    if (node == nullptr) {
        return;
    }
    xtreeNodeFini_(node);
    // The node must come from malloc, as newNode provides.
    free(node);
}

// A linear search that returns the first match. The address holds until an attribute is added to
// the node.
xattr* xtreeFindAttr_(xtreeNode* node, int key) {
    for (int i = 0; node != nullptr && i < node->attrs.count; ++i) {
        xattr* attr = &static_cast<xattr*>(node->attrs.data)[i];
        if (attr->key == key) {
            return attr;
        }
    }
    return nullptr;
}

xattr* xtreeGetAttr_(xtreeNode* node, int position) {
    if (node == nullptr || position < 0 || position >= node->attrs.count) {
        return nullptr;
    }
    return &static_cast<xattr*>(node->attrs.data)[position];
}

int xtreeSetAttr_(xtreeNode* node, int key, int type, ...) {
    if (node == nullptr) {
        return -1;
    }
    // An existing key keeps its place and gets the new value, so this function adds no duplicates.
    // For a new key the slot arrives zeroed, and the release of the old value finds nothing.
    xattr* attr = xtreeFindAttr_(node, key);
    if (attr == nullptr) {
        void* slot = nullptr;
        int rc = xarrayGrow_(&node->attrs, &slot);
        if (rc < 0) {
            return rc;
        }
        attr = static_cast<xattr*>(slot);
        attr->key = key;
    }
    va_list args;
    va_start(args, type);
    xvalueSetV_(&attr->value, type, args);
    va_end(args);
    return 0;
}

// The children array's init hook has already allocated the node. The parent owns it; the caller
// gets a pointer to fill it.
int xtreeAddChild_(xtreeNode* node, xtreeNode** child) {
    if (node == nullptr) {
        return -1;
    }
    void* slot = nullptr;
    int rc = xarrayGrow_(&node->children, &slot);
    if (rc == 0 && child != nullptr) {
        *child = *static_cast<xtreeNode**>(slot);
    }
    return rc;
}

// On success the parent owns the child and will free it, so it must come from malloc and have no
// other parent. On failure it still belongs to the caller.
int xtreeAppendChild_(xtreeNode* node, xtreeNode* child) {
    if (node == nullptr) {
        return -1;
    }
    return xarrayAppendCopy_(&node->children, &child);
}

xtreeNode* xtreeGetChild_(xtreeNode* node, int position) {
    if (node == nullptr || position < 0 || position >= node->children.count) {
        return nullptr;
    }
    return static_cast<xtreeNode**>(node->children.data)[position];
}

namespace {

// The const versions cast for the shared lookup functions, which change nothing in the node.
const xtreeNode* childAt(const xtreeNode* node, int position) {
    return xtreeGetChild_(const_cast<xtreeNode*>(node), position);
}

const xattr* attrAt(const xtreeNode* node, int position) {
    return xtreeGetAttr_(const_cast<xtreeNode*>(node), position);
}

const xattr* findAttr(const xtreeNode* node, int key) {
    return xtreeFindAttr_(const_cast<xtreeNode*>(node), key);
}

// A copy of the value; a text is copied, so the copy owns its own.
int copyValue(xvalue* to, const xvalue* from) {
    *to = *from;
    // The plain assignment has copied the pointer, so for a moment both values name one text.
    // Without the strdup both would free it.
    if (from->type == XVALUE_STRING && from->data.s != nullptr) {
        to->data.s = strdup(from->data.s);
        if (to->data.s == nullptr) {
            // With an unknown type the failed copy owns nothing and can be released like any
            // other.
            to->type = XVALUE_UNKNOWN;
            return kNoMemory;
        }
    }
    return 0;
}

// Kind, index and attributes of the source, once.
int copyNodeOnly(xtreeNode* node, const xtreeNode* source) {
    node->kind = source->kind;
    node->index = source->index;
    // Attributes are appended without comparing keys, so a second call on the same node would
    // double them.
    for (int i = 0; i < source->attrs.count; ++i) {
        const xattr* from = attrAt(source, i);
        void* slot = nullptr;
        int rc = xarrayGrow_(&node->attrs, &slot);
        if (rc < 0) {
            return rc;
        }
        xattr* to = static_cast<xattr*>(slot);
        to->key = from->key;
        rc = copyValue(&to->value, &from->value);
        if (rc < 0) {
            return rc;
        }
    }
    return 0;
}

// The kinds a simplified copy keeps. Nodes of other kinds drop out and their children move up.
bool isSimplifiedKind(int kind) {
    return kind == XTREE_NUMA || kind == XTREE_SOCKET || kind == XTREE_CORE || kind == XTREE_PU;
}

bool puListed(int index, const uint16_t* list, int count) {
    // This count is a marker that accepts every PU; the list is not read and may be null.
    if (count == XTREE_ALL_PUS) {
        return true;
    }
    for (int i = 0; list != nullptr && i < count; ++i) {
        if (list[i] == index) {
            return true;
        }
    }
    return false;
}

// Drops the last child of the node again.
void dropLastChild(xtreeNode* node) {
    if (node->children.count > 0) {
        // The count drops before the release, so the array no longer includes the slot. Its
        // capacity stays for the next child.
        --node->children.count;
        xtreeChildFini_(static_cast<xtreeNode**>(node->children.data) + node->children.count);
    }
}

}  // namespace

const char* xtreeKindName_(int kind) {
    static const char* const names[] = {"Cluster", "Host", "NUMA",  "Socket", "Cache",
                                        "core",    "PU",   "Group", "Bridge", "PCI Device"};
    // The table starts with kind 1, hence the index kind - 1. Its order must follow the kind
    // constants.
    return kind >= XTREE_CLUSTER && kind <= XTREE_PCI_DEVICE ? names[kind - 1] : "UNKNOWN";
}

const char* xtreeAttrName_(int key) {
    static const char* const names[] = {
        "Name", "Flags",       "Cache Size", "Node Memory", "Node Used Memory",
        "L",    "Bind Enable", "Node in-use"};
    return key >= XATTR_NAME && key <= XATTR_NODE_IN_USE ? names[key - 1] : "UNKNOWN";
}

int xtreeCopyInto_(xtreeNode* node, const xtreeNode* source) {
    if (node == nullptr || source == nullptr) {
        return -1;
    }
    // Meant for a fresh node: attributes and children are added to whatever it has. After a
    // failure the node keeps the part copied so far, which its owner can release as usual.
    int rc = copyNodeOnly(node, source);
    for (int i = 0; rc == 0 && i < source->children.count; ++i) {
        xtreeNode* child = nullptr;
        rc = xtreeAddChild_(node, &child);
        if (rc == 0) {
            rc = xtreeCopyInto_(child, childAt(source, i));
        }
    }
    return rc;
}

xtreeNode* xtreeDup_(const xtreeNode* root) {
    xtreeNode* copy = root != nullptr ? newNode() : nullptr;
    // Running out of memory partway gives a shorter copy, not null.
    if (copy != nullptr) {
        (void)xtreeCopyInto_(copy, root);
    }
    return copy;
}

int xtreeCopySimplified_(xtreeNode* parent, const xtreeNode* source) {
    if (parent == nullptr || source == nullptr) {
        return -1;
    }
    // While a node is left out, this stays the given parent, so its children attach there. For
    // Host, Cache, core the core lands directly under the copy of the host.
    xtreeNode* under = parent;
    if (isSimplifiedKind(source->kind)) {
        int rc = xtreeAddChild_(parent, &under);
        if (rc == 0) {
            rc = copyNodeOnly(under, source);
        }
        if (rc < 0) {
            return rc;
        }
    }
    for (int i = 0; i < source->children.count; ++i) {
        int rc = xtreeCopySimplified_(under, childAt(source, i));
        if (rc < 0) {
            return rc;
        }
    }
    return 0;
}

xtreeNode* xtreeDupSimplified_(const xtreeNode* root) {
    xtreeNode* copy = root != nullptr ? newNode() : nullptr;
    if (copy == nullptr || copyNodeOnly(copy, root) < 0) {
        // Returns null when there is no node, or the copy with the attributes that fitted.
        return copy;
    }
    if (isSimplifiedKind(root->kind)) {
        // The root's own kind is kept too: as the copy's first child.
        (void)xtreeCopySimplified_(copy, root);
    } else {
        for (int i = 0; i < root->children.count; ++i) {
            if (xtreeCopySimplified_(copy, childAt(root, i)) < 0) {
                break;
            }
        }
    }
    return copy;
}

// Returns how many listed PUs lie in this subtree, the source itself included. For a core with PUs
// 0 and 1 and a list holding 1, child 0 is dropped, child 1 stays, and the core is copied with a
// result of 1.
int xtreeFilterPUsInto_(xtreeNode* node, const xtreeNode* source, const uint16_t* list, int count) {
    if (node == nullptr || source == nullptr) {
        return 0;
    }
    int kept = 0;
    if (source->kind == XTREE_PU) {
        kept = puListed(source->index, list, count) ? 1 : 0;
    }
    for (int i = 0; i < source->children.count; ++i) {
        xtreeNode* child = nullptr;
        // The child is added before it is known to be needed, since the recursion must have a node
        // to fill.
        if (xtreeAddChild_(node, &child) < 0) {
            break;
        }
        int below = xtreeFilterPUsInto_(child, childAt(source, i), list, count);
        if (below <= 0) {
            dropLastChild(node);
        }
        kept += below > 0 ? below : 0;
    }
    // Kind, index and attributes come last, when the subtree is known to hold a PU. A node without
    // one stays bare for the caller to drop.
    if (kept > 0) {
        (void)copyNodeOnly(node, source);
    }
    return kept;
}

xtreeNode* xtreeFilterPUs_(const xtreeNode* root, const uint16_t* list, int count) {
    xtreeNode* copy = root != nullptr ? newNode() : nullptr;
    // With a result above 0 the node's own fields are already copied, so copying them again here
    // would double the attributes.
    if (copy != nullptr && xtreeFilterPUsInto_(copy, root, list, count) <= 0) {
        // The root is always there, kept PUs or not.
        (void)copyNodeOnly(copy, root);
    }
    return copy;
}

int xtreeWalkPre_(xtreeNode* node, void (*function)(xtreeNode* node)) {
    if (node == nullptr) {
        return -1;
    }
    // The function runs before the children are visited and may change them. It must not free the
    // node, which the loop still reads.
    function(node);
    for (int i = 0; i < node->children.count; ++i) {
        (void)xtreeWalkPre_(xtreeGetChild_(node, i), function);
    }
    return 0;
}

int xtreeWalkPost_(xtreeNode* node, void* argument, void (*function)(xtreeNode* node, void* arg)) {
    if (node == nullptr) {
        return -1;
    }
    for (int i = 0; i < node->children.count; ++i) {
        (void)xtreeWalkPost_(xtreeGetChild_(node, i), argument, function);
    }
    // The children come first, and the node is not read again after the function returns.
    function(node, argument);
    return 0;
}

int xtreeCountKind_(const xtreeNode* node, int kind) {
    int count = 0;
    for (int i = 0; node != nullptr && i < node->children.count; ++i) {
        const xtreeNode* child = childAt(node, i);
        // A match counts once and is not searched further, and the starting node does not count.
        // Two sockets with four cores each give 8 for the core kind.
        count += child->kind == kind ? 1 : xtreeCountKind_(child, kind);
    }
    return count;
}

xtreeNode* xtreeFindNth_(xtreeNode* node, int position, int kind) {
    for (int i = 0; node != nullptr && i < node->children.count; ++i) {
        xtreeNode* child = xtreeGetChild_(node, i);
        // A child with a higher kind number ends the search in this list, so later siblings are
        // not looked at.
        if (child->kind > kind) {
            break;
        }
        if (child->kind == kind) {
            // The position is the child's place among its siblings, not a running count over the
            // tree. With two sockets of four cores, position 1 gives the second core of the first
            // socket.
            if (i == position) {
                return child;
            }
            continue;
        }
        xtreeNode* found = xtreeFindNth_(child, position, kind);
        if (found != nullptr) {
            return found;
        }
    }
    return nullptr;
}

float xtreeNodeMemory_(const xtreeNode* node) {
    const xattr* attr = node != nullptr ? findAttr(node, XATTR_NODE_MEMORY) : nullptr;
    // A missing attribute or one that is not a float counts as 0.
    return attr != nullptr && attr->value.type == XVALUE_FLOAT ? attr->value.data.f : 0.0f;
}

// Gives 0 for alike and 1 for different, not an order. Kinds, child counts and the memory of hosts
// and NUMA nodes decide; indexes and other attributes are ignored.
int xtreeCompare_(const xtreeNode* a, const xtreeNode* b) {
    if (a == nullptr || b == nullptr) {
        return a == b ? 0 : 1;
    }
    if (a->kind != b->kind || a->children.count != b->children.count) {
        return 1;
    }
    if (a->kind == XTREE_HOST || a->kind == XTREE_NUMA) {
        double am = xtreeNodeMemory_(a);
        double bm = xtreeNodeMemory_(b);
        // The tolerance is a hundred-thousandth of b's memory: for 100000 it is 1, so 100000.5 is
        // alike and 100002 is not. Two zeros are alike, because the test is strict.
        if (fabs(bm) * 0.00001 < fabs(bm - am)) {
            return 1;
        }
    }
    for (int i = 0; i < a->children.count; ++i) {
        if (xtreeCompare_(childAt(a, i), childAt(b, i)) != 0) {
            return 1;
        }
    }
    return 0;
}

namespace {

// The kinds that get a line of their own when printed. PUs appear within their parent's line.
bool listedKind(int kind) {
    return kind == XTREE_HOST || kind == XTREE_NUMA || kind == XTREE_SOCKET || kind == XTREE_CORE;
}

std::string memoryText(const xtreeNode* node, int key, int unit) {
    const xattr* attr = findAttr(node, key);
    double v = attr != nullptr && attr->value.type == XVALUE_FLOAT ? attr->value.data.f : 0.0;
    char text[64];
    // The value is cast to int below, so it must be under 2^31. Missing, zero, negative and larger
    // values are shown as 0 with a unit letter.
    if (v > 0 && v < 2147483648.0) {
        if (unit == -1 || unit == 0) {
            snprintf(text, sizeof text, "%dM", static_cast<int>(v));
        } else {
            float scaled = 0;
            int shown = unit;
            scaleToDisplayFloat_(static_cast<int>(v), unit, &scaled, &shown);
            // The scaling may choose another unit than the one asked for, so the letter is taken
            // from its answer.
            char letter = shown >= 0 && shown < 7 ? VYR_UNIT_C[shown] : 'M';
            snprintf(text, sizeof text, "%g%c", static_cast<double>(scaled), letter);
        }
    } else {
        // Outside the unit letters, -1 shows megabytes as 0 does.
        char letter = unit >= 0 && unit < 7 ? VYR_UNIT_C[unit] : 'M';
        snprintf(text, sizeof text, "0%c", letter);
    }
    return text[0] != '\0' ? text : "-";
}

std::string puList(const xtreeNode* node, bool detailed) {
    std::string list;
    // The first child decides: unless it is a PU the list is empty, even if PUs follow.
    const xtreeNode* first = childAt(node, 0);
    if (first == nullptr || first->kind != XTREE_PU) {
        return list;
    }
    for (int i = 0; i < node->children.count; ++i) {
        const xtreeNode* child = childAt(node, i);
        if (child->kind != XTREE_PU) {
            continue;
        }
        char item[32];
        if (detailed) {
            const xattr* inUse = findAttr(child, XATTR_NODE_IN_USE);
            bool busy =
                inUse != nullptr && inUse->value.type == XVALUE_INT && inUse->value.data.i == 1;
            // With PUs 0, 1 and 2, of which 1 is in use, the detailed list is "0 *1 2" once the
            // last blank is removed.
            snprintf(item, sizeof item, "%s%d ", busy ? "*" : "", child->index);
        } else {
            snprintf(item, sizeof item, "%d ", child->index);
        }
        list += item;
    }
    if (!list.empty()) {
        list.pop_back();
    }
    return list;
}

}  // namespace

void xtreePrintNode_(const xtreeNode* node, int level, const xtreePrintOpts* options) {
    if (node == nullptr || options == nullptr || !listedKind(node->kind)) {
        return;
    }
    bool detailed = (options->flags & XTREE_PRINT_DETAILED) != 0;
    std::string pus = puList(node, detailed);
    // Points into the string above, which must stay unchanged until the line is printed.
    const char* cpus = pus.c_str();
    // Printed as the width of an empty text: indent 2 at level 3 gives 14 blanks.
    int indent = static_cast<int>(options->indent) + 4 * level;
    const char* name = xtreeKindName_(node->kind);
    switch (node->kind) {
        case XTREE_HOST: {
            const char* trailer =
                (options->flags & XTREE_PRINT_TRAILER) != 0 && options->text ? options->text : "";
            std::string memory = memoryText(node, XATTR_NODE_MEMORY, options->unit);
            if (pus.empty()) {
                printf("%*s%s[%s] %s\n", indent, "", name, memory.c_str(), trailer);
            } else {
                printf("%*s%s[%s](%s) %s\n", indent, "", name, memory.c_str(), cpus, trailer);
            }
            break;
        }
        case XTREE_NUMA: {
            std::string memory = memoryText(node, XATTR_NODE_MEMORY, options->unit);
            std::string used = memoryText(node, XATTR_NODE_USED_MEMORY, options->unit);
            // The detailed form puts used memory before the total, as in "NUMA[0: 1G / 4G]"; the
            // short form shows the total alone.
            if (detailed && pus.empty()) {
                printf("%*s%s[%d: %s / %s]\n", indent, "", name, node->index, used.c_str(),
                       memory.c_str());
            } else if (detailed) {
                printf("%*s%s[%d: %s / %s] (%s)\n", indent, "", name, node->index, used.c_str(),
                       memory.c_str(), cpus);
            } else if (pus.empty()) {
                printf("%*s%s[%d: %s]\n", indent, "", name, node->index, memory.c_str());
            } else {
                printf("%*s%s[%d: %s] (%s)\n", indent, "", name, node->index, memory.c_str(), cpus);
            }
            break;
        }
        // After the check at the top, sockets and cores are left. The index appears in the
        // detailed form, and a socket has a blank before its PUs: "Socket (0 1)", but "core(0 1)".
        default: {
            char number[16] = "";
            if (detailed) {
                snprintf(number, sizeof number, "%d", node->index);
            }
            if (pus.empty()) {
                printf("%*s%s%s\n", indent, "", name, number);
            } else if (node->kind == XTREE_SOCKET) {
                printf("%*s%s%s (%s)\n", indent, "", name, number, cpus);
            } else {
                printf("%*s%s%s(%s)\n", indent, "", name, number, cpus);
            }
            break;
        }
    }
}

void xtreePrint_(const xtreeNode* node, int level, const xtreePrintOpts* options) {
    if (node == nullptr) {
        return;
    }
    xtreePrintNode_(node, level, options);
    for (int i = 0; i < node->children.count; ++i) {
        const xtreeNode* child = childAt(node, i);
        // The PUs are already in the line of their parent, and whatever follows the first one is
        // not printed either.
        if (child->kind == XTREE_PU) {
            break;
        }
        if (child->kind == XTREE_CORE) {
            // A core's PUs are in its own line.
            xtreePrintNode_(child, level + 1, options);
        } else if (child->kind == XTREE_CACHE) {
            // A cache has no line of its own, so its level is not raised and its children are
            // indented as if they hung from the cache's parent.
            xtreePrint_(child, level, options);
        } else {
            xtreePrint_(child, level + 1, options);
        }
    }
}

void dumpHostTopology(const xtreeNode* node, int depth) {
    if (node == nullptr) {
        return;
    }
    const char* tag = "dumpHostTopology";
    const xattr* gpus = findAttr(node, XATTR_AVAIL_GPUS);
    // For a PCI device the bus id is logged even if the node also has a GPU count. Unlike the
    // printing functions, this one logs nodes of all kinds.
    if (node->kind == XTREE_PCI_DEVICE) {
        const xattr* busId = findAttr(node, XATTR_PCI_BUS_ID);
        const char* text =
            busId != nullptr && busId->value.type == XVALUE_STRING && busId->value.data.s != nullptr
                ? busId->value.data.s
                : "UNKOWN";
        vy_syslog(LOG_DEBUG2, "%s: level-%d %s, GPU busid = %s", tag, depth,
                  xtreeKindName_(node->kind), text);
    } else if (gpus != nullptr) {
        vy_syslog(LOG_DEBUG2, "%s: level-%d %s, avail gpus = %d", tag, depth,
                  xtreeKindName_(node->kind), gpus->value.data.i);
    } else {
        vy_syslog(LOG_DEBUG2, "%s: level-%d %s", tag, depth, xtreeKindName_(node->kind));
    }
    for (int i = 0; i < node->children.count; ++i) {
        dumpHostTopology(childAt(node, i), depth + 1);
    }
}

namespace {

// Wire order: kind, index, attribute count, the attributes as key word and value, child count,
// then each child in the same form.
int encodeNode(XDR* xdrs, xtreeNode* node) {
    if (!xdr_int(xdrs, &node->kind) || !xdr_int(xdrs, &node->index) ||
        !xdr_int(xdrs, &node->attrs.count)) {
        return 0;
    }
    for (int i = 0; i < node->attrs.count; ++i) {
        xattr* attr = xtreeGetAttr_(node, i);
        const xvalueType* row = typeRow(attr->value.type);
        // The attribute count is already on the wire, so an attribute without a coder cannot be
        // skipped and the whole encode fails.
        if (row == nullptr || row->code == nullptr) {
            return 0;
        }
        // The type sits above bit 20 and the key below it: type 5 with key 1 gives 0x500001.
        u_int word = (static_cast<u_int>(attr->value.type) << 20) |
                     (static_cast<u_int>(attr->key) & XATTR_KEY_MASK);
        if (!xdr_u_int(xdrs, &word) || !row->code(xdrs, &attr->value)) {
            return 0;
        }
    }
    if (!xdr_int(xdrs, &node->children.count)) {
        return 0;
    }
    for (int i = 0; i < node->children.count; ++i) {
        if (!encodeNode(xdrs, xtreeGetChild_(node, i))) {
            return 0;
        }
    }
    return 1;
}

int decodeNode(XDR* xdrs, xtreeNode* node, int depth) {
    // Read into a local, not into the array's count, which xarrayGrow_ raises by itself for each
    // element.
    int count = 0;
    // The depth limit bounds the recursion, as the nesting comes from the stream; the root is at
    // depth 1. Counts are checked against the stream before anything is allocated for them.
    if (depth > XTREE_MAX_DEPTH || !xdr_int(xdrs, &node->kind) || !xdr_int(xdrs, &node->index) ||
        !xdr_int(xdrs, &count) || !xdrCountFits_(xdrs, count, kMinAttrBytes)) {
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        u_int word = 0;
        if (!xdr_u_int(xdrs, &word)) {
            return 0;
        }
        int type = static_cast<int>(word >> 20);
        // Type 0 has no coder, so it is refused along with numbers beyond the table.
        if (type < XVALUE_INT || type > XVALUE_STRING) {
            return 0;
        }
        void* slot = nullptr;
        if (xarrayGrow_(&node->attrs, &slot) < 0) {
            return 0;
        }
        xattr* attr = static_cast<xattr*>(slot);
        attr->key = static_cast<int>(word & XATTR_KEY_MASK);
        if (!xvalueTypes[type].code(xdrs, &attr->value)) {
            return 0;
        }
        // The type is set once the value is whole, so that a failed text
        // leaves nothing for the release to free.
        attr->value.type = type;
    }
    if (!xdr_int(xdrs, &count) || !xdrCountFits_(xdrs, count, kMinNodeBytes)) {
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        xtreeNode* child = nullptr;
        // The child hangs in the tree before it is decoded, so after a failure at any depth
        // releasing the root frees it all.
        if (xtreeAddChild_(node, &child) < 0 || !decodeNode(xdrs, child, depth + 1)) {
            return 0;
        }
    }
    return 1;
}

}  // namespace

int xtree_xdr(XDR* xdrs, xtreeNode* node) {
    if (node == nullptr) {
        return 0;
    }
    switch (xdrs->x_op) {
        case XDR_ENCODE:
            return encodeNode(xdrs, node);
        case XDR_DECODE:
            return decodeNode(xdrs, node, 1);
        // Nothing is released here and the result is 0; trees are released with freeHostTopology_.
        case XDR_FREE:
            break;
    }
    return 0;
}

int xdrsize_xtree_(const xtreeNode* node) {
    if (node == nullptr) {
        return 0;
    }
    // Kind, index and attribute count take 12 bytes and the child count below another 4. A bare
    // node takes 16, one with a single int attribute 12 + 8 + 4 = 24.
    int size = 12;
    for (int i = 0; i < node->attrs.count; ++i) {
        const xattr* attr = attrAt(node, i);
        if (attr->value.type != XVALUE_UNKNOWN) {
            size += 4 + valueSize(&attr->value);
        }
    }
    size += 4;
    for (int i = 0; i < node->children.count; ++i) {
        size += xdrsize_xtree_(childAt(node, i));
    }
    return size;
}
