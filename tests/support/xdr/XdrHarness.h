#pragma once

// What the coder suite, the fuzz target and the benchmarks do with a row:
// hold a record, encode it into bytes, decode bytes into it, check that what
// a decoder accepts encodes again to a stable form, damage bytes
// deterministically, and read and write golden hex.

#include <cstdint>
#include <string>
#include <vector>

#include "support/xdr/XdrRows.h"

namespace wktest::xdr {

using Bytes = std::vector<uint8_t>;

// A zeroed record of a row, readied for decoding, released when it goes.
class Record {
  public:
    explicit Record(const Row& row);
    ~Record();
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    void* get() { return m_block.data(); }
    // Fills the record with the row's builder; it is then released as built.
    void build(int variant);
    // Releases what the record holds (as built or as decoded) and readies it
    // for decoding again.
    void reset();
    // Releases what the record holds once more, as a caller freeing twice
    // would; the record stays released.
    void releaseAgain();

  private:
    void release();
    const Row& m_row;
    std::vector<unsigned char> m_block;
    bool m_built = false;
};

// The header a record is coded with.
VYRHeader headerOf(int version, uint16_t flags);

struct Encoded {
    bool ok = false;
    Bytes bytes;
    // The flag word after the body was coded: what the message carries.
    uint16_t flags = 0;
};
// The record's encoding for a peer of the version.
Encoded encode(const Row& row, void* record, int version, uint16_t flags = 0);
// Decodes the bytes into a readied record: 1 or 0, and how many bytes the
// decoder read.
int decode(const Row& row, const uint8_t* data, size_t size, void* record, int version,
           uint16_t flags, size_t* used = nullptr);
int decode(const Row& row, const Bytes& bytes, void* record, int version, uint16_t flags,
           size_t* used = nullptr);

// What a decoder made of damaged bytes.
enum class Outcome { Refused, Accepted, Unstable };
// Decodes the bytes; when they are accepted, encodes the record, decodes that
// and encodes again: both encodings must succeed, the second decode must use
// every byte, and the two encodings must be equal (below the row's oldest
// round-trip version only the decode is checked). Every record is released.
Outcome exercise(const Row& row, int version, uint16_t flags, const uint8_t* data, size_t size,
                 std::string* why = nullptr);

// Changes bytes deterministically: one seed gives one sequence everywhere.
class Mutator {
  public:
    explicit Mutator(uint64_t seed) : m_state(seed != 0 ? seed : 0x9e3779b97f4a7c15ULL) {}
    // A damaged form of the bytes from the offset on: a word replaced by an
    // edge value or by a neighbour, a bit flipped, words dropped or doubled,
    // or the bytes cut short.
    Bytes mutate(const Bytes& bytes, size_t offset = 0);
    uint64_t next();

  private:
    uint64_t m_state;
};

// The words a damaged count or length word is tried with.
const std::vector<uint32_t>& edgeWords();
// The bytes with the 4-byte word at the index replaced.
Bytes withWord(const Bytes& bytes, size_t index, uint32_t word);

// Big-endian words as bytes.
Bytes words(std::initializer_list<uint32_t> values);
// The same for a vector, and back: the whole words of the bytes.
Bytes bytesOf(const std::vector<uint32_t>& values);
std::vector<uint32_t> wordsOf(const Bytes& bytes);
// The XDR form of a text: its length and the bytes padded to 4.
Bytes xdrText(const std::string& text);
// The parts one after the other.
Bytes joined(std::initializer_list<Bytes> parts);
// Hex text of the bytes: words of eight digits, eight to a line.
std::string hexOf(const Bytes& bytes);
// The bytes of a hex text (white space and "#" comment lines skipped).
Bytes bytesOfHex(const std::string& text);
// The golden file of a row: tests/fixtures/xdr/golden/<decoder>.hex.
std::string goldenPath(const Row& row);
// The fuzz seeds' folder.
std::string seedFolder();
// A fuzz input: row index, version, flag byte, then the body.
Bytes fuzzInput(size_t rowIndex, int version, uint8_t flags, const Bytes& body);

}  // namespace wktest::xdr
