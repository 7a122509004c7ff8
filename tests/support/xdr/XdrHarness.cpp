/*
 * Moves records between memory and XDR bytes through a row's coder, and checks that the two forms
 * agree. Record owns the zeroed block a coder works on and picks the way its contents are
 * released; encode and decode each set up a memory stream and a fresh header around one coder
 * call. exercise joins them into a decode, encode, decode, encode chain. Mutator and the byte
 * helpers supply damaged or hand-made input, and the hex helpers turn bytes into text and back.
 */
#include "support/xdr/XdrHarness.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>

namespace wktest::xdr {

namespace {

// Encode buffers grow from the estimate (or 4 KiB) up to this.
const size_t kMaxEncode = size_t{1} << 26;

// In XDR_FREE mode the coder walks the record and releases what it holds without using stream
// bytes, so a null buffer of length 0 is enough.
void runFree(const Row& row, void* record) {
    XDR xdrs;
    xdrmem_create(&xdrs, nullptr, 0, XDR_FREE);
    VYRHeader hdr = headerOf(34, 0);
    (void)row.code(&xdrs, record, &hdr);
    xdr_destroy(&xdrs);
}

}  // namespace

// The row is kept by reference and must outlive the record. The zero fill gives the release
// functions null pointers when nothing has been decoded yet.
Record::Record(const Row& row) : m_row(row), m_block(row.size, 0) {
    if (m_row.prepare != nullptr) {
        m_row.prepare(get());
    }
}

Record::~Record() {
    release();
}

void Record::build(int variant) {
    reset();
    // reset has just run the row's prepare step; this second fill wipes what it set, so the
    // builder starts from plain zeros.
    std::fill(m_block.begin(), m_block.end(), 0);
    m_row.build(get(), variant);
    m_built = true;
}

// A built record goes to releaseBuilt when the row has one; otherwise the row's own release is
// used, and the coder's free mode comes last. The block is not cleared here, so the row's release
// has to leave the record in a state that can be released again: the destructor runs this once
// more after releaseAgain.
void Record::release() {
    if (m_built && m_row.releaseBuilt != nullptr) {
        m_row.releaseBuilt(get());
    } else if (m_row.release != nullptr) {
        m_row.release(get());
    } else {
        runFree(m_row, get());
    }
}

void Record::reset() {
    // This must come before m_built is cleared, because release chooses by that flag, and before
    // the fill, which would lose the pointers.
    release();
    m_built = false;
    std::fill(m_block.begin(), m_block.end(), 0);
    if (m_row.prepare != nullptr) {
        m_row.prepare(get());
    }
}

// m_built is left as it is, so the second release takes the same path as the first.
void Record::releaseAgain() {
    release();
}

// The version is cut to eight bits, so 256 would become 0.
VYRHeader headerOf(int version, uint16_t flags) {
    VYRHeader hdr{};
    hdr.version = static_cast<uint8_t>(version);
    hdr.reserved0 = flags;
    return hdr;
}

// Sizes grow fourfold, from 4096 through 16384 up to kMaxEncode, which is itself still tried. A
// starting size above that limit skips the loop and gives a result with ok false. Sizes are
// remembered per thread under the row's address, so a row should stay at one place in memory.
Encoded encode(const Row& row, void* record, int version, uint16_t flags) {
    // The buffer the row needed last time is the first one tried.
    thread_local std::map<const Row*, size_t> needed;
    Encoded out;
    size_t size = std::max<size_t>(4096, needed[&row]);
    if (row.estimate != nullptr) {
        size = std::max<size_t>(size, row.estimate(record) + 64);
    }
    for (; size <= kMaxEncode; size *= 4) {
        std::vector<char> buffer(size);
        XDR xdrs;
        xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(size), XDR_ENCODE);
        // Each attempt gets a new header, because the coder may change the flag word and a failed
        // attempt must not pass its changes on.
        VYRHeader hdr = headerOf(version, flags);
        int ok = row.code(&xdrs, record, &hdr);
        u_int used = xdr_getpos(&xdrs);
        xdr_destroy(&xdrs);
        if (ok == 1) {
            needed[&row] = std::max<size_t>(needed[&row], size);
            out.ok = true;
            out.bytes.assign(buffer.begin(), buffer.begin() + used);
            out.flags = hdr.reserved0;
            return out;
        }
        // A failure well inside the buffer is the record's, not the room's.
        if (used + 1024 < size) {
            return out;
        }
    }
    return out;
}

