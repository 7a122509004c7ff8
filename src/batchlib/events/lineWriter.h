#pragma once

#include <cstdint>
#include <cstdio>

struct indexRangeList;

// How every record writer builds its body: the whole line in memory, written
// to the file in one piece at the end, so that a failure leaves no half line.
// A step that fails makes every later one do nothing; finish() reports it.
class lineWriter_ {
  public:
    lineWriter_();
    ~lineWriter_();
    lineWriter_(const lineWriter_&) = delete;
    lineWriter_& operator=(const lineWriter_&) = delete;

    // The memory stream, for writers that take a stream of their own.
    FILE* stream() { return m_stream; }
    // Marks the line failed when a step on the stream gave result.
    void check(int result) {
        if (result < 0) {
            m_failed = true;
        }
    }

    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A 64-bit time as the line's 32-bit decimal: its low 32 bits, signed.
    void time32(int64_t value);
    // A quoted text without its line ends; a null text fails the line.
    void text(const char* value);
    // The same, with a null text written as the empty text.
    void textOrEmpty(const char* value);

    // Writes the line to out in one piece: 0, or 54 when a step or the write
    // failed (nothing is written then).
    int finish(FILE* out);

  private:
    FILE* m_stream = nullptr;
    char* m_buffer = nullptr;
    size_t m_size = 0;
    bool m_failed = false;
};

// The clusters of a job with its ids there, as readClusterIds_ reads them.
void writeClusterIds_(lineWriter_& w, const char* src, int64_t srcJobId, const char* dst,
                      int64_t dstJobId);

// The low 32 bits of a time, signed, as the line carries it.
inline int time32_(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}
