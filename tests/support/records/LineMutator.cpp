/*
 * Splits an event-log line into fields, damages it, and puts lines through the batch library's
 * readers and writer. bodyFields gives the offsets at which withField and LineMutator::mutate cut,
 * so a field list belongs to the exact line it was made from. replayAndMutate runs one mutator
 * over the seeds and hands each result to a callback, while exerciseLine reads a single line and
 * gives a code that acceptedOutcome can judge. The random draws share one state, so their number
 * and order decide which lines a seed gives.
 */
#include "support/records/LineMutator.h"

#include <cstdio>

#include "batchlib/base/batchErrors.h"
#include "batchlib/events/eventRec.h"
#include "support/records/EventRecords.h"

namespace wktest {

// Offsets count from the start of the whole line: "A" "1" 99 7 "a""b" gives {11, 1} for the 7 and
// {13, 6} for the last text, its quotes included. A line that ends within its header gives no
// fields.
std::vector<LineField> bodyFields(const std::string& line) {
    std::vector<LineField> fields;
    // The header is two quoted texts and the time; the body follows.
    size_t at = 0;
    int quotes = 0;
    // The fourth quote character is taken as the end of the second text, so neither header text
    // may hold a quote itself.
    while (at < line.size() && quotes < 4) {
        if (line[at] == '"') {
            ++quotes;
        }
        ++at;
    }
    while (at < line.size() && line[at] == ' ') {
        ++at;
    }
    while (at < line.size() && line[at] != ' ') {
        ++at;
    }
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\n')) {
            ++at;
        }
        if (at >= line.size()) {
            break;
        }
        size_t start = at;
        if (line[at] == '"') {
            ++at;
            while (at < line.size()) {
                // A doubled quote is content and must be tested before the single one, or the text
                // would end at its first inner quote. A text that is never closed runs to the end
                // of the line.
                if (line[at] == '"' && at + 1 < line.size() && line[at + 1] == '"') {
                    at += 2;
                } else if (line[at] == '"') {
                    ++at;
                    break;
                } else {
                    ++at;
                }
            }
        } else {
            while (at < line.size() && line[at] != ' ' && line[at] != '\n') {
                ++at;
            }
        }
        fields.push_back({start, at - start});
    }
    return fields;
}

// The field must come from this same line, as substr throws when a start lies past the end. The
// blanks around the field stay, so with an empty value the field vanishes and the later ones move
// up a place.
std::string withField(const std::string& line, const LineField& field, const std::string& value) {
    return line.substr(0, field.start) + value + line.substr(field.start + field.length);
}

const std::vector<std::string>& fieldMutations() {
    static const std::vector<std::string> values = {"",
                                                    "-1",
                                                    "0",
                                                    "1",
                                                    "-2147483648",
                                                    "2147483647",
                                                    "2147483648",
                                                    "-2147483649",
                                                    "99999999999999999999",
                                                    "1000000000",
                                                    "x",
                                                    "\"",
                                                    "\"\"",
                                                    "\"a\"\"b\" c",
                                                    "1e999",
                                                    "nan",
                                                    "-0.5",
                                                    "\"4194305*h\"",
                                                    "\"2*a\"",
                                                    "{c;1;[",
                                                    "3 \"a\"",
                                                    "\"\" \"\""};
    return values;
}

// 54 is not in the set: exerciseLine turns it into 46 for the fan-out type alone, so 54 from
// another type of record is refused here, as is -1.
bool acceptedOutcome(int value) {
    return value == 0 || value == 35 || value == 46 || value == 53 || value == 55;
}

int exerciseLine(const std::string& line) {
    eventRec kept{};
    int byLine = vyq_geteventrecbyline(line.c_str(), &kept);
    eventRec rec{};
    int result = vyq_readeventrecord(line.c_str(), &rec);
    // The error number is taken now, before the copy, the write and the second read can change it.
    int error = result == 0 ? 0 : vyqerrno;
    if (error == 54 && rec.type == EVENT_JOB_FANOUT_INFO) {
        // What a fan-out body that does not read gives: a bad form as well.
        error = 46;
    }
    // Both readers must give the same result, except on lines starting with #. An empty line is
    // fine here, as line[0] is then the terminating null.
    if (byLine != result && line[0] != '#') {
        freeLogRec(&rec);
        return -1;
    }
    if (result == 0) {
        eventRec copy{};
        if (copyLogRec(&copy, &rec) == 0) {
            freeLogRec(&copy);
        }
        std::string written = recordLine(rec);
        // An empty text means there is nothing to read again, and that is not counted as an error.
        if (!written.empty()) {
            eventRec again{};
            int reread = vyq_readeventrecord(written.c_str(), &again);
            freeLogRec(&again);
            if (reread != 0) {
                fprintf(stderr, "written line does not read: %s", written.c_str());
                error = -1;
            }
        }
    }
    freeLogRec(&rec);
    return error;
}

// The state must not be zero, since shifts and xors would keep it there; the constructor replaces
// a zero seed for that reason.
uint64_t LineMutator::next() {
    // xorshift64*: one seed gives one sequence on every machine.
    m_state ^= m_state >> 12;
    m_state ^= m_state << 25;
    m_state ^= m_state >> 27;
    return m_state * 0x2545F4914F6CDD1DULL;
}

std::string LineMutator::mutate(const std::string& line) {
    std::vector<LineField> fields = bodyFields(line);
    if (fields.empty() || line.empty()) {
        return line;
    }
    const LineField& field = fields[next() % fields.size()];
    switch (next() % 6) {
        case 0: {
            const auto& values = fieldMutations();
            return withField(line, field, values[next() % values.size()]);
        }
        case 1:
            // The new length is 0 to size - 1, so the result is shorter than the line and may be
            // empty or end inside the header.
            return line.substr(0, next() % line.size());
        case 2:
            return withField(line, field, "");
        case 3: {
            std::string twice = line.substr(field.start, field.length);
            return withField(line, field, twice + " " + twice);
        }
        case 4: {
            std::string changed = line;
            size_t at = next() % changed.size();
            // Flipping one of the low seven bits always changes the byte and leaves its top bit
            // alone: '0' with bit 0 flipped becomes '1'.
            changed[at] = static_cast<char>(changed[at] ^ (1u << (next() % 7)));
            return changed;
        }
        default: {
            // The other field may be the chosen one again, and the line then comes back unchanged.
            const LineField& other = fields[next() % fields.size()];
            return withField(line, field, line.substr(other.start, other.length));
        }
    }
}

void replayAndMutate(const std::vector<std::string>& seeds, long mutations, uint64_t seed,
                     void (*run)(const std::string& input)) {
    for (const std::string& input : seeds) {
        run(input);
    }
    LineMutator mutator(seed);
    // Without seeds the loop must not start, as the index below would divide by zero. With two
    // seeds and four mutations, run is called six times, and rounds 0 and 3 mutate twice.
    for (long round = 0; round < mutations && !seeds.empty(); ++round) {
        std::string input = mutator.mutate(seeds[static_cast<size_t>(round) % seeds.size()]);
        if (round % 3 == 0) {
            input = mutator.mutate(input);
        }
        run(input);
    }
}

}  // namespace wktest
