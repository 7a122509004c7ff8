#include "batchlib/comm/xdrBlocks.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/comm/msgHeader.h"

namespace {

// An XDR memory stream over its own buffer.
class Stream {
  public:
    explicit Stream(xdr_op op, size_t size = 4096) : m_buffer(size, 0) { open(op); }
    explicit Stream(const std::vector<unsigned char>& bytes) : m_buffer(bytes) { open(XDR_DECODE); }
    ~Stream() { xdr_destroy(&m_xdrs); }
    XDR* operator->() { return &m_xdrs; }
    XDR* get() { return &m_xdrs; }
    std::vector<unsigned char> written() {
        return std::vector<unsigned char>(m_buffer.begin(), m_buffer.begin() + xdr_getpos(&m_xdrs));
    }
    // Decodes what this stream wrote.
    Stream reread() { return Stream(written()); }

  private:
    void open(xdr_op op) {
        xdrmem_create(&m_xdrs, reinterpret_cast<char*>(m_buffer.data()),
                      static_cast<u_int>(m_buffer.size()), op);
    }
    std::vector<unsigned char> m_buffer;
    XDR m_xdrs;
};

std::vector<unsigned char> words(std::initializer_list<uint32_t> values) {
    std::vector<unsigned char> out;
    for (uint32_t v : values) {
        out.push_back(static_cast<unsigned char>(v >> 24));
        out.push_back(static_cast<unsigned char>(v >> 16));
        out.push_back(static_cast<unsigned char>(v >> 8));
        out.push_back(static_cast<unsigned char>(v));
    }
    return out;
}

int codeInt(XDR* xdrs, void* value, VYRHeader*) {
    return xdr_int(xdrs, static_cast<int*>(value));
}

int codeThreeInts(XDR* xdrs, void* value, VYRHeader*) {
    int* v = static_cast<int*>(value);
    return xdr_int(xdrs, &v[0]) && xdr_int(xdrs, &v[1]) && xdr_int(xdrs, &v[2]);
}

int codeIntPlus(XDR* xdrs, void* value, VYRHeader*, void* extra) {
    int* v = static_cast<int*>(value);
    if (xdrs->x_op == XDR_DECODE) {
        if (!xdr_int(xdrs, v)) {
            return 0;
        }
        *v += *static_cast<int*>(extra);
        return 1;
    }
    return xdr_int(xdrs, v);
}

VYRHeader headerOfVersion(int version) {
    VYRHeader hdr{};
    hdr.version = static_cast<uint8_t>(version);
    return hdr;
}

}  // namespace

TEST(XdrBlocks, ArrayElementCountsItsLengthWordAndSkipsUnknownFields) {
    Stream out(XDR_ENCODE);
    int value = 42;
    ASSERT_EQ(xdr_arrayElement(out.get(), &value, nullptr, codeInt, nullptr), 1);
    EXPECT_EQ(out.written(), words({8, 42}));

    Stream three(XDR_ENCODE);
    int values[3] = {1, 2, 3};
    ASSERT_EQ(xdr_arrayElement(three.get(), values, nullptr, codeThreeInts, nullptr), 1);
    EXPECT_EQ(three.written(), words({16, 1, 2, 3}));

    // A newer sender's element of 24 bytes, read by a coder that knows only
    // its first two words: the next element is still found.
    Stream in(words({24, 7, 8, 9, 10, 11, 99}));
    int first[2] = {0, 0};
    auto codeTwo = [](XDR* xdrs, void* v, VYRHeader*) -> int {
        int* p = static_cast<int*>(v);
        return xdr_int(xdrs, &p[0]) && xdr_int(xdrs, &p[1]);
    };
    ASSERT_EQ(xdr_arrayElement(in.get(), first, nullptr, codeTwo, nullptr), 1);
    EXPECT_EQ(first[0], 7);
    EXPECT_EQ(first[1], 8);
    int next = 0;
    ASSERT_TRUE(xdr_int(in.get(), &next));
    EXPECT_EQ(next, 99);

    // The extra argument reaches the coder.
    Stream plus(words({8, 40}));
    int got = 0;
    int extra = 2;
    ASSERT_EQ(
        xdr_arrayElement(
            plus.get(), &got, nullptr,
            reinterpret_cast<vyXdrFunc_>(reinterpret_cast<void (*)(void)>(codeIntPlus)), &extra),
        1);
    EXPECT_EQ(got, 42);

    // A length word shorter than what the coder consumed is a broken message.
    Stream broken(words({4, 1, 2, 3}));
    EXPECT_EQ(xdr_arrayElement(broken.get(), values, nullptr, codeThreeInts, nullptr), 0);
}

