/*
 * Checks the daemon's ciphers and Base64 coder against published values, then their round trips,
 * their refusals and the choice of key. The hex helpers turn readable constants into bytes and
 * back, while base64, decode and channelRoundTrip wrap the WKCrypto calls so that a test compares
 * plain strings. Channel texts and password texts both travel as Base64, so the coder's rules on
 * white space, padding and capacity carry over to them. Keys are not passed in most calls but read
 * from settings in the one WKCfgMgr, so the tests that compare a configured key with the built-in
 * one make the built-in text first and need the setting to be absent until then.
 */
#include "daemon/WKCrypto.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/WKCfgMgr.h"
#include "daemon/WKDes.h"
#include "support/TempDir.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Takes two digits at a time, so "85E8" gives 0x85 and 0xE8, and an odd last digit is dropped. The
// bound is written as i + 1 < size because size() - 1 would wrap around for an empty string.
Bytes fromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Writes the high half of each byte first and in capitals, so 0x85 becomes "85". Expected values
// compared with it must be in capitals too.
std::string toHex(const unsigned char* bytes, size_t length) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

std::string base64(const std::string& bytes) {
    // The encoder wants six free places before each group of four, so an exact fit is not enough.
    // Twice the input plus 8 covers that for any length, including an empty input, which still
    // needs room for the NUL.
    std::vector<char> out(2 * bytes.size() + 8);
    int n = WKCrypto::encodeBase64(reinterpret_cast<const unsigned char*>(bytes.data()),
                                   static_cast<int>(bytes.size()), out.data(),
                                   static_cast<int>(out.size()));
    EXPECT_GT(n, 0);
    // The count returned by the encoder includes the NUL: "foo" gives 5 for the four characters
    // "Zm9v". A failure has already been recorded above and yields an empty string here.
    return std::string(out.data(), n > 0 ? static_cast<size_t>(n - 1) : 0);
}

