/*
 * Turns plain text into channel text or password text and back. Text going out is padded to 8-byte
 * blocks, enciphered block by block in a wiped buffer and written as Base64; text coming in takes
 * the reverse path, and its decoded length is checked before a block is deciphered. The configured
 * keys are looked up on each use through resolveKey, which parses a setting only when it changed
 * and copies the key to the caller's stack. Channel calls build their own schedule and share only
 * the key cache; password calls share one WKDes object and take turns under its lock.
 */
#include "daemon/WKCrypto.h"

#include <openssl/cast.h>
#include <openssl/crypto.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <new>

#include "batchlib/base/base64.h"
#include "common/Mutex.h"
#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "daemon/WKDes.h"

namespace {

const char* const kSource = "WKCrypto";

// encryptPassVYR adds one to eight of these to a text, which is how decryptPassVYR finds the end
// of it again.
const unsigned char kPasswordPad = 28;

// A key that every party exchanging the texts must share. The built-in value
// serves unless the site sets its own.
struct KeySetting {
    const WKTextSetting& setting;
    // Counted in key bytes; builtIn and a well-formed setting hold twice as many digits.
    size_t length;
    const char* builtIn;
};

const KeySetting kChannelKey{WKSettings::QN_CHANNEL_KEY, 16, "5c1e4ab7d93f06e2b8a45d17c0e9f3a6"};
const KeySetting kPasswordKey{WKSettings::QN_PASSWORD_KEY, 8, "3fda1d8b4be2b47e"};

// What a setting last looked like and the key it gave, so that a bad value is
// reported once rather than on every request.
struct KeyCache {
    // Guards the fields below, the key bytes included.
    Mutex lock;
    // Tells the first call apart: an unset setting matches the initial values of the other fields,
    // and without this flag no key would be parsed for it.
    bool resolved = false;
    bool present = false;
    std::string setting;
    // Sized for the longer key; the password key uses the first 8 bytes.
    unsigned char key[16] = {};
};

// Gives 0 to 15, or -1 for a character that is not a hexadecimal digit.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool parseHexKey(const std::string& text, size_t length, unsigned char* key) {
    // The size is tested first because the loop reads 2 * length characters without looking for
    // the end.
    if (text.size() != 2 * length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        int high = hexValue(text[2 * i]);
        int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        // Two digits make one byte, the high one first: "a7" gives 10 << 4 | 7 = 167. Bytes ahead
        // of a bad digit have already been written when the parse fails.
        key[i] = static_cast<unsigned char>((high << 4) | low);
    }
    return true;
}

// Read on every use so that a changed configuration takes effect at once; the
// cache only spares the parse and keeps the warning to one line per change.
void resolveKey(const KeySetting& setting, KeyCache& cache, unsigned char* key) {
    std::string value;
    bool present = false;
    // A setting that cannot be read counts as one that is not set, so a WKException here leads to
    // the built-in key and not to a failed request.
    try {
        present = setting.setting.read(value);
    } catch (const WKException&) {
        present = false;
    }
    // The setting is read before the lock is taken. The compare, the parse and the copy out stay
    // under it, so that no thread copies a key while another rewrites it.
    MutexGuard guard(cache.lock);
    if (!cache.resolved || present != cache.present || value != cache.setting) {
        cache.resolved = true;
        cache.present = present;
        cache.setting = value;
        if (!present || !parseHexKey(value, setting.length, cache.key)) {
            // A failed parse may have left part of the bad value in the cache; this overwrites all
            // the bytes the key uses.
            parseHexKey(setting.builtIn, setting.length, cache.key);
            if (present) {
                logMessage(kSource, 4,
                           "WKCrypto: %s is not %d hexadecimal digits; the built-in key is used.",
                           setting.setting.key(), static_cast<int>(2 * setting.length));
            } else {
                logMessage(kSource, 4, "WKCrypto: %s is not set; the built-in key is used.",
                           setting.setting.key());
            }
        }
    }
    memcpy(key, cache.key, setting.length);
}

// Key bytes on the stack, wiped however the scope ends.
template <size_t N>
struct KeyBytes {
    unsigned char bytes[N] = {};
    KeyBytes() = default;
    // OPENSSL_cleanse is used because a compiler may drop a plain memset on an object that is
    // about to end.
    ~KeyBytes() { OPENSSL_cleanse(bytes, N); }
    KeyBytes(const KeyBytes&) = delete;
    KeyBytes& operator=(const KeyBytes&) = delete;
};

