/*
 * Encodes C structs described by field tables with xdr_complex, decodes them again, and checks
 * both the bytes on the wire and the rebuilt structs. A test encodes into one Wire, copies its
 * bytes into a second one and decodes from there, with the length that was sent as the limit.
 * layoutOf parses the same bytes on its own, so the tests can check the format and find the words
 * they want to damage. A struct that was decoded successfully is released with freeComplex_ and
 * the table it was decoded with.
 */
#include "batchlib/comm/describedStruct.h"

#include <gtest/gtest.h>
#include <rpc/xdr.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/comm/complexMetadata.h"

namespace {

// A memory stream over a zeroed buffer.
struct Wire {
    // The stream keeps a bare pointer to this buffer, so a test that assigns new bytes calls
    // xdrmem_create again before it decodes. That call also lowers the limit from 8192 to the
    // length in use.
    std::vector<char> bytes = std::vector<char>(8192, 0);
    XDR xdrs{};
    explicit Wire(xdr_op op) { xdrmem_create(&xdrs, bytes.data(), 8192, op); }
    ~Wire() { xdr_destroy(&xdrs); }
    u_int pos() { return xdr_getpos(&xdrs); }
};

// What a message holds: its type triples and its object headers, and where
// each object's contents start.
struct Layout {
    std::vector<std::vector<int>> types;  // type number, then the triples
    struct Object {
        int num, type, count, size;
        // Offset of the first byte after the object's 16-byte header; at - 16 is therefore the
        // header itself.
        size_t at;
    };
    std::vector<Object> objects;
};

// XDR words are big-endian, so ntohl gives the host value. The caller keeps at + 4 within the
// buffer.
int wordAt(const std::vector<char>& bytes, size_t at) {
    return static_cast<int>(ntohl(*reinterpret_cast<const uint32_t*>(&bytes[at])));
}

void setWord(std::vector<char>& bytes, size_t at, int value) {
    uint32_t net = htonl(static_cast<uint32_t>(value));
    memcpy(&bytes[at], &net, 4);
}

// Walks a message: a count of types, then for each type its number, its field count and three
// words per field, then the objects. An object is a header of four words followed by size bytes,
// and a header with number -1 ends the list. There are no bounds checks, so the message must be
// complete.
Layout layoutOf(const std::vector<char>& bytes) {
    Layout layout;
    size_t at = 0;
    int count = wordAt(bytes, at);
    at += 4;
    for (int t = 0; t < count; ++t) {
        std::vector<int> type{wordAt(bytes, at)};
        int fields = wordAt(bytes, at + 4);
        at += 8;
        // The offset advances together with i, so after the loop it stands at the next type or,
        // after the last one, at the first object header.
        for (int i = 0; i < 3 * fields; ++i, at += 4) {
            type.push_back(wordAt(bytes, at));
        }
        layout.types.push_back(type);
    }
    for (;;) {
        Layout::Object object{wordAt(bytes, at), wordAt(bytes, at + 4), wordAt(bytes, at + 8),
                              wordAt(bytes, at + 12), at + 16};
        at += 16;
        if (object.num == -1) {
            break;
        }
        layout.objects.push_back(object);
        at += static_cast<size_t>(object.size);
    }
    return layout;
}

// Two pointers that may point at one int.
struct twoRefs {
    int* first;
    int* second;
};
// The row numbered -1 ends the table, and its offset column holds the size of the whole struct.
const structInfo kTwoRefs[] = {
    {0, "first", offsetof(twoRefs, first), FIELDTYPE_POINTER, &xdr_prim_int, nullptr},
    {1, "second", offsetof(twoRefs, second), FIELDTYPE_POINTER, &xdr_prim_int, nullptr},
    {-1, nullptr, sizeof(twoRefs), FIELDTYPE_END, nullptr, nullptr},
};

// An older receiver's proxyReq: it does not know field 4.
const structInfo kOldProxyReq[] = {
    {0, "options", offsetof(proxyReq, options), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {1, "fromHost", offsetof(proxyReq, fromHost), FIELDTYPE_ELEM, &xdr_prim_string, nullptr},
    {2, "fromIPaddrs", offsetof(proxyReq, fromIPaddrs), FIELDTYPE_ELEM, &xdr_prim_string, nullptr},
    {3, "fromPort", offsetof(proxyReq, fromPort), FIELDTYPE_ELEM, &xdr_prim_int, nullptr},
    {-1, nullptr, sizeof(proxyReq), FIELDTYPE_END, nullptr, nullptr},
};

}  // namespace

TEST(DescribedStruct, QueueOfPairsRoundTrips) {
    char k1[] = "alpha", v1[] = "one", k2[] = "beta", v2[] = "";
    KVPair pairs[2] = {{k1, v1}, {k2, v2}};
    queueKVP sent{2, pairs};
    Wire out(XDR_ENCODE);
    ASSERT_EQ(xdr_complex(&out.xdrs, &sent, _structinfo_queueKVP), 1);
    u_int length = out.pos();
    // The size computed from the struct may exceed the real length but must not fall short of it,
    // or a buffer allocated with it would be too small.
    EXPECT_LE(static_cast<int>(length), xdrsize_complex(&sent, _structinfo_queueKVP));

    Layout layout = layoutOf(out.bytes);
    ASSERT_EQ(layout.types.size(), 2u);
    // After the type's number comes one triple per field. Field 0 is a plain int, {0, 4, -1}, and
    // field 1 points to objects of type 1, {1, 4, 1}. The two texts of type 1 carry -2 in the
    // middle and, like the int, -1 because they refer to no other type.
    EXPECT_EQ(layout.types[0], (std::vector<int>{0, 0, 4, -1, 1, 4, 1}));
    EXPECT_EQ(layout.types[1], (std::vector<int>{1, 0, -2, -1, 1, -2, -1}));
    ASSERT_EQ(layout.objects.size(), 2u);
    EXPECT_EQ(layout.objects[0].num, 0);
    EXPECT_EQ(layout.objects[1].num, 1);
    EXPECT_EQ(layout.objects[1].type, 1);
    EXPECT_EQ(layout.objects[1].count, 2);

    Wire in(XDR_DECODE);
    in.bytes = out.bytes;
    xdrmem_create(&in.xdrs, in.bytes.data(), length, XDR_DECODE);
    queueKVP got{};
    ASSERT_EQ(xdr_complex(&in.xdrs, &got, _structinfo_queueKVP), 1);
    ASSERT_EQ(got.numkvs, 2);
    ASSERT_NE(got.kvs, nullptr);
    EXPECT_STREQ(got.kvs[0].key, "alpha");
    EXPECT_STREQ(got.kvs[0].val, "one");
    EXPECT_STREQ(got.kvs[1].key, "beta");
    EXPECT_STREQ(got.kvs[1].val, "");
    freeComplex_(&got, _structinfo_queueKVP);
    // Freeing also clears the struct, so no stale pointer stays behind.
    EXPECT_EQ(got.numkvs, 0);
    EXPECT_EQ(got.kvs, nullptr);
}

TEST(DescribedStruct, EmptyQueues) {
    queueKVP none{0, nullptr};
    Wire out(XDR_ENCODE);
    ASSERT_EQ(xdr_complex(&out.xdrs, &none, _structinfo_queueKVP), 1);
    // A null array adds no object, which leaves the root alone.
    EXPECT_EQ(layoutOf(out.bytes).objects.size(), 1u);
    // A count of 0 with an array: an object of size 0, which cannot travel.
    KVPair pair{nullptr, nullptr};
    queueKVP dangling{0, &pair};
    Wire again(XDR_ENCODE);
    EXPECT_EQ(xdr_complex(&again.xdrs, &dangling, _structinfo_queueKVP), 0);
}

TEST(DescribedStruct, ProxyRequestAndAnOlderReceiver) {
    char bytes[] = "abcde";
    OPAQUEDATA data{5, bytes};
    char host[] = "hostA";
    proxyReq sent{7, host, nullptr, 6881, &data};
    Wire out(XDR_ENCODE);
    ASSERT_EQ(xdr_complex(&out.xdrs, &sent, _structinfo_proxyReq), 1);
    Layout layout = layoutOf(out.bytes);
    ASSERT_EQ(layout.types.size(), 2u);
    EXPECT_EQ(layout.types[0],
              (std::vector<int>{0, 0, 4, -1, 1, -2, -1, 2, -2, -1, 3, 4, -1, 4, 4, 1}));
    // This type lists no fields, so only its number is left.
    EXPECT_EQ(layout.types[1], (std::vector<int>{1}));

    // The same bytes go to both receivers. The older table has no row 4, so that field is passed
    // over and data keeps the null from got{}, while fields 0 to 3 arrive as usual.
    for (const structInfo* receiver : {_structinfo_proxyReq, kOldProxyReq}) {
        Wire in(XDR_DECODE);
        in.bytes = out.bytes;
        xdrmem_create(&in.xdrs, in.bytes.data(), out.pos(), XDR_DECODE);
        proxyReq got{};
        ASSERT_EQ(xdr_complex(&in.xdrs, &got, receiver), 1);
        EXPECT_EQ(got.options, 7);
        EXPECT_STREQ(got.fromHost, "hostA");
        EXPECT_EQ(got.fromIPaddrs, nullptr);  // a null text travels as -1
        EXPECT_EQ(got.fromPort, 6881);
        if (receiver == kOldProxyReq) {
            EXPECT_EQ(got.data, nullptr);
        } else {
            ASSERT_NE(got.data, nullptr);
            ASSERT_EQ(got.data->count, 5);
            EXPECT_EQ(std::string(got.data->data, 5), "abcde");
        }
        freeComplex_(&got, receiver);
        EXPECT_EQ(got.fromHost, nullptr);
    }
    EXPECT_EQ(xdrsize_OPAQUEDATA_(&data), 28);
    EXPECT_EQ(xdrsize_OPAQUEDATA_(nullptr), 8);
}

TEST(DescribedStruct, SharedObjectTravelsOnce) {
    int value = 42;
    twoRefs sent{&value, &value};
    Wire out(XDR_ENCODE);
    ASSERT_EQ(xdr_complex(&out.xdrs, &sent, kTwoRefs), 1);
    // The root and one int: the second pointer refers to the object that the first one already
    // sent.
    EXPECT_EQ(layoutOf(out.bytes).objects.size(), 2u);
    Wire in(XDR_DECODE);
    in.bytes = out.bytes;
    xdrmem_create(&in.xdrs, in.bytes.data(), out.pos(), XDR_DECODE);
    twoRefs got{};
    ASSERT_EQ(xdr_complex(&in.xdrs, &got, kTwoRefs), 1);
    ASSERT_NE(got.first, nullptr);
    // Both pointers must lead to one allocation, as they did in the sender. freeComplex_ then
    // meets the same address twice and must release it once.
    EXPECT_EQ(got.first, got.second);
    EXPECT_EQ(*got.first, 42);
    freeComplex_(&got, kTwoRefs);
}

TEST(DescribedStruct, HostileMessagesAreRefused) {
    char k1[] = "a", v1[] = "b";
    KVPair pairs[2] = {{k1, v1}, {k1, v1}};
    queueKVP sent{2, pairs};
    Wire out(XDR_ENCODE);
    ASSERT_EQ(xdr_complex(&out.xdrs, &sent, _structinfo_queueKVP), 1);
    u_int length = out.pos();
    Layout layout = layoutOf(out.bytes);
    // The type table takes 4 + 32 + 32 = 68 bytes and the root's header 16, so the root's contents
    // start at 84. The first word there is the count, the second the number of the array object.
    size_t root = layout.objects[0].at;
    // Start of the array's header, whose words are number, type, count and size: + 8 hits the
    // count and + 12 the size.
    size_t array = layout.objects[1].at - 16;
    struct Case {
        const char* what;
        size_t at;
        int value;
    } cases[] = {
        {"a count beyond the array's elements", root, 3},
        {"an array object claiming more elements than its bytes", array + 8, 100000},
        {"a pointer to the root object of another type", root + 4, 0},
        {"a pointer to an object that is not there", root + 4, 9},
        {"a type count beyond the message", 0, 1 << 20},
        {"an object size beyond the message", array + 12, 1 << 20},
        {"no root object", root - 16, 5},
    };
    for (const Case& c : cases) {
        // A fresh copy per case keeps exactly one word wrong at a time.
        Wire in(XDR_DECODE);
        in.bytes = out.bytes;
        setWord(in.bytes, c.at, c.value);
        xdrmem_create(&in.xdrs, in.bytes.data(), length, XDR_DECODE);
        queueKVP got{};
        EXPECT_EQ(xdr_complex(&in.xdrs, &got, _structinfo_queueKVP), 0) << c.what;
        // A refused message leaves the target zeroed, so the caller has nothing to free.
        EXPECT_EQ(got.numkvs, 0) << c.what;
        EXPECT_EQ(got.kvs, nullptr) << c.what;
    }
    // Every message cut short fails cleanly.
    for (u_int cut = 0; cut < length; cut += 4) {
        Wire in(XDR_DECODE);
        in.bytes = out.bytes;
        xdrmem_create(&in.xdrs, in.bytes.data(), cut, XDR_DECODE);
        queueKVP got{};
        EXPECT_EQ(xdr_complex(&in.xdrs, &got, _structinfo_queueKVP), 0) << cut;
    }
}

// A FIELDTYPE_ELEM row with a nested description in place of a coding routine is refused with -1.
// The rows of an accepted description belong to the caller, who hands them to freeMetadata_ with
// the count received.
TEST(DescribedStruct, ElementFieldsMustBePrimitives) {
    const structInfo wrong[] = {
        {0, "inner", 0, FIELDTYPE_ELEM, nullptr, _structinfo_kvPairElem},
        {-1, nullptr, 16, FIELDTYPE_END, nullptr, nullptr},
    };
    int count = 0;
    complexTypeRow* rows = nullptr;
    EXPECT_EQ(createMetadata(wrong, &count, &rows), -1);
    EXPECT_EQ(createMetadata(_structinfo_KVPair, &count, &rows), 0);
    EXPECT_EQ(count, 2);
    freeMetadata_(count, rows);
}