TEST(XdrBlocks, LongClampedSaturatesOnDecode) {
    struct Case {
        int32_t high;
        int32_t low;
        int64_t expected;
    } cases[] = {
        {1, 5, INT32_MAX}, {-1, 5, INT32_MIN}, {0, -3, INT32_MAX}, {0, 7, 7},
        {-1, -7, -7},      {-2, 0, INT32_MIN}, {5, -1, INT32_MAX}, {0, 0, 0},
    };
    for (const Case& c : cases) {
        Stream in(words({static_cast<uint32_t>(c.high), static_cast<uint32_t>(c.low)}));
        int64_t value = 0;
        ASSERT_EQ(xdr_longClamped_(in.get(), &value), 1);
        EXPECT_EQ(value, c.expected) << c.high << "," << c.low;
    }
    Stream out(XDR_ENCODE);
    int64_t negative = -9;
    ASSERT_EQ(xdr_longClamped_(out.get(), &negative), 1);
    EXPECT_EQ(out.written(), words({0xffffffffu, 0xfffffff7u}));
}

TEST(XdrBlocks, NumbersTravelInTheirWireForms) {
    Stream out(XDR_ENCODE);
    uint64_t big = 0x0000000500000007ull;
    ASSERT_EQ(xdr_int64Halves(out.get(), &big), 1);
    EXPECT_EQ(out.written(), words({7, 5}));
    Stream back = out.reread();
    uint64_t read = 0;
    ASSERT_EQ(xdr_int64Halves(back.get(), &read), 1);
    EXPECT_EQ(read, big);
    EXPECT_EQ(xdr_int64Halves(nullptr, &big), 0);

    // A time past 2038 travels as the largest one and is changed for the caller.
    Stream times(XDR_ENCODE);
    time_t late = static_cast<time_t>(INT32_MAX) + 1;
    ASSERT_EQ(xdr_time_t(times.get(), &late), 1);
    EXPECT_EQ(late, INT32_MAX);
    time_t early = -5;
    ASSERT_EQ(xdr_time_t(times.get(), &early), 1);
    time_t tooEarly = static_cast<time_t>(INT32_MIN) - 1;
    EXPECT_EQ(xdr_time_t(times.get(), &tooEarly), 0);
    Stream timesBack = times.reread();
    time_t a = 0;
    time_t b = 0;
    ASSERT_EQ(xdr_time_t(timesBack.get(), &a), 1);
    ASSERT_EQ(xdr_time_t(timesBack.get(), &b), 1);
    EXPECT_EQ(a, INT32_MAX);
    EXPECT_EQ(b, -5);

    Stream bytes(XDR_ENCODE);
    char port[2] = {0x1f, 0x40};
    char address[4] = {10, 1, 2, 3};
    ASSERT_EQ(xdr_port_(bytes.get(), port), 1);
    ASSERT_EQ(xdr_address_(bytes.get(), address), 1);
    EXPECT_EQ(bytes.written(), words({2, 0x1f400000u, 4, 0x0a010203u}));
}

TEST(XdrBlocks, StringsRoundTripAndReleaseOnTheFreeingStream) {
    Stream out(XDR_ENCODE);
    char* hello = strdup("hello");
    char* none = nullptr;
    ASSERT_EQ(xdr_var_string(out.get(), &hello), 1);
    EXPECT_EQ(xdr_var_string(out.get(), &none), 0);
    ASSERT_EQ(xdr_stringOrEmpty(out.get(), &none), 1);
    EXPECT_EQ(out.written(), (std::vector<unsigned char>{0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o', 0, 0,
                                                         0, 0, 0, 0, 0}));
    free(hello);

    Stream in = out.reread();
    char* first = nullptr;
    char* second = nullptr;
    ASSERT_EQ(xdr_var_string(in.get(), &first), 1);
    ASSERT_EQ(xdr_stringOrEmpty(in.get(), &second), 1);
    EXPECT_STREQ(first, "hello");
    EXPECT_STREQ(second, "");
    xdrFreeByFunc(xdr_varStringRec_, &first, nullptr);
    EXPECT_EQ(first, nullptr);
    free(second);

    // A length word that the message cannot hold is refused before anything
    // is allocated for it.
    Stream huge(words({0x7ffffff0u, 0x41414141u}));
    char* text = nullptr;
    EXPECT_EQ(xdr_var_string(huge.get(), &text), 0);
    EXPECT_EQ(text, nullptr);

    struct Size {
        const char* text;
        int size;
    } sizes[] = {{nullptr, 4}, {"", 4}, {"abcd", 8}, {"abc", 8}, {"abcde", 12}};
    for (const Size& s : sizes) {
        EXPECT_EQ(xdrsize_string(s.text), s.size) << (s.text ? s.text : "null");
    }
}