// A refused decode can leave the record partly filled; its owner still has to release it, as
// Record does. The position is reported on failure too, and is read before the stream is
// destroyed.
int decode(const Row& row, const uint8_t* data, size_t size, void* record, int version,
           uint16_t flags, size_t* used) {
    // A copy of exactly the bytes given, so that a decoder reading past them
    // is the sanitizer's to see.
    std::vector<char> buffer(data, data + size);
    XDR xdrs;
    xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(size), XDR_DECODE);
    VYRHeader hdr = headerOf(version, flags);
    int ok = row.code(&xdrs, record, &hdr);
    if (used != nullptr) {
        *used = xdr_getpos(&xdrs);
    }
    xdr_destroy(&xdrs);
    return ok;
}

int decode(const Row& row, const Bytes& bytes, void* record, int version, uint16_t flags,
           size_t* used) {
    return decode(row, bytes.data(), bytes.size(), record, version, flags, used);
}

// The two encodings are compared with each other and not with the input, since damaged input may
// be accepted and yet encode to different bytes. Input bytes the first decode leaves unread are
// not reported.
Outcome exercise(const Row& row, int version, uint16_t flags, const uint8_t* data, size_t size,
                 std::string* why) {
    auto unstable = [&](const std::string& reason) {
        if (why != nullptr) {
            *why = reason;
        }
        return Outcome::Unstable;
    };
    Encoded first;
    {
        Record decoded(row);
        if (decode(row, data, size, decoded.get(), version, flags) != 1) {
            return Outcome::Refused;
        }
        if (version < row.oldestRoundTrip) {
            return Outcome::Accepted;
        }
        first = encode(row, decoded.get(), version, flags);
        // The record goes before the next decode: a decoder that keeps a
        // process-wide block releases it then.
    }
    if (!first.ok) {
        return unstable("an accepted record does not encode");
    }
    Record again(row);
    size_t used = 0;
    // The flag word the encoder left is the one that belongs to these bytes, so it is used here;
    // both encodes start from the caller's flags.
    if (decode(row, first.bytes, again.get(), version, first.flags, &used) != 1) {
        return unstable("its encoding does not decode");
    }
    if (used != first.bytes.size()) {
        return unstable("its encoding leaves bytes unread");
    }
    Encoded second = encode(row, again.get(), version, flags);
    if (!second.ok || second.bytes != first.bytes) {
        return unstable("its encoding does not encode to itself:\n" + hexOf(first.bytes) +
                        "\nagainst\n" + hexOf(second.bytes));
    }
    return Outcome::Accepted;
}

uint64_t Mutator::next() {
    // xorshift64*: one seed gives one sequence on every machine.
    m_state ^= m_state >> 12;
    m_state ^= m_state << 25;
    m_state ^= m_state >> 27;
    return m_state * 0x2545F4914F6CDD1DULL;
}

const std::vector<uint32_t>& edgeWords() {
    static const std::vector<uint32_t> values = {
        0,          1,          2,     3,       4,          7,  0xFFFFFFFF, 0xFFFFFFFE,
        0x7FFFFFFF, 0x80000000, 0x100, 0x10000, 0x00FFFFFF, 41, 129,        1027};
    return values;
}

// The index counts whole words from byte 0. A word that runs past the end is written only in part,
// and an index beyond the end changes nothing: 0x01020304 at index 1 of six bytes sets the last
// two to 01 02.
Bytes withWord(const Bytes& bytes, size_t index, uint32_t word) {
    Bytes out = bytes;
    size_t at = index * 4;
    for (int i = 0; i < 4 && at + static_cast<size_t>(i) < out.size(); ++i) {
        out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(word >> (24 - 8 * i));
    }
    return out;
}