// The caches are never destroyed: a thread may still cipher while the process's
// statics are torn down.
void channelKey(unsigned char key[16]) {
    // A function's static is initialised once, even when several threads arrive here together.
    static KeyCache* cache = new KeyCache();
    resolveKey(kChannelKey, *cache, key);
}

void passwordKey(unsigned char key[8]) {
    static KeyCache* cache = new KeyCache();
    resolveKey(kPasswordKey, *cache, key);
}

// The library keeps CAST-128 only behind its deprecated low-level interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
struct CastSchedule {
    CAST_KEY key;
    CastSchedule(const unsigned char* bytes, int length) { CAST_set_key(&key, length, bytes); }
    ~CastSchedule() { OPENSSL_cleanse(&key, sizeof key); }
    CastSchedule(const CastSchedule&) = delete;
    CastSchedule& operator=(const CastSchedule&) = delete;

    void encrypt(const unsigned char* in, unsigned char* out) const {
        CAST_ecb_encrypt(in, out, &key, CAST_ENCRYPT);
    }
    void decrypt(const unsigned char* in, unsigned char* out) const {
        CAST_ecb_encrypt(in, out, &key, CAST_DECRYPT);
    }
};
#pragma GCC diagnostic pop

// Working buffers whose contents are wiped before they are released.
class Buffer final {
  public:
    // The memory starts out zeroed. The extra byte keeps a zero behind the usable ones and makes a
    // size of 0 a real allocation. A failed allocation does not throw, so callers must ask valid()
    // before they touch the bytes.
    explicit Buffer(size_t size)
        : m_bytes(new (std::nothrow) unsigned char[size + 1]()), m_size(size) {}
    ~Buffer() {
        if (m_bytes) {
            OPENSSL_cleanse(m_bytes.get(), m_size + 1);
        }
    }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    bool valid() const { return m_bytes != nullptr; }
    unsigned char* bytes() { return m_bytes.get(); }
    char* chars() { return reinterpret_cast<char*>(m_bytes.get()); }

  private:
    std::unique_ptr<unsigned char[]> m_bytes;
    size_t m_size;
};

// Callers pass their own __LINE__, so the entry tells which allocation failed.
void logNoMemory(const char* operation, int line) {
    WKI18NMsg msg(26015, 3);
    msg << line << "malloc()";
    logMessage(kSource, 3, "%s: %s: %m", operation, msg.getText().c_str());
}

// The password cipher's one key schedule, rebuilt by every call under its lock;
// made on first use and never destroyed, like the key caches.
struct PasswordCipher {
    Mutex lock;
    WKDes schedule;
};

PasswordCipher& passwordCipher() {
    static PasswordCipher* cipher = new PasswordCipher();
    return *cipher;
}

// Leaves no round keys behind once a call is done.
class ScheduleWipe final {
  public:
    explicit ScheduleWipe(WKDes& schedule) : m_schedule(schedule) {}
    ~ScheduleWipe() { m_schedule.clear(); }
    ScheduleWipe(const ScheduleWipe&) = delete;
    ScheduleWipe& operator=(const ScheduleWipe&) = delete;

  private:
    WKDes& m_schedule;
};

}  // namespace

int WKCrypto::marshalChannel(const std::string& plain, std::string& channel) {
    size_t length = plain.size();
    // Rounds up to whole blocks: 13 bytes give 16, 16 stay 16 and 0 stays 0, so an exact multiple
    // gets no padding.
    size_t padded = (length + 7) / 8 * 8;
    // The Base64 buffer is twice this long, and its capacity must fit an int.
    if (padded > static_cast<size_t>(INT_MAX / 2)) {
        return -1;
    }
    Buffer cipher(padded);
    // Base64 makes four characters of three bytes and adds a NUL: 8 cipher bytes need 13 of these
    // 16 places. An empty text still needs one place for the NUL.
    Buffer text(padded == 0 ? 1 : 2 * padded);
    if (!cipher.valid() || !text.valid()) {
        return -1;
    }
    {
        // The inner scope wipes the key and its schedule before the Base64 step, which needs
        // neither.
        KeyBytes<16> key;
        channelKey(key.bytes);
        CastSchedule schedule(key.bytes, 16);
        const auto* in = reinterpret_cast<const unsigned char*>(plain.data());
        size_t whole = length / 8 * 8;
        for (size_t k = 0; k < whole; k += 8) {
            schedule.encrypt(in + k, cipher.bytes() + k);
        }
        // The last partial block is completed in a zeroed copy, so nothing past the end of the
        // plain text is read.
        if (whole < length) {
            unsigned char block[8] = {};
            memcpy(block, in + whole, length - whole);
            schedule.encrypt(block, cipher.bytes() + whole);
            OPENSSL_cleanse(block, sizeof block);
        }
    }
    int capacity = padded == 0 ? 1 : static_cast<int>(2 * padded);
    int written = encodeBase64(cipher.bytes(), static_cast<int>(padded), text.chars(), capacity);
    if (written < 0) {
        return -1;
    }
    channel.assign(text.chars(), static_cast<size_t>(written));
    return 0;
}