TEST(XdrBlocks, StringArrayReleasesWhatItCopiedWhenOneFails) {
    Stream out(XDR_ENCODE);
    char a[] = "alpha";
    char b[] = "a text longer than eight";
    char* texts[2] = {a, b};
    ASSERT_EQ(xdr_boundedStringArray(out.get(), texts, 64, 2), 1);

    Stream in = out.reread();
    char* got[2] = {nullptr, nullptr};
    EXPECT_EQ(xdr_boundedStringArray(in.get(), got, 8, 2), 0);
    EXPECT_EQ(got[0], nullptr);
    EXPECT_EQ(got[1], nullptr);

    Stream again = out.reread();
    ASSERT_EQ(xdr_boundedStringArray(again.get(), got, 64, 2), 1);
    EXPECT_STREQ(got[0], "alpha");
    EXPECT_STREQ(got[1], "a text longer than eight");
    XDR freeing;
    xdrmem_create(&freeing, nullptr, 0, XDR_FREE);
    ASSERT_EQ(xdr_boundedStringArray(&freeing, got, 64, 2), 1);
    EXPECT_EQ(got[0], nullptr);
}

TEST(XdrBlocks, LongTextsTravelInTheListAndTheFortyFirstFails) {
    std::string at512(512, 'x');
    std::string at511(511, 'y');
    longStringList list{};
    Stream out(XDR_ENCODE);
    ASSERT_EQ(xdr_boundedString(out.get(), at512.data(), &list, 7, 512), 1);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.entries[0].field, 7);
    EXPECT_EQ(std::string(list.entries[0].text), at512);
    ASSERT_EQ(xdr_boundedString(out.get(), at511.data(), &list, 8, 512), 1);
    EXPECT_EQ(list.count, 1);
    ASSERT_EQ(xdr_longStringList(out.get(), &list), 1);

    Stream in = out.reread();
    char buffer[600];
    char* p = buffer;
    ASSERT_TRUE(xdr_string(in.get(), &p, sizeof buffer - 1));
    EXPECT_STREQ(buffer, "");
    ASSERT_TRUE(xdr_string(in.get(), &p, sizeof buffer - 1));
    EXPECT_EQ(std::string(buffer), at511);
    longStringList got{};
    ASSERT_EQ(xdr_longStringList(in.get(), &got), 1);
    ASSERT_EQ(got.count, 1);
    EXPECT_EQ(got.entries[0].field, 7);
    EXPECT_EQ(std::string(got.entries[0].text), at512);
    freeLongStringList_(&got);

    // Forty long texts fill the list; the record coder of a 41st fails.
    while (list.count < VY_LONG_STRINGS) {
        ASSERT_EQ(pushLongString_(&list, 9, "t"), 1);
    }
    Stream more(XDR_ENCODE);
    std::string at256(256, 'z');
    EXPECT_EQ(xdr_limitedString_(more.get(), at256.data(), &list, 10), 0);
    EXPECT_EQ(list.count, VY_LONG_STRINGS);
    freeLongStringList_(&list);

    // A received count above the list's 40 slots is refused.
    Stream tooMany(words({41}));
    EXPECT_EQ(xdr_longStringList(tooMany.get(), &got), 0);
    EXPECT_EQ(got.count, 0);
}