// Bytes before the offset are never changed, so an offset of 3 keeps the prefix that fuzzInput
// writes. Input with nothing after the offset comes back as it is, which also keeps the remainders
// below from dividing by zero.
Bytes Mutator::mutate(const Bytes& bytes, size_t offset) {
    if (bytes.size() <= offset) {
        return bytes;
    }
    Bytes out = bytes;
    size_t body = out.size() - offset;
    size_t wordCount = body / 4;
    // Words are counted from the offset: with offset 3 and ten bytes after it, at is 3 or 7. A
    // body shorter than one word gives the offset itself, and the cases below check the bounds for
    // that.
    size_t at = offset + (wordCount > 0 ? 4 * (next() % wordCount) : 0);
    switch (next() % 7) {
        case 0:
        case 1: {
            uint32_t word = edgeWords()[next() % edgeWords().size()];
            for (int i = 0; i < 4 && at + static_cast<size_t>(i) < out.size(); ++i) {
                out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(word >> (24 - 8 * i));
            }
            return out;
        }
        case 2: {
            // Bit 13 is bit 5 of the body's second byte, changed with the mask 0x20.
            size_t bit = next() % (body * 8);
            out[offset + bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            return out;
        }
        case 3:
            // Between 0 and body - 1 bytes of the body remain, so the result is always shorter.
            out.resize(offset + next() % body);
            return out;
        case 4:
            if (at + 4 <= out.size()) {
                out.erase(out.begin() + static_cast<long>(at),
                          out.begin() + static_cast<long>(at) + 4);
            }
            return out;
        case 5:
            if (at + 4 <= out.size()) {
                // The word is copied out first, because a vector must not be given a range of its
                // own elements to insert.
                Bytes word(out.begin() + static_cast<long>(at),
                           out.begin() + static_cast<long>(at) + 4);
                out.insert(out.begin() + static_cast<long>(at), word.begin(), word.end());
            }
            return out;
        default: {
            // A word from elsewhere in the input: counts meet lengths.
            size_t from = offset + (wordCount > 0 ? 4 * (next() % wordCount) : 0);
            for (int i = 0; i < 4 && at + static_cast<size_t>(i) < out.size() &&
                            from + static_cast<size_t>(i) < bytes.size();
                 ++i) {
                out[at + static_cast<size_t>(i)] = bytes[from + static_cast<size_t>(i)];
            }
            return out;
        }
    }
}

Bytes words(std::initializer_list<uint32_t> values) {
    Bytes out;
    for (uint32_t v : values) {
        out.push_back(static_cast<uint8_t>(v >> 24));
        out.push_back(static_cast<uint8_t>(v >> 16));
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

Bytes bytesOf(const std::vector<uint32_t>& values) {
    Bytes out;
    for (uint32_t v : values) {
        Bytes one = words({v});
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// One to three bytes left at the end are dropped: ten bytes give two words. The bytes are widened
// before the shift, as a byte of 0x80 or more moved up by 24 would not fit a signed int.
std::vector<uint32_t> wordsOf(const Bytes& bytes) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
        out.push_back(uint32_t{bytes[i]} << 24 | uint32_t{bytes[i + 1]} << 16 |
                      uint32_t{bytes[i + 2]} << 8 | bytes[i + 3]);
    }
    return out;
}

// The length word counts the text without its padding. "abcde" gives 00 00 00 05, the five
// characters and three zero bytes, 12 in all; an empty text gives the length word alone.
Bytes xdrText(const std::string& text) {
    Bytes out = words({static_cast<uint32_t>(text.size())});
    out.insert(out.end(), text.begin(), text.end());
    while (out.size() % 4 != 0) {
        out.push_back(0);
    }
    return out;
}

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

std::string hexOf(const Bytes& bytes) {
    std::string out;
    char digits[3];
    // The line break is tested first, since every multiple of 32 is also a multiple of 4. No break
    // follows the last byte.
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0 && i % 32 == 0) {
            out += '\n';
        } else if (i > 0 && i % 4 == 0) {
            out += ' ';
        }
        snprintf(digits, sizeof digits, "%02x", bytes[i]);
        out += digits;
    }
    return out;
}

Bytes bytesOfHex(const std::string& text) {
    Bytes out;
    // -1 means no first digit is waiting. A waiting digit survives blanks and comments, so the two
    // digits of a byte may stand apart, and a single digit left at the end is dropped.
    int high = -1;
    bool comment = false;
    for (char c : text) {
        if (comment) {
            comment = c != '\n';
            continue;
        }
        if (c == '#') {
            comment = true;
            continue;
        }
        if (!isxdigit(static_cast<unsigned char>(c))) {
            continue;
        }
        int value = isdigit(static_cast<unsigned char>(c)) ? c - '0' : tolower(c) - 'a' + 10;
        if (high < 0) {
            high = value;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + value));
            high = -1;
        }
    }
    return out;
}

std::string goldenPath(const Row& row) {
    return std::string(WK_SOURCE_DIR) + "/tests/fixtures/xdr/golden/" + row.name + ".hex";
}

std::string seedFolder() {
    return std::string(WK_SOURCE_DIR) + "/tests/fixtures/xdr/fuzz";
}

// The row index and the version are cut to one byte each, so row 256 would be written as row 0.
Bytes fuzzInput(size_t rowIndex, int version, uint8_t flags, const Bytes& body) {
    Bytes out(body.size() + 3);
    out[0] = static_cast<uint8_t>(rowIndex);
    out[1] = static_cast<uint8_t>(version);
    out[2] = flags;
    std::copy(body.begin(), body.end(), out.begin() + 3);
    return out;
}

}  // namespace wktest::xdr