int WKCrypto::unmarshallChannel(const std::string& channel, std::string& plain) {
    KeyBytes<16> key;
    channelKey(key.bytes);
    return unmarshallChannel(key.bytes, 16, channel, plain);
}

int WKCrypto::unmarshallChannel(const unsigned char* key, int keyLength, const std::string& channel,
                                std::string& plain) {
    if (key == nullptr || keyLength < 1 || keyLength > 16) {
        return -1;
    }
    // Four characters decode to at most three bytes. A one-block text with its NUL has 13
    // characters, which gives 9 where 8 are needed.
    size_t capacity = 3 * channel.size() / 4;
    if (capacity > static_cast<size_t>(INT_MAX)) {
        return -1;
    }
    Buffer decoded(capacity);
    if (!decoded.valid()) {
        return -1;
    }
    int count = decodeBase64(channel.c_str(), decoded.bytes(), static_cast<int>(capacity));
    // Channel text is made of whole blocks; anything else was not made by the
    // channel cipher and would lose its tail silently.
    if (count < 0 || count % 8 != 0) {
        return -1;
    }
    // An empty text passes with a count of 0 and gives an empty plain text.
    Buffer clear(static_cast<size_t>(count));
    if (!clear.valid()) {
        return -1;
    }
    CastSchedule schedule(key, keyLength);
    for (int k = 0; k < count; k += 8) {
        schedule.decrypt(decoded.bytes() + k, clear.bytes() + k);
    }
    // The padding is zero bytes, so plain text that ended in zeros loses them too.
    size_t end = static_cast<size_t>(count);
    // "abc" comes out of its block as 8 bytes, and end moves from 8 down to 3; a block of eight
    // zeros stops at 1.
    while (end > 1 && clear.bytes()[end - 1] == 0) {
        --end;
    }
    plain.assign(clear.chars(), end);
    return 0;
}

