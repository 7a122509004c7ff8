// The checks every record of the batch protocol passes, row by row: it
// encodes, decodes and encodes again to the same bytes at version 34 and at
// each version where its fields change, its decoder reads every byte, its
// estimate covers its size, its encoding matches the golden bytes, releasing
// it twice is harmless and gives back all it took, every prefix of its bytes
// is refused, and every damaged word is refused or decodes into a record that
// encodes to itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "support/xdr/XdrHarness.h"
#include "support/xdr/XdrRows.h"

extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

using namespace wktest::xdr;

size_t heapBytes() {
    return __sanitizer_get_current_allocated_bytes != nullptr
               ? __sanitizer_get_current_allocated_bytes()
               : 0;
}

// The places a damage check tries: all of them in a small record, evenly
// spread ones in a large record.
std::vector<size_t> places(size_t count, size_t most) {
    std::vector<size_t> out;
    size_t stride = count > most ? count / most + 1 : 1;
    for (size_t i = 0; i < count; i += stride) {
        out.push_back(i);
    }
    if (count > 0 && out.back() != count - 1) {
        out.push_back(count - 1);
    }
    return out;
}

Encoded encodeBuilt(const Row& row, int variant, int version) {
    Record built(row);
    built.build(variant);
    return encode(row, built.get(), version);
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        return {};
    }
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

class XdrRow : public ::testing::TestWithParam<const Row*> {};

TEST_P(XdrRow, RoundTripsAtEveryVersionUsingEveryByte) {
    const Row& row = *GetParam();
    for (int variant = 0; variant < row.variants; ++variant) {
        for (int version : versionsOf(row)) {
            SCOPED_TRACE(std::string(row.name) + " variant " + std::to_string(variant) +
                         " version " + std::to_string(version));
            Record built(row);
            built.build(variant);
            Encoded first = encode(row, built.get(), version);
            ASSERT_TRUE(first.ok);
            if (row.estimate != nullptr) {
                EXPECT_GE(row.estimate(built.get()), first.bytes.size());
            }
            Record decoded(row);
            size_t used = 0;
            ASSERT_EQ(decode(row, first.bytes, decoded.get(), version, first.flags, &used), 1);
            EXPECT_EQ(used, first.bytes.size());
            Encoded again = encode(row, decoded.get(), version);
            ASSERT_TRUE(again.ok);
            EXPECT_EQ(hexOf(again.bytes), hexOf(first.bytes));
        }
    }
}

TEST_P(XdrRow, MatchesItsGoldenBytes) {
    const Row& row = *GetParam();
    if (row.processBound) {
        GTEST_SKIP() << row.name << " carries the caller's identity";
    }
    Encoded encoded = encodeBuilt(row, 0, 34);
    ASSERT_TRUE(encoded.ok);
    std::string path = goldenPath(row);
    if (getenv("WK_XDR_WRITE_GOLDEN") != nullptr) {
        std::ofstream(path) << "# " << row.name << ", variant 0, version 34\n"
                            << hexOf(encoded.bytes) << "\n";
    }
    std::string golden = readText(path);
    ASSERT_FALSE(golden.empty()) << "no golden bytes in " << path
                                 << "; WK_XDR_WRITE_GOLDEN=1 writes them";
    EXPECT_EQ(hexOf(encoded.bytes), hexOf(bytesOfHex(golden)));
}

TEST_P(XdrRow, ReleasingTwiceGivesBackWhatDecodingTook) {
    const Row& row = *GetParam();
    for (int variant = 0; variant < row.variants; ++variant) {
        SCOPED_TRACE(variant);
        Encoded encoded = encodeBuilt(row, variant, 34);
        ASSERT_TRUE(encoded.ok);
        {
            // What the library makes once on first use stays.
            Record warm(row);
            ASSERT_EQ(decode(row, encoded.bytes, warm.get(), 34, encoded.flags), 1);
        }
        size_t before = heapBytes();
        {
            Record decoded(row);
            ASSERT_EQ(decode(row, encoded.bytes, decoded.get(), 34, encoded.flags), 1);
            decoded.releaseAgain();
            decoded.releaseAgain();
        }
        EXPECT_EQ(heapBytes(), before);
    }
}

// Runs the check; when the heap grew (what the library makes once on first
// use), runs it again, and then nothing may be left behind.
template <typename Check>
void withoutGrowth(Check check) {
    size_t before = heapBytes();
    check();
    if (heapBytes() == before || ::testing::Test::HasFatalFailure()) {
        return;
    }
    before = heapBytes();
    check();
    EXPECT_EQ(heapBytes(), before) << "a failed decode left memory behind";
}

TEST_P(XdrRow, RefusesEveryPrefixAndDamagedWordsCleanly) {
    const Row& row = *GetParam();
    for (int variant = 0; variant < row.variants; ++variant) {
        SCOPED_TRACE(variant);
        Encoded encoded = encodeBuilt(row, variant, 34);
        ASSERT_TRUE(encoded.ok);
        const Bytes& bytes = encoded.bytes;
        // Large encodings and large records are tried at fewer places.
        size_t prefixes = bytes.size() > 65536 || row.size > 65536 ? 16
                          : bytes.size() > 16384                   ? 32
                                                                   : 256;
        size_t damages = prefixes / 2;
        // A prefix that lacks only what an older sender leaves out decodes.
        const size_t whole = bytes.size() - std::min(bytes.size(), row.optionalTail);
        withoutGrowth([&] {
            for (size_t length : places(whole, prefixes)) {
                Record record(row);
                EXPECT_EQ(decode(row, bytes.data(), length, record.get(), 34, encoded.flags), 0)
                    << "a prefix of " << length << " bytes";
            }
        });
        withoutGrowth([&] {
            for (size_t word : places(bytes.size() / 4, damages)) {
                for (uint32_t value : edgeWords()) {
                    Bytes damaged = withWord(bytes, word, value);
                    std::string why;
                    ASSERT_NE(
                        exercise(row, 34, encoded.flags, damaged.data(), damaged.size(), &why),
                        Outcome::Unstable)
                        << "word " << word << " = " << value << ": " << why;
                }
            }
        });
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, XdrRow, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<const Row*>& info) {
                             return std::string(info.param->name);
                         });

TEST(XdrRowTable, NamesEveryDecoderOnce) {
    std::set<std::string> names;
    for (const Row* row : rows()) {
        EXPECT_TRUE(names.insert(row->name).second) << row->name;
        EXPECT_EQ(findRow(row->name), row);
    }
}

}  // namespace