// Decodes with ample room; -1 as the count on failure.
int decode(const std::string& text, std::string& bytes) {
    // The extra 8 bytes give the spare place a partial last group needs, and they keep data() from
    // being null for an empty text, since a null output pointer asks for validation only.
    std::vector<unsigned char> out(text.size() + 8);
    int n = WKCrypto::decodeBase64(text.c_str(), out.data(), static_cast<int>(out.size()));
    // On failure the caller's string keeps its old content.
    if (n >= 0) {
        bytes.assign(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
    }
    return n;
}

std::string channelRoundTrip(const std::string& plain) {
    std::string channel;
    EXPECT_EQ(0, WKCrypto::marshalChannel(plain, channel));
    // Starts with a text that no caller expects, so an empty result has to be really written and a
    // refused text shows up in the caller's comparison.
    std::string back = "untouched";
    EXPECT_EQ(0, WKCrypto::unmarshallChannel(channel, back));
    return back;
}

// The daemon's log lines of this process, written to a fresh directory.
class LogCapture {
  public:
    // The directory setting must be in place before the first call whose log lines a test wants to
    // count, so a LogCapture is declared at the top of the test.
    LogCapture() { WKCfgMgr::getCfgMgr()->setParam("QN_LOGDIR", m_dir.path()); }
    std::string text() const {
        char host[128] = {};
        // One byte less than the array is offered, because gethostname need not end a cut name
        // with a NUL. The zeroed last byte does that.
        gethostname(host, sizeof host - 1);
        return readFile(m_dir.file(std::string("wksrv.log.") + host));
    }

  private:
    TempDir m_dir;
};

size_t occurrences(const std::string& text, const std::string& word) {
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

TEST(WKDesTest, PublishedVectors) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
        {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
        {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        WKDes des;
        // The key bytes are a temporary that is gone after this statement, so both directions
        // below work from what setKey derived from them.
        des.setKey(fromHex(c.key).data());
        unsigned char out[8];
        des.encryptBlock(fromHex(c.plain).data(), out);
        EXPECT_EQ(c.cipher, toHex(out, 8));
        unsigned char back[8];
        des.decryptBlock(out, back);
        EXPECT_EQ(c.plain, toHex(back, 8));
    }
}

// Sixteen alternating operations, each keyed with its own input, reach a
// published value; any wrong table entry on the way would show.
TEST(WKDesTest, ChainedEncryptDecryptReachesPublishedValue) {
    // The same eight bytes serve as key and as input in each round. Even rounds encipher and odd
    // ones decipher, so both directions and sixteen different key schedules feed the final value.
    Bytes x = fromHex("9474B8E8C73BCA7D");
    for (int i = 0; i < 16; ++i) {
        WKDes des;
        des.setKey(x.data());
        // The result goes to a buffer of its own and replaces x only afterwards, so input and
        // output never overlap.
        unsigned char y[8];
        if (i % 2 == 0) {
            des.encryptBlock(x.data(), y);
        } else {
            des.decryptBlock(x.data(), y);
        }
        x.assign(y, y + 8);
    }
    EXPECT_EQ("1B1A2DDB4C642438", toHex(x.data(), 8));
}

TEST(WKCryptoBase64Test, KnownVectorsBothWays) {
    // The lengths 0 to 6 cover each remainder modulo 3: "foob" is one full group "Zm9v" and one
    // byte left over, which gives "Yg==".
    const std::pair<const char*, const char*> vectors[] = {{"", ""},
                                                           {"f", "Zg=="},
                                                           {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},
                                                           {"foob", "Zm9vYg=="},
                                                           {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, text] : vectors) {
        SCOPED_TRACE(plain);
        EXPECT_EQ(text, base64(plain));
        std::string bytes;
        EXPECT_EQ(static_cast<int>(strlen(plain)), decode(text, bytes));
        EXPECT_EQ(plain, bytes);
        // A null output with capacity 0 makes the decoder only check the text and count its bytes,
        // so a caller can learn the size first.
        EXPECT_EQ(static_cast<int>(strlen(plain)),
                  WKCrypto::decodeBase64(text, nullptr, 0));  // validation only
    }
}

// A group fills four places and the NUL one, yet the encoder starts a group only with six left.
// Three bytes therefore fail with 5 places and succeed with 6, although the returned count is 5.
TEST(WKCryptoBase64Test, EncoderNeedsSixPlacesBeforeEachGroup) {
    const auto* foo = reinterpret_cast<const unsigned char*>("foo");
    char out[8];
    EXPECT_EQ(-1, WKCrypto::encodeBase64(foo, 3, out, 5));  // 4 characters and the NUL would fit
    EXPECT_EQ(5, WKCrypto::encodeBase64(foo, 3, out, 6));
    EXPECT_STREQ("Zm9v", out);
    EXPECT_EQ(-1, WKCrypto::encodeBase64(foo, 1, out, 5));
    // Without a group only the NUL needs a place, so capacity 1 is enough and capacity 0 is
    // refused.
    EXPECT_EQ(1, WKCrypto::encodeBase64(foo, 0, out, 1));
    EXPECT_STREQ("", out);
    EXPECT_EQ(-1, WKCrypto::encodeBase64(foo, 0, out, 0));
    EXPECT_EQ(-1, WKCrypto::encodeBase64(foo, -1, out, 8));
}

TEST(WKCryptoBase64Test, DecoderIsStrict) {
    struct Case {
        const char* text;
        int count;
    };
    // A count is the number of decoded bytes and -1 a refusal. In "Zh==" the h stands for 33,
    // binary 100001, and its low four bits lie beyond the single byte. They must be zero, as they
    // are for the g (32) of "Zg==". In the same way "Zm9=" leaves two bits over that are not zero.
    const Case cases[] = {
        {"Zm9v\r\n Ym\tFy", 6},  // white space anywhere
        {"Zg= =", 1},            // even between the two "="
        {"Zg==  \n", 1},         // and after the padding
        {"Zm8=\n", 2},
        {"Zg", -1},  // ends inside a group
        {"Zm9vY", -1},
        {"Zh==", -1},  // stray bits under the padding
        {"Zm9=", -1},
        {"Zg=", -1},  // one "=" where two are needed
        {"Zg=x", -1},
        {"Z===", -1},  // "=" too early in a group
        {"=", -1},
        {"Zg==Zg==", -1},  // something after the padding
        {"Zm8==", -1},
        {"Zm9v*", -1},  // outside the alphabet
        {"Zm-v", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string bytes;
        EXPECT_EQ(c.count, decode(c.text, bytes));
        // The validation-only call must give the same verdict and count as the call that writes.
        EXPECT_EQ(c.count, WKCrypto::decodeBase64(c.text, nullptr, 0));
    }
    EXPECT_EQ(-1, WKCrypto::decodeBase64(nullptr, nullptr, 0));
}

TEST(WKCryptoBase64Test, DecoderRespectsCapacity) {
    unsigned char out[8];
    // Three bytes fit exactly into three places: the decoder needs no room for a NUL.
    EXPECT_EQ(3, WKCrypto::decodeBase64("Zm9v", out, 3));
    EXPECT_EQ(-1, WKCrypto::decodeBase64("Zm9v", out, 2));
    // A partial last group writes into the byte after its last one.
    EXPECT_EQ(-1, WKCrypto::decodeBase64("Zg==", out, 1));
    EXPECT_EQ(1, WKCrypto::decodeBase64("Zg==", out, 2));
}

TEST(WKCryptoChannelTest, ShapeAndRoundTrip) {
    struct Case {
        std::string plain;
        size_t base64Length;
        const char* ending;
    };
    // The cipher works on blocks of 8 bytes and fills up the last one. Nine bytes become 16, which
    // Base64 writes as 24 characters ending in "==". A hundred bytes become 104, written as 140
    // characters ending in "=". A text that already fills its blocks gets no extra one, so 8 bytes
    // stay 8 and give 12 characters. Strings with zero bytes inside need the explicit length, as
    // the literal would otherwise end at the first zero.
    const Case cases[] = {
        {std::string(), 0, ""},
        {"12345678", 12, "="},
        {"123456789", 24, "=="},
        {std::string("a\0b\0\0c\0d", 8), 12, "="},
        {std::string("\0\0x", 3), 12, "="},
        {std::string(100, 'q'), 140, "="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain.size());
        std::string channel;
        ASSERT_EQ(0, WKCrypto::marshalChannel(c.plain, channel));
        // The NUL belongs to the channel text.
        ASSERT_EQ(c.base64Length + 1, channel.size());
        // The size check above stops the test on a mismatch, so back() is not reached with an
        // empty string.
        EXPECT_EQ('\0', channel.back());
        std::string text = channel.substr(0, c.base64Length);
        EXPECT_EQ(c.ending, text.substr(text.size() - strlen(c.ending)));
        EXPECT_EQ(c.plain, channelRoundTrip(c.plain));
        // The NUL is not needed to decipher.
        std::string back;
        EXPECT_EQ(0, WKCrypto::unmarshallChannel(text, back));
        EXPECT_EQ(c.plain, back);
    }
}

// The text does not carry the plain length, so zeros at the end cannot be told from the fill of
// the last block and are cut off. The cut stops at the first byte: five or sixteen zeros come back
// as one zero, not as an empty string. Binary data that may end in zeros must bring its own
// length.
TEST(WKCryptoChannelTest, TrailingZeroBytesAreLost) {
    EXPECT_EQ("abc", channelRoundTrip(std::string("abc\0\0", 5)));
    EXPECT_EQ("12345678", channelRoundTrip(std::string("12345678\0", 9)));
    EXPECT_EQ(std::string(1, '\0'), channelRoundTrip(std::string(5, '\0')));
    EXPECT_EQ(std::string(1, '\0'), channelRoundTrip(std::string(16, '\0')));
}

TEST(WKCryptoChannelTest, WhiteSpaceIgnoredBadCharactersRefused) {
    const std::string plain = "<WK_GetFlowInfo Name=\"f1\"/>";
    std::string channel;
    ASSERT_EQ(0, WKCrypto::marshalChannel(plain, channel));
    std::string spaced;
    for (size_t i = 0; i < channel.size(); ++i) {
        spaced += channel[i];
        // Breaks follow the characters at index 6, 13, 20 and so on, by turns a line end and a
        // blank. Seven is no multiple of four, so they fall at different places within the Base64
        // groups.
        if (i % 7 == 6) {
            spaced += i % 2 == 0 ? "\r\n" : " ";
        }
    }
    std::string back;
    ASSERT_EQ(0, WKCrypto::unmarshallChannel(spaced, back));
    EXPECT_EQ(plain, back);

    // The minus sign belongs to the URL variant of Base64, which this decoder does not accept.
    for (char bad : {'*', '-'}) {
        std::string broken = channel;
        broken[5] = bad;
        std::string out = "untouched";
        EXPECT_EQ(-1, WKCrypto::unmarshallChannel(broken, out));
        EXPECT_EQ("untouched", out);
    }
}

TEST(WKCryptoChannelTest, TextThatIsNotWholeBlocksIsRefused) {
    // The same string goes through all three refusals, so the one check after them shows that none
    // of them wrote to it.
    std::string out = "untouched";
    // Valid Base64 of 4 and of 12 bytes: not what the channel cipher makes.
    EXPECT_EQ(-1, WKCrypto::unmarshallChannel(base64("abcd"), out));
    EXPECT_EQ(-1, WKCrypto::unmarshallChannel(base64("abcdefghijkl"), out));
    EXPECT_EQ(-1, WKCrypto::unmarshallChannel(std::string("Zg"), out));
    EXPECT_EQ("untouched", out);
    // An empty text is the channel text of the empty plain text.
    EXPECT_EQ(0, WKCrypto::unmarshallChannel(std::string(1, '\0'), out));
    EXPECT_EQ("", out);
}

// CAST-128 with the published 128-bit example key: the keyed forms decipher it,
// and the same key configured as the channel key enciphers to it.
TEST(WKCryptoChannelTest, KeyedFormsAgainstPublishedCastVector) {
    const Bytes key = fromHex("0123456712345678234567893456789A");
    const Bytes cipher = fromHex("238B4FE5847E44B2");
    const std::string plainBytes = "\x01\x23\x45\x67\x89\xAB\xCD\xEF";
    // Eight cipher bytes give 12 characters, and the helper has taken off the NUL, so this is the
    // bare channel text.
    const std::string channel = base64(std::string(cipher.begin(), cipher.end()));

    std::string plain;
    ASSERT_EQ(0, WKCrypto::unmarshallChannel(key.data(), 16, channel, plain));
    EXPECT_EQ(plainBytes, plain);

    // The buffer form hands ownership to the caller and reports no length, only a NUL after the
    // last plain byte. Null stands for any refusal.
    std::unique_ptr<char[]> buffer = WKCrypto::unmarshallChannelBuffer(
        key.data(), 16, channel.data(), static_cast<int>(channel.size()));
    ASSERT_NE(nullptr, buffer);
    EXPECT_EQ(0, memcmp(buffer.get(), plainBytes.data(), 8));
    EXPECT_EQ('\0', buffer[8]);

    std::string out = "untouched";
    // A key must be present and between 1 and 16 bytes long, so 0 and 17 are refused before the
    // output is touched.
    EXPECT_EQ(-1, WKCrypto::unmarshallChannel(nullptr, 16, channel, out));
    EXPECT_EQ(-1, WKCrypto::unmarshallChannel(key.data(), 0, channel, out));
    EXPECT_EQ(-1, WKCrypto::unmarshallChannel(key.data(), 17, channel, out));
    EXPECT_EQ("untouched", out);
    EXPECT_EQ(nullptr, WKCrypto::unmarshallChannelBuffer(nullptr, 16, channel.data(), 12));
    EXPECT_EQ(nullptr, WKCrypto::unmarshallChannelBuffer(key.data(), 16, nullptr, 12));
    EXPECT_EQ(nullptr, WKCrypto::unmarshallChannelBuffer(key.data(), 16, "Zm9v*", 5));

    // This is the key from above as 32 hexadecimal digits. The small final letter shows that both
    // cases are read.
    WKCfgMgr::getCfgMgr()->setParam("QN_CHANNEL_KEY", "0123456712345678234567893456789a");
    std::string made;
    ASSERT_EQ(0, WKCrypto::marshalChannel(plainBytes, made));
    // marshalChannel appends the NUL that the bare text lacks. The plain text is exactly one
    // block, so no fill bytes disturb the comparison with the published value.
    EXPECT_EQ(channel + std::string(1, '\0'), made);
}

TEST(WKCryptoChannelTest, ConfiguredKeyChangesTextMalformedFallsBack) {
    LogCapture log;
    const std::string plain = "request body";
    // Made while no key is configured, which also causes the one "is not set" line counted at the
    // end.
    std::string builtIn;
    ASSERT_EQ(0, WKCrypto::marshalChannel(plain, builtIn));

    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    cfg->setParam("QN_CHANNEL_KEY", "00112233445566778899aabbccddeeff");
    std::string configured;
    ASSERT_EQ(0, WKCrypto::marshalChannel(plain, configured));
    EXPECT_NE(builtIn, configured);
    std::string back;
    ASSERT_EQ(0, WKCrypto::unmarshallChannel(configured, back));
    EXPECT_EQ(plain, back);
    // Deciphering with another key still returns 0. The status tells only that the text was Base64
    // of whole blocks, so a caller cannot take it as proof that the keys agree.
    ASSERT_EQ(0, WKCrypto::unmarshallChannel(builtIn, back));
    EXPECT_NE(plain, back);

    // One digit too few, a character that is no digit, and two digits too many.
    const char* const malformed[] = {"00112233445566778899aabbccddeef",
                                     "zz112233445566778899aabbccddeeff",
                                     "00112233445566778899aabbccddeeff00"};
    for (const char* value : malformed) {
        SCOPED_TRACE(value);
        cfg->setParam("QN_CHANNEL_KEY", value);
        std::string again;
        // Called twice for each value: six uses of a bad key must still leave only three log
        // lines.
        ASSERT_EQ(0, WKCrypto::marshalChannel(plain, again));
        ASSERT_EQ(0, WKCrypto::marshalChannel(plain, again));
        EXPECT_EQ(builtIn, again);
    }
    std::string text = log.text();
    EXPECT_EQ(1U, occurrences(text, "QN_CHANNEL_KEY is not set"));
    // One line per bad value, however often it is used, and never the value.
    EXPECT_EQ(3U, occurrences(text, "QN_CHANNEL_KEY is not 32 hexadecimal digits"));
    EXPECT_EQ(std::string::npos, text.find("00112233"));
    EXPECT_EQ(std::string::npos, text.find("zz112233"));
}

TEST(WKCryptoPasswordTest, LengthsAndRoundTrip) {
    struct Case {
        std::string text;
        size_t length;
    };
    // A password always gets at least one fill byte, so 7 bytes become 8 but 8 become 16. Each
    // cipher byte is written as two characters and the whole as Base64: 8 bytes give 16 characters
    // and then 24, 16 give 32 and then 44, 24 give 48 and then 64. The text with umlauts counts 18
    // bytes in UTF-8 and so belongs to the last group.
    const Case cases[] = {
        {"", 24},
        {"1234567", 24},
        {"12345678", 44},
        {"p@ss word", 44},
        {"exactly sixteen!", 64},
        {"Grüße – 日本", 64},
        {std::string(100, 'x'), 4 * (2 * 104 + 2) / 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string password;
        ASSERT_TRUE(WKCrypto::encryptPassVYR(c.text.c_str(), password));
        EXPECT_EQ(c.length, password.size());
        // Unlike a channel text, a password text does not count a NUL in its size.
        EXPECT_EQ(c.length, strlen(password.c_str()));
        std::string back = "untouched";
        ASSERT_TRUE(WKCrypto::decryptPassVYR(password.c_str(), back));
        EXPECT_EQ(c.text, back);
    }
}

// With the published DES key the first cipher block is the published one,
// written low nibble first, each nibble plus 33.
TEST(WKCryptoPasswordTest, CharactersCarryTheDesBlocks) {
    WKCfgMgr::getCfgMgr()->setParam("QN_PASSWORD_KEY", "133457799BBCDFF1");
    std::string password;
    ASSERT_TRUE(WKCrypto::encryptPassVYR("\x01\x23\x45\x67\x89\xAB\xCD\xEF", password));
    std::string chars;
    // Eight plain bytes and the fill make two blocks, hence 32 characters. Only the first 16
    // belong to the published block.
    ASSERT_EQ(32, decode(password, chars));
    std::string expected;
    for (unsigned char b : fromHex("85E813540F0AB405")) {
        // The byte 0x85 gives 5 + 33 = 38, "&", and then 8 + 33 = 41, ")". Values 0 to 15 thus
        // cover "!" to "0", the range checked below.
        expected += static_cast<char>((b & 15) + 33);
        expected += static_cast<char>((b >> 4) + 33);
    }
    EXPECT_EQ(expected, chars.substr(0, 16));
    for (char c : chars) {
        EXPECT_TRUE(c >= '!' && c <= '0');
    }
}

TEST(WKCryptoPasswordTest, DecipherStopsAtPadByteAndRefusesBadText) {
    std::string password;
    // The byte 0x1c fills up the last block, and deciphering ends at the first one it meets, so a
    // password containing it loses the rest. The literal is split because c and d are hexadecimal
    // digits and would otherwise be read as part of the escape.
    ASSERT_TRUE(
        WKCrypto::encryptPassVYR("ab\x1c"
                                 "cd",
                                 password));
    std::string back;
    ASSERT_TRUE(WKCrypto::decryptPassVYR(password.c_str(), back));
    EXPECT_EQ("ab", back);

    std::string out = "untouched";
    EXPECT_FALSE(WKCrypto::decryptPassVYR("", out));                          // nothing decoded
    EXPECT_FALSE(WKCrypto::decryptPassVYR(base64("!!!!!!!!").c_str(), out));  // not 16 characters
    // Twenty characters are still valid Base64, but they hold 15 characters where a block needs
    // 16.
    EXPECT_FALSE(WKCrypto::decryptPassVYR(password.substr(0, 20).c_str(), out));
    EXPECT_FALSE(WKCrypto::decryptPassVYR("not*base64", out));
    EXPECT_FALSE(WKCrypto::decryptPassVYR(nullptr, out));
    EXPECT_FALSE(WKCrypto::encryptPassVYR(nullptr, out));
    EXPECT_EQ("untouched", out);
}

TEST(WKCryptoPasswordTest, ConfiguredKeyChangesTextMalformedFallsBack) {
    LogCapture log;
    std::string builtIn;
    ASSERT_TRUE(WKCrypto::encryptPassVYR("secret", builtIn));
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    cfg->setParam("QN_PASSWORD_KEY", "0011223344556677");
    std::string configured;
    ASSERT_TRUE(WKCrypto::encryptPassVYR("secret", configured));
    EXPECT_NE(builtIn, configured);
    std::string back;
    ASSERT_TRUE(WKCrypto::decryptPassVYR(configured.c_str(), back));
    EXPECT_EQ("secret", back);

    // The length is right and only the last two places are no digits, so each place has to be
    // checked, not just the count.
    cfg->setParam("QN_PASSWORD_KEY", "00112233445566zz");
    std::string fallback;
    ASSERT_TRUE(WKCrypto::encryptPassVYR("secret", fallback));
    EXPECT_EQ(builtIn, fallback);
    std::string text = log.text();
    EXPECT_EQ(1U, occurrences(text, "QN_PASSWORD_KEY is not 16 hexadecimal digits"));
    EXPECT_EQ(std::string::npos, text.find("zz"));
    EXPECT_EQ(std::string::npos, text.find("secret"));
}

// The password cipher shares one key schedule; calls from many threads must
// still each see their own text back.
TEST(WKCryptoPasswordTest, ConcurrentCallsStayIndependent) {
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread touches only its own element, so the
    // counters need no lock.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        // The number is captured by value because the loop goes on changing it. The counters are
        // captured by reference and outlive the threads, which are joined below.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 200; ++i) {
                std::string text = "thread " + std::to_string(t) + " round " + std::to_string(i);
                std::string password;
                std::string back;
                std::string channel;
                std::string plain;
                if (!WKCrypto::encryptPassVYR(text.c_str(), password) ||
                    !WKCrypto::decryptPassVYR(password.c_str(), back) || back != text ||
                    WKCrypto::marshalChannel(text, channel) != 0 ||
                    WKCrypto::unmarshallChannel(channel, plain) != 0 || plain != text) {
                    ++failures[t];
                }
            }
        });
    }
    // All threads must have ended before the counters are read.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(std::vector<int>(8, 0), failures);
}