std::unique_ptr<char[]> WKCrypto::unmarshallChannelBuffer(const unsigned char* key, int keyLength,
                                                          const char* text, int textLength) {
    if (key == nullptr || text == nullptr || textLength < 0) {
        return nullptr;
    }
    std::string plain;
    // The strings allocate and may throw; that becomes the same null result as a failed decipher.
    try {
        std::string channel(text, static_cast<size_t>(textLength));
        if (unmarshallChannel(key, keyLength, channel, plain) != 0) {
            return nullptr;
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    std::unique_ptr<char[]> result(new (std::nothrow) char[plain.size() + 1]);
    if (result) {
        memcpy(result.get(), plain.data(), plain.size());
        result[plain.size()] = '\0';
    }
    // The local copy is wiped whether or not the result could be allocated.
    OPENSSL_cleanse(&plain[0], plain.size());
    return result;
}

bool WKCrypto::encryptPassVYR(const char* text, std::string& out) {
    static const char* const kOperation = "WKCrypto::encryptPassVYR";
    if (text == nullptr) {
        return false;
    }
    KeyBytes<8> key;
    passwordKey(key.bytes);

    PasswordCipher& cipher = passwordCipher();
    MutexGuard guard(cipher.lock);
    size_t length = strlen(text);
    // A block is added even to an exact multiple: 5 characters give 8 bytes, while 8 give 16, the
    // second block being padding alone.
    size_t blocks = 8 * (length / 8) + 8;
    // 4 * blocks is the largest size handed on as an int below.
    if (blocks > static_cast<size_t>(INT_MAX / 4)) {
        return false;
    }
    Buffer chars(2 * blocks);
    if (!chars.valid()) {
        logNoMemory(kOperation, __LINE__);
        return false;
    }
    // Declared after the guard and so destroyed before it: the round keys are cleared while the
    // lock is still held.
    ScheduleWipe wipe(cipher.schedule);
    cipher.schedule.setKey(key.bytes);
    unsigned char block[8];
    unsigned char encrypted[8];
    for (size_t k = 0; k < blocks; k += 8) {
        size_t left = length - k;  // k never passes the text's end
        if (left >= 8) {
            memcpy(block, text + k, 8);
        } else {
            memcpy(block, text + k, left);
            memset(block + left, kPasswordPad, 8 - left);
        }
        cipher.schedule.encryptBlock(block, encrypted);
        for (size_t i = 0; i < 8; ++i) {
            // Each cipher byte becomes two printable characters between "!" and "0", the low half
            // first: 0xA7 gives 7 + 33 = 40, "(", and 10 + 33 = 43, "+".
            chars.chars()[2 * k + 2 * i] = static_cast<char>((encrypted[i] & 15U) + 33);
            chars.chars()[2 * k + 2 * i + 1] = static_cast<char>((encrypted[i] >> 4) + 33);
        }
    }
    OPENSSL_cleanse(block, sizeof block);
    chars.chars()[2 * blocks] = '\0';

    // One block is 16 characters by now, and their Base64 text with its NUL takes 25 of these 32
    // places.
    Buffer encoded(4 * blocks);
    if (!encoded.valid()) {
        return false;
    }
    int written = encodeBase64(chars.bytes(), static_cast<int>(2 * blocks), encoded.chars(),
                               static_cast<int>(4 * blocks));
    if (written < 0) {
        return false;
    }
    // The count includes the terminating NUL, which std::string supplies itself.
    out.assign(encoded.chars(), static_cast<size_t>(written - 1));
    return true;
}

bool WKCrypto::decryptPassVYR(const char* text, std::string& out) {
    static const char* const kOperation = "WKCrypto::decryptPassVYR";
    if (text == nullptr) {
        return false;
    }
    KeyBytes<8> key;
    passwordKey(key.bytes);

    PasswordCipher& cipher = passwordCipher();
    MutexGuard guard(cipher.lock);
    size_t length = strlen(text);
    size_t capacity = 3 * length / 4;
    if (capacity > static_cast<size_t>(INT_MAX)) {
        return false;
    }
    Buffer decoded(capacity);
    if (!decoded.valid()) {
        return false;
    }
    int count = decodeBase64(text, decoded.bytes(), static_cast<int>(capacity));
    // A cipher block travels as 16 characters, so another count cannot be split into whole blocks.
    // An empty text is refused too, since encryptPassVYR makes at least one block.
    if (count <= 0 || count % 16 != 0) {
        return false;
    }
    size_t plainLength = static_cast<size_t>(count) / 2;
    Buffer plain(plainLength + 1);
    if (!plain.valid()) {
        logNoMemory(kOperation, __LINE__);
        return false;
    }
    ScheduleWipe wipe(cipher.schedule);
    cipher.schedule.setKey(key.bytes);
    unsigned char block[8];
    for (size_t k = 0; k < static_cast<size_t>(count); k += 16) {
        const unsigned char* pair = decoded.bytes() + k;
        for (size_t i = 0; i < 8; ++i) {
            // Unsigned arithmetic: characters below "!" wrap instead of shifting a
            // negative number; only the low 8 bits count.
            unsigned low = static_cast<unsigned>(pair[2 * i]) - 33U;
            unsigned high = static_cast<unsigned>(pair[2 * i + 1]) - 33U;
            // Joins the halves again: "(" and "+" give 40 - 33 = 7 and 43 - 33 = 10, and 7 | (10
            // << 4) is 0xA7.
            block[i] = static_cast<unsigned char>((low | (high << 4)) & 0xFFU);
        }
        // Sixteen characters give eight plain bytes, hence k / 2.
        cipher.schedule.decryptBlock(block, plain.bytes() + k / 2);
    }
    OPENSSL_cleanse(block, sizeof block);
    plain.bytes()[plainLength] = 0;
    size_t end = 0;
    // If neither stop byte turns up, the whole plain text is kept.
    while (end < plainLength && plain.bytes()[end] != kPasswordPad && plain.bytes()[end] != 0) {
        ++end;
    }
    out.assign(plain.chars(), end);
    return true;
}

int WKCrypto::encodeBase64(const unsigned char* bytes, int length, char* out, int capacity) {
    // The leading :: picks the global function; without it the method would call itself.
    return ::encodeBase64(bytes, length, out, capacity);
}

int WKCrypto::decodeBase64(const char* text, unsigned char* out, int capacity) {
    return ::decodeBase64(text, out, capacity);
}

bool WKCrypto::isChannelEncryptionOn() {
    std::string value;
    // A setting that cannot be read counts as off.
    return WKSettings::QN_ENCRYPTION.readText(value) && WKUtils::toLower(value) == "true";
}