TEST(XdrBlocks, BoundedTextFieldsCarryLongTextsForNewPeers) {
    VYRHeader current = headerOfVersion(34);
    std::string longText(300, 'q');

    // The caller-buffer form: a 300-character text comes back whole into a
    // buffer that has room, and is refused by one that has not.
    char source[400];
    strcpy(source, longText.c_str());
    stringLen field{source, sizeof source};
    Stream out(XDR_ENCODE);
    ASSERT_EQ(xdr_stringLen2(out.get(), &field, &current), 1);
    char wide[400] = "stale";
    stringLen wideField{wide, sizeof wide};
    Stream in = out.reread();
    ASSERT_EQ(xdr_stringLen2(in.get(), &wideField, &current), 1);
    EXPECT_EQ(std::string(wide), longText);
    char narrow[300];
    stringLen narrowField{narrow, sizeof narrow};
    Stream in2 = out.reread();
    EXPECT_EQ(xdr_stringLen2(in2.get(), &narrowField, &current), 0);

    // The allocated form: a 600-character text is field 33 of the list.
    std::string longer(600, 'r');
    char* text = strdup(longer.c_str());
    Stream out3(XDR_ENCODE);
    ASSERT_EQ(xdr_stringLen3(out3.get(), &text, &current), 1);
    free(text);
    Stream in3 = out3.reread();
    char* back = nullptr;
    ASSERT_EQ(xdr_stringLen3(in3.get(), &back, &current), 1);
    EXPECT_EQ(std::string(back), longer);
    xdrFreeByFunc(
        [](XDR* x, void* r, VYRHeader* h) { return xdr_stringLen3(x, static_cast<char**>(r), h); },
        &back, &current);
    EXPECT_EQ(back, nullptr);

    // An old peer gets the short form only.
    VYRHeader old = headerOfVersion(16);
    char small[16] = "abc";
    stringLen smallField{small, sizeof small};
    Stream out4(XDR_ENCODE);
    ASSERT_EQ(xdr_stringLen(out4.get(), &smallField, &old), 1);
    ASSERT_EQ(xdr_stringLen2(out4.get(), &smallField, &old), 1);
    EXPECT_EQ(out4.written(), (std::vector<unsigned char>{0, 0, 0, 3, 'a', 'b', 'c', 0, 0, 0, 0, 3,
                                                          'a', 'b', 'c', 0}));
    // A text as long as the caller's buffer would leave no room for its end.
    Stream tooLong(words({4, 0x41424344u}));
    char four[4];
    stringLen fourField{four, sizeof four};
    EXPECT_EQ(xdr_stringLen(tooLong.get(), &fourField, &old), 0);
}

TEST(XdrBlocks, CountedBytesAllocateOnDecodeAndCheckTheCount) {
    char data[] = {1, 2, 3};
    countedBytes value{3, data};
    Stream out(XDR_ENCODE);
    ASSERT_EQ(xdr_countedBytes_(out.get(), &value), 1);
    EXPECT_EQ(out.written(), words({3, 3, 0x01020300u}));
    Stream in = out.reread();
    countedBytes got{0, nullptr};
    ASSERT_EQ(xdr_countedBytes_(in.get(), &got), 1);
    ASSERT_EQ(got.count, 3);
    EXPECT_EQ(memcmp(got.bytes, data, 3), 0);
    XDR freeing;
    xdrmem_create(&freeing, nullptr, 0, XDR_FREE);
    ASSERT_EQ(xdr_countedBytes_(&freeing, &got), 1);
    EXPECT_EQ(got.bytes, nullptr);

    Stream lying(words({0x40000000u, 4, 0}));
    countedBytes none{0, nullptr};
    EXPECT_EQ(xdr_countedBytes_(lying.get(), &none), 0);
    EXPECT_EQ(none.bytes, nullptr);
}

TEST(XdrBlocks, SmallHelpers) {
    char* copy = strndup_("abcdef", 3);
    EXPECT_STREQ(copy, "abc");
    free(copy);
    const char* a = timeStampText_(0);
    EXPECT_EQ(strlen(a), strlen("Jan-01-1970_00:00:00"));
    EXPECT_STREQ(timeStampText_(static_cast<time_t>(1) << 62), "\?\?-\?\?-\?\?\?\?_\?\?:\?\?:\?\?");
}

