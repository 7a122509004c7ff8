/*
 * Parses job dependency conditions such as "done(a) && !exit(b, >2)" by recursive descent and
 * evaluates them against the job table in the same pass. Without a table the parser checks the
 * syntax and collects the job names, which is how checkCondition and elementPairsFit use it;
 * conditionMet supplies the table and the waiting job. Each term ends in evaluate, which finds its
 * jobs through paired and resolve.
 */
#include "Depend.h"

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace vysim {

namespace {

// Whether a name stands for every element of a job array as "[*]".
bool isAllElements(const std::string& ref) {
    return ref.size() > 3 && ref.compare(ref.size() - 3, 3, "[*]") == 0;
}

// The elements a reference names: the newest job of the name (or the job of
// the id), all its elements or one, in the table's order of elements.
std::vector<const JobEntry*> resolve(const std::vector<JobEntry>& table, std::string ref) {
    std::vector<const JobEntry*> out;
    int element = -1;
    // Both suffixes leave element at -1, which selects every element, but only "[*]" makes paired
    // match element to element. "sim[3]" becomes "sim" with element 3, as atoi stops at the
    // bracket.
    if (ref.size() > 2 && (ref.compare(ref.size() - 2, 2, "%*") == 0)) {
        ref.erase(ref.size() - 2);
    } else if (isAllElements(ref)) {
        ref.erase(ref.size() - 3);
    } else if (!ref.empty() && ref.back() == ']' && ref.find('[') != std::string::npos) {
        size_t open = ref.rfind('[');
        element = atoi(ref.substr(open + 1).c_str());
        ref.erase(open);
    }
    // A reference of digits alone is an id, so a job whose name is a number cannot be reached by
    // that name.
    bool byId = !ref.empty() && ref.find_first_not_of("0123456789") == std::string::npos;
    // The highest id counts as the newest: with jobs 12 and 15 both called "prep", "prep" means 15
    // alone. An element that 15 lacks gives an empty result, with no fallback to 12.
    int newest = 0;
    for (const JobEntry& e : table) {
        if (byId ? e.id == atoi(ref.c_str()) : (e.baseName() == ref || e.name == ref)) {
            newest = std::max(newest, e.id);
        }
    }
    for (const JobEntry& e : table) {
        if (e.id == newest && (element < 0 || e.idx == element)) {
            out.push_back(&e);
        }
    }
    return out;
}

// One parser serves one run over one text. m_pos moves forward through the text, except where term
// steps back to reread a bare name. After an error the parsing functions still return values, but
// these mean nothing; run's result tells whether value may be used.
class Parser {
  public:
    Parser(const std::string& text, const std::vector<JobEntry>* table,
           const JobEntry* waiting = nullptr)
        : m_text(text), m_table(table), m_waiting(waiting) {}

    // Parses (and, with a table, evaluates) the whole text.
    bool run(bool& value) {
        value = orExpr();
        skipBlanks();
        // Text left after a complete expression is an error: "done(a) b" fails at position 9,
        // counted from 1.
        if (m_error.empty() && m_pos != m_text.size()) {
            fail("unexpected text");
        }
        return m_error.empty();
    }
    const std::string& error() const { return m_error; }
    // Every job name the text refers to, as written.
    const std::vector<std::string>& names() const { return m_names; }

  private:
    void fail(const std::string& why) {
        // The first error is kept, because the callers go on while they unwind: after the unknown
        // condition in "(foo(a)", unary also misses its ")" and would otherwise report that
        // instead.
        if (m_error.empty()) {
            m_error = why + " at position " + std::to_string(m_pos + 1);
        }
    }
    void skipBlanks() {
        while (m_pos < m_text.size() && isspace(static_cast<unsigned char>(m_text[m_pos]))) {
            ++m_pos;
        }
    }
    bool take(const char* token) {
        skipBlanks();
        size_t n = std::char_traits<char>::length(token);
        // m_pos is at most the text's size, so compare cannot throw; at the end of the text it
        // just finds no match. Blanks stay skipped even when the token is absent.
        if (m_text.compare(m_pos, n, token) == 0) {
            m_pos += n;
            return true;
        }
        return false;
    }

    bool orExpr() {
        bool value = andExpr();
        while (m_error.empty() && take("||")) {
            // The right side is parsed before the values are combined. Writing "value ||
            // andExpr()" would skip the call once value is true, leaving its text unread and its
            // names uncollected. andExpr does the same for "&&".
            bool right = andExpr();
            value = value || right;
        }
        return value;
    }
    bool andExpr() {
        bool value = unary();
        while (m_error.empty() && take("&&")) {
            bool right = unary();
            value = value && right;
        }
        return value;
    }
    bool unary() {
        if (take("!")) {
            // "!" applies to the next unary alone: "!a && b" is (!a) && b.
            return !unary();
        }
        if (take("(")) {
            bool value = orExpr();
            if (!take(")")) {
                fail("missing \")\"");
            }
            return value;
        }
        return term();
    }

    // A name: quoted, or a run of characters that cannot end a term.
    std::string name() {
        skipBlanks();
        std::string out;
        // Between quotes a name may hold blanks, parentheses and operators; there is no escape for
        // the quote itself. An empty name is returned as it is and refused by term.
        if (m_pos < m_text.size() && (m_text[m_pos] == '"' || m_text[m_pos] == '\'')) {
            char quote = m_text[m_pos++];
            size_t end = m_text.find(quote, m_pos);
            if (end == std::string::npos) {
                fail("unterminated quote");
                return out;
            }
            out = m_text.substr(m_pos, end - m_pos);
            m_pos = end + 1;
            return out;
        }
        while (m_pos < m_text.size() &&
               std::string(",()&|! \t").find(m_text[m_pos]) == std::string::npos) {
            out += m_text[m_pos++];
        }
        return out;
    }

    bool term() {
        skipBlanks();
        size_t start = m_pos;
        while (m_pos < m_text.size() && isalpha(static_cast<unsigned char>(m_text[m_pos]))) {
            ++m_pos;
        }
        std::string word = m_text.substr(start, m_pos - start);
        skipBlanks();
        // The letters just read are a condition only when "(" follows. In "prep2" the scan stops
        // at the digit, so the position goes back to the start and name reads the whole word;
        // "done" without a parenthesis is likewise a job's name.
        if (m_pos >= m_text.size() || m_text[m_pos] != '(') {
            // A bare name stands for done(name).
            m_pos = start;
            std::string ref = name();
            if (ref.empty()) {
                fail("a job name is missing");
                return false;
            }
            return evaluate("done", ref, "", 0);
        }
        if (word != "done" && word != "ended" && word != "exit" && word != "started") {
            fail("unknown condition \"" + word + "\"");
            return false;
        }
        ++m_pos;
        std::string ref = name();
        if (ref.empty()) {
            fail("a job name is missing");
            return false;
        }
        std::string op;
        int code = 0;
        if (take(",")) {
            if (word != "exit") {
                fail("only exit takes an exit code");
                return false;
            }
            // The two-character operators come first: ">" tried before ">=" would match its first
            // half and leave "=" where the digits should start. Without an operator, "exit(a, 3)"
            // means "==".
            for (const char* candidate : {"==", "!=", ">=", "<=", ">", "<"}) {
                if (take(candidate)) {
                    op = candidate;
                    break;
                }
            }
            if (op.empty()) {
                op = "==";
            }
            skipBlanks();
            size_t digits = m_pos;
            while (m_pos < m_text.size() && isdigit(static_cast<unsigned char>(m_text[m_pos]))) {
                ++m_pos;
            }
            if (digits == m_pos) {
                fail("an exit code is missing");
                return false;
            }
            code = atoi(m_text.substr(digits, m_pos - digits).c_str());
        }
        if (!take(")")) {
            fail("missing \")\"");
            return false;
        }
        return evaluate(word, ref, op, code);
    }

    // For an element of a job array waiting on "[*]" of another array: the
    // element of the same place there alone, or none while the other array
    // has another size. Anything else: all that the name resolves to.
    std::vector<const JobEntry*> paired(const std::string& ref) const {
        std::vector<const JobEntry*> jobs = resolve(*m_table, ref);
        // Pairing needs an array on both sides; index 0 marks a job that is not an array element.
        if (m_waiting == nullptr || m_waiting->idx == 0 || !isAllElements(ref) || jobs.empty() ||
            jobs.front()->idx == 0) {
            return jobs;
        }
        // Looked up by id, so that a newer array of the same name is not taken for the waiting
        // one.
        const std::vector<const JobEntry*> own = resolve(*m_table, std::to_string(m_waiting->id));
        auto place = std::find_if(own.begin(), own.end(),
                                  [&](const JobEntry* e) { return e->idx == m_waiting->idx; });
        if (own.size() != jobs.size() || place == own.end()) {
            return {};
        }
        // Elements pair by their place in the table's order, not by index: in an array of 1, 2, 3
        // waiting on one of 10, 20, 30, element 2 waits for element 20.
        return {jobs[static_cast<size_t>(place - own.begin())]};
    }

    bool evaluate(const std::string& word, const std::string& ref, const std::string& op,
                  int code) {
        // Recorded before the table is looked at, since elementPairsFit needs the names from a
        // parse without one.
        m_names.push_back(ref);
        if (m_table == nullptr) {
            return false;
        }
        std::vector<const JobEntry*> jobs = paired(ref);
        // A reference that finds no job is false, whatever the condition, and so true behind "!".
        if (jobs.empty()) {
            return false;
        }
        bool anyExit = false;
        for (const JobEntry* e : jobs) {
            if (word == "started") {
                // Running, suspended while it ran, or ended.
                if (e->state != kRun && e->state != kUsusp && !e->ended()) {
                    return false;
                }
                continue;
            }
            // Past this point the words differ: "ended" asks no more, "done" needs each element
            // done, and "exit" needs all ended and at least one that exited with a fitting code.
            // With codes 1 and 3, "exit(a, >=2)" holds once both have ended.
            if (!e->ended()) {
                return false;
            }
            if (word == "done" && e->state != kDone) {
                return false;
            }
            if (e->state == kExit) {
                // exitStatus is in the form wait gives, so the code must be unpacked. An element
                // that a signal ended has no code and is compared as 0.
                int status = WIFEXITED(e->exitStatus) ? WEXITSTATUS(e->exitStatus) : 0;
                if (op.empty() || (op == "==" && status == code) ||
                    (op == "!=" && status != code) || (op == ">=" && status >= code) ||
                    (op == "<=" && status <= code) || (op == ">" && status > code) ||
                    (op == "<" && status < code)) {
                    anyExit = true;
                }
            }
        }
        return word != "exit" || anyExit;
    }

    // Held by reference: the text must outlive the parser.
    const std::string& m_text;
    const std::vector<JobEntry>* m_table;
    const JobEntry* m_waiting;
    size_t m_pos = 0;
    std::string m_error;
    std::vector<std::string> m_names;
};

}  // namespace

bool checkCondition(const std::string& text, std::string& error) {
    Parser parser(text, nullptr);
    bool value = false;
    if (!parser.run(value)) {
        error = parser.error();
        return false;
    }
    return true;
}

bool conditionMet(const std::string& text, const std::vector<JobEntry>& table,
                  const JobEntry& waiting) {
    Parser parser(text, &table, &waiting);
    bool value = false;
    // A text that does not parse counts as not met, and its error is dropped.
    return parser.run(value) && value;
}

bool elementPairsFit(const std::string& text, const std::vector<JobEntry>& table, size_t elements,
                     std::string& error) {
    Parser parser(text, nullptr);
    bool value = false;
    if (!parser.run(value)) {
        error = parser.error();
        return false;
    }
    for (const std::string& ref : parser.names()) {
        if (!isAllElements(ref)) {
            continue;
        }
        const std::vector<const JobEntry*> other = resolve(table, ref);
        // A name with no job yet, or one that is not an array, passes, as paired does not match
        // sizes for it. Arrays of different sizes are refused here because paired would find no
        // partner for their elements.
        if (!other.empty() && other.front()->idx != 0 && other.size() != elements) {
            error = "the job array " + ref.substr(0, ref.size() - 3) + " has " +
                    std::to_string(other.size()) + " elements, this one " +
                    std::to_string(elements);
            return false;
        }
    }
    return true;
}

}  // namespace vysim
