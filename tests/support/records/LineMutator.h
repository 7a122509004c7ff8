#pragma once

// Changed event-log lines for the readers' robustness checks: the fields of a
// line, the same line with one field replaced, and a deterministic mutator
// (one seed, one sequence of lines) for the fuzz target.

#include <cstdint>
#include <string>
#include <vector>

namespace wktest {

// The fields of a line after its header: quoted texts (doubled quotes kept)
// and blank-separated words, each with its place in the line.
struct LineField {
    size_t start;
    size_t length;
};
std::vector<LineField> bodyFields(const std::string& line);

// The line with one field replaced by another text.
std::string withField(const std::string& line, const LineField& field, const std::string& value);

// The replacement texts every field is tried with: empty, signs, limits of
// the integer forms and beyond, counts far beyond the line, words, stray and
// doubled quotes, folded host entries.
const std::vector<std::string>& fieldMutations();

// What a reader may answer for a damaged line: read, bad argument, bad
// format, a failed user lookup, or no memory.
bool acceptedOutcome(int vyqerrnoValue);

// Reads a line the ways the library offers (the keeping reader, the reader
// into a caller's record, a deep copy, a write and a second read of what was
// written) and gives the reader's vyqerrno (a fan-out body that does not
// read, 54, counts as a bad format). A record that reads must write a
// line that reads again; otherwise the result is -1.
int exerciseLine(const std::string& line);

class LineMutator {
  public:
    explicit LineMutator(uint64_t seed) : m_state(seed != 0 ? seed : 0x9e3779b97f4a7c15ULL) {}
    // One damaged form of the line: a field replaced, cut, doubled or
    // dropped, a byte changed, or the line cut short.
    std::string mutate(const std::string& line);

  private:
    uint64_t next();
    uint64_t m_state;
};

// What a fuzz target's replay does: every seed once, then the mutations of
// the seeds in turn (now and then a mutation of a mutation, as a fuzzer's
// build on each other), each given to run.
void replayAndMutate(const std::vector<std::string>& seeds, long mutations, uint64_t seed,
                     void (*run)(const std::string& input));

}  // namespace wktest