TEST(XdrBlocks, DecodersSurviveArbitraryBytes) {
    // Random messages and random cuts of valid ones: every decoder either
    // fails or succeeds within the bytes it was given, and what it allocated
    // is released by the freeing pass (the sanitizers watch both).
    VYRHeader current = headerOfVersion(34);
    std::vector<unsigned char> valid;
    {
        Stream out(XDR_ENCODE);
        std::string longText(700, 'v');
        char* text = strdup(longText.c_str());
        EXPECT_EQ(xdr_stringLen3(out.get(), &text, &current), 1);
        free(text);
        vyrAuth auth{};
        strcpy(auth.vyrUserName, "user");
        auth.kind = 3;
        char data[] = "credential";
        auth.len = 10;
        auth.data = data;
        EXPECT_EQ(xdr_vyrAuth(out.get(), &auth, &current), 1);
        valid = out.written();
    }
    unsigned int seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        std::vector<unsigned char> bytes;
        if (round % 2 == 0) {
            bytes.assign(valid.begin(), valid.begin() + next() % (valid.size() + 1));
            if (!bytes.empty()) {
                bytes[next() % bytes.size()] ^= static_cast<unsigned char>(next());
            }
        } else {
            bytes.resize(next() % 96);
            for (unsigned char& b : bytes) {
                b = static_cast<unsigned char>(next() % 4 == 0 ? next() : next() % 3);
            }
        }
        bytes.resize(bytes.size() + 1);  // never an empty vector's null data
        {
            Stream in(bytes);
            char* text = nullptr;
            if (xdr_stringLen3(in.get(), &text, &current)) {
                vyrAuth auth{};
                if (xdr_vyrAuth(in.get(), &auth, &current)) {
                    EXPECT_LT(strlen(auth.vyrUserName), sizeof auth.vyrUserName);
                }
                free(auth.data);
            }
            free(text);
        }
        {
            Stream in(bytes);
            longStringList list{};
            (void)xdr_longStringList(in.get(), &list);
            EXPECT_LE(list.count, VY_LONG_STRINGS);
            freeLongStringList_(&list);
        }
        {
            Stream in(bytes);
            char buffer[64];
            stringLen field{buffer, sizeof buffer};
            if (xdr_stringLen2(in.get(), &field, &current)) {
                EXPECT_LT(strlen(buffer), sizeof buffer);
            }
        }
        {
            Stream in(bytes);
            countedBytes counted{0, nullptr};
            (void)xdr_countedBytes_(in.get(), &counted);
            free(counted.bytes);
            char* any = nullptr;
            Stream again(bytes);
            (void)xdr_var_string(again.get(), &any);
            free(any);
        }
    }
}

namespace {

TEST(XdrBlocks, ReplyExtensionDataIsALengthAndItsBytes) {
    Stream out(XDR_ENCODE);
    char bytes[] = "abcde";
    resExtData sent{5, bytes};
    resExtData none{0, nullptr};
    ASSERT_EQ(xdr_resExtData_(out.get(), &sent), 1);
    ASSERT_EQ(xdr_resExtData_(out.get(), &none), 1);
    EXPECT_EQ(out.written().size(), 4u + 8u + 4u);
    Stream in = out.reread();
    resExtData got{-1, nullptr};
    ASSERT_EQ(xdr_resExtData_(in.get(), &got), 1);
    ASSERT_EQ(got.len, 5);
    EXPECT_EQ(std::string(got.data, 5), "abcde");
    resExtData empty{-1, bytes};
    ASSERT_EQ(xdr_resExtData_(in.get(), &empty), 1);
    EXPECT_EQ(empty.len, 0);
    EXPECT_EQ(empty.data, nullptr);
    Stream release(XDR_FREE);
    EXPECT_EQ(xdr_resExtData_(release.get(), &got), 1);
    EXPECT_EQ(got.data, nullptr);
    // A length the stream cannot hold, or a negative one, is refused before
    // anything is allocated.
    for (uint32_t length : {100u, 0x80000000u, 0x7fffffffu}) {
        Stream bad(words({length, 0x61626364}));
        resExtData refused{0, nullptr};
        EXPECT_EQ(xdr_resExtData_(bad.get(), &refused), 0) << length;
        EXPECT_EQ(refused.data, nullptr);
    }
    resExtData missing{3, nullptr};
    Stream refuse(XDR_ENCODE);
    EXPECT_EQ(xdr_resExtData_(refuse.get(), &missing), 0);
}

}  // namespace
