/*
 * Decides whether a condition text holds for the variables of its scope, and can tell beforehand
 * whether the text is well formed. evaluate has WKVariableMgr put the values into m_text; scan
 * then reads that text from left to right through one position, which getToken, getOperand and
 * evaluateASimpleExpr move forward, and folds the outcomes on m_stack. formFault runs the same
 * scan on a copy with placeholder values, so both follow one grammar. m_text must be filled before
 * a scan.
 */
#include "trigger/WKVariableExpression.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <list>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/logMessage.h"
#include "flow/WKVariableMgr.h"

namespace {
const char* const kSource = "WKVariableExpression";
const char* const kEvaluate = "WKVariableExpression::evaluate()";
const char* const kSimple = "WKVariableExpression::evaluateASimpleExpr";
const double kEpsilon = 0.00001;
// What a variable reference reads as while the form is checked: a character
// no condition holds, so that it is told from any operand written out.
const char* const kAnyValue = "\x01";

struct TokenText {
    const char* text;
    int type;
};
// Searched in this order: the two-character comparisons before their
// one-character beginnings, "!=" before "!".
const TokenText kTokens[] = {
    {"(", WKVariableExpression::TOK_LPAREN},    {")", WKVariableExpression::TOK_RPAREN},
    {"&&", WKVariableExpression::TOK_AND},      {"||", WKVariableExpression::TOK_OR},
    {"#", WKVariableExpression::TOK_REFERENCE}, {"{", WKVariableExpression::TOK_LBRACE},
    {"}", WKVariableExpression::TOK_RBRACE},    {">=", WKVariableExpression::TOK_GE},
    {"<=", WKVariableExpression::TOK_LE},       {"=", WKVariableExpression::TOK_EQ},
    {"!=", WKVariableExpression::TOK_NE},       {"<", WKVariableExpression::TOK_LT},
    {">", WKVariableExpression::TOK_GT},        {"!", WKVariableExpression::TOK_NOT},
};

bool startsWith(const std::string& text, size_t at, const char* part) {
    return text.compare(at, strlen(part), part) == 0;
}

// Relies on the comparison tokens standing side by side in the enum, from TOK_GT (8) to TOK_NE
// (13).
bool isComparison(int type) {
    return type >= WKVariableExpression::TOK_GT && type <= WKVariableExpression::TOK_NE;
}

void logMessageText(const char* function, int line, int code, const std::string& parameter) {
    WKI18NMsg msg(code, 4);
    msg << parameter;
    logMessage(kSource, 4, "%s: Line: %d %s", function, line, msg.getText().c_str());
}

// strtod reads all of it, and it is no underflow.
bool readNumber(const std::string& text, double& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // strtod does not reset errno on success, so an old ERANGE would make 0 look like an
    // underflow.
    errno = 0;
    value = strtod(text.c_str(), &end);
    if (end == nullptr || *end != '\0') {
        return false;
    }
    // ERANGE is set for results too large as well as too small: "1e400" becomes infinity and still
    // counts as a number, while "1e-400" is refused here and compared as text.
    return !(errno == ERANGE && std::fabs(value) < kEpsilon);
}
}  // namespace

WKVariableExpression::WKVariableExpression(const std::string& expression, const std::string& scope)
    : m_expression(expression), m_scope(scope) {}

// The working members keep their defaults, which formFault relies on: its probe starts with no
// fault recorded.
WKVariableExpression::WKVariableExpression(const WKVariableExpression& other)
    : m_expression(other.m_expression), m_scope(other.m_scope) {}

WKVariableExpression& WKVariableExpression::operator=(const WKVariableExpression& other) {
    if (this != &other) {
        m_expression = other.m_expression;
        m_scope = other.m_scope;
    }
    return *this;
}

WKVariableExpression::~WKVariableExpression() = default;

// The scope is left out, so equal texts compare equal even where their variables differ.
bool WKVariableExpression::operator==(const WKVariableExpression& other) const {
    return m_expression == other.m_expression;
}

// Symbols are consumed, but for TOK_OPERAND the position stays on the operand's first character,
// where getOperand starts reading. False means the end of the text; whatever matches no symbol,
// such as a single "&", begins an operand.
bool WKVariableExpression::getToken(size_t& position, int& type) const {
    while (position < m_text.size() && isspace(static_cast<unsigned char>(m_text[position]))) {
        ++position;
    }
    if (position >= m_text.size()) {
        return false;
    }
    if (m_text[position] == '#') {
        // A reference the substitution left: up to the next group or join.
        type = TOK_REFERENCE;
        // In "#{x} = 1 || 2 = 2" with x unresolved, this runs up to "||". The whole first
        // comparison is dropped as one token, and the second can still make the condition true.
        size_t end = position + 1;
        while (end < m_text.size() && m_text[end] != '!' && m_text[end] != '(' &&
               m_text[end] != ')' && !startsWith(m_text, end, "&&") &&
               !startsWith(m_text, end, "||")) {
            ++end;
        }
        position = end;
        return true;
    }
    for (const TokenText& token : kTokens) {
        if (startsWith(m_text, position, token.text)) {
            type = token.type;
            position += strlen(token.text);
            return true;
        }
    }
    type = TOK_OPERAND;
    return true;
}

bool WKVariableExpression::getOperand(size_t& position, std::string& operand,
                                      bool& isNumber) const {
    isNumber = false;
    // Between quotes, spaces and operators belong to the operand, and it stays a text even if it
    // looks like a number. An empty variable value arrives here as two quotes, because evaluate
    // asks for that.
    if (position < m_text.size() && m_text[position] == '"') {
        size_t close = m_text.find('"', position + 1);
        if (close == std::string::npos) {
            return false;
        }
        operand = m_text.substr(position + 1, close - position - 1);
        position = close + 1;
        return true;
    }
    size_t end = position;
    while (end < m_text.size() && strchr(" ><=!)", m_text[end]) == nullptr &&
           !startsWith(m_text, end, "&&") && !startsWith(m_text, end, "||")) {
        ++end;
    }
    if (end == position) {
        return false;
    }
    operand = m_text.substr(position, end - position);
    position = end;
    double value = 0;
    isNumber = readNumber(operand, value);
    return true;
}

// Reads operand, operator, operand and moves the position past what it has read. False stands both
// for a comparison that does not hold and for a malformed one; only fault records the difference,
// and scan goes on with what follows.
bool WKVariableExpression::evaluateASimpleExpr(size_t& position) {
    std::string first;
    std::string second;
    bool firstNumber = false;
    bool secondNumber = false;
    if (!getOperand(position, first, firstNumber)) {
        return noOperand(position);
    }
    int op = 0;
    if (m_checking && first == kAnyValue) {
        // A variable may hold a whole comparison: one that no comparison
        // operator follows is read as one.
        size_t next = position;
        // Looks ahead on a copy of the position, so an ordinary comparison still has its operator
        // unread for the call below.
        if (!getToken(next, op) || !isComparison(op)) {
            return true;
        }
    }
    if (!getToken(position, op) || !isComparison(op)) {
        return fault(kSimple, __LINE__, 26287);
    }
    int next = 0;
    // In "a == b" the second "=" is met here, which gives 26288. An unresolved reference on the
    // right side ends here as well.
    if (!getToken(position, next) || next != TOK_OPERAND) {
        return fault(kSimple, __LINE__, 26288);
    }
    if (!getOperand(position, second, secondNumber)) {
        return noOperand(position);
    }
    if (m_checking) {
        // Which values compare is the variables' to say when the job runs.
        return true;
    }
    // Numbers compare by value, so 007 = 7 holds, while the quoted "007" = "7" does not.
    if (firstNumber && secondNumber) {
        // Held as single precision, as the values were always compared.
        float a = static_cast<float>(strtod(first.c_str(), nullptr));
        float b = static_cast<float>(strtod(second.c_str(), nullptr));
        // The tolerance is absolute. 1.000001 and 1 differ by about 0.000001 and count as equal;
        // 16777217 becomes 16777216 in single precision, so these two are equal as well.
        double difference = std::fabs(static_cast<double>(a - b));
        switch (op) {
            case TOK_GT:
                return a > b;
            case TOK_GE:
                return a > b || difference < kEpsilon;
            case TOK_LT:
                return a < b;
            case TOK_LE:
                return a <= b || difference < kEpsilon;
            case TOK_EQ:
                return difference < kEpsilon;
            default:
                return difference > kEpsilon;
        }
    }
    if (op == TOK_EQ || op == TOK_NE) {
        // A number and a text are neither equal nor unequal: 5 = abc and 5 != abc are both false.
        if (firstNumber != secondNumber) {
            return false;
        }
        return (first == second) == (op == TOK_EQ);
    }
    WKI18NMsg msg(26285, 4);
    msg << first << second;
    logMessage(kSource, 4, "%s: Line: %d %s", kSimple, __LINE__, msg.getText().c_str());
    return false;
}

bool WKVariableExpression::fault(const char* function, int line, int code) {
    if (m_checking) {
        // The scan can go on after a malformed comparison and meet further faults; the first one
        // is reported.
        if (m_fault == 0) {
            m_fault = code;
        }
        return false;
    }
    logMessageText(function, line, code, m_expression);
    return false;
}

bool WKVariableExpression::noOperand(size_t& position) {
    // Only a quote that no other closes leaves no operand where one must
    // stand. What follows it is inside the quote: the scan ends there, where
    // staying would read the same quote again for ever, and a value of a
    // variable may bring such a quote.
    position = m_text.size();
    return fault(kSimple, __LINE__, 26286);
}

bool WKVariableExpression::fail(int line, int code) {
    return fault(kEvaluate, line, code);
}

bool WKVariableExpression::topIsValue() const {
    return !m_stack.empty() && m_stack.back()->m_type == TOK_OPERAND;
}

void WKVariableExpression::push(int type, bool value) {
    m_stack.push_back(std::make_unique<WKVarExprToken>(WKVarExprToken{type, value}));
}

// Missing variables do not stop the evaluation: they are logged and the text is scanned with their
// references left standing or emptied, as the manager is set. The text "else" would be read as a
// lone operand and give false, so isElse has to be asked first.
bool WKVariableExpression::evaluate() {
    WKVariableMgr* variables = WKVariableMgr::getVariableMgr();
    std::list<std::string> missing;
    int code = variables->substituteVariables(m_scope, m_expression, m_text, missing, m_expression,
                                              false, true, false);
    if (code == WKVariableMgr::kNotFound || code == WKVariableMgr::kGlobalCircular) {
        std::string names;
        for (const std::string& name : missing) {
            names += name + ",";
        }
        WKI18NMsg msg(code == WKVariableMgr::kNotFound ? 26284 : 26291,
                      code == WKVariableMgr::kNotFound ? 4 : 3);
        msg << names;
        if (code == WKVariableMgr::kNotFound) {
            logMessage(kSource, 4, "%s: Line: %d %s", kEvaluate, __LINE__, msg.getText().c_str());
        } else {
            logMessage(kSource, 3, "%s: %s", kEvaluate, msg.getText().c_str());
        }
    }
    return scan();
}

// For example, "(1 = 1" gives 26286 and "1 = 1)" gives 26289. The probe is a copy, so this
// object's own working state is left alone, and the result of its scan is ignored because no
// values are compared.
int WKVariableExpression::formFault() const {
    if (isElse()) {
        return 0;
    }
    WKVariableExpression probe(*this);
    probe.m_checking = true;
    probe.m_text = WKVariableMgr::getVariableMgr()->replaceReferences(m_expression, kAnyValue);
    (void)probe.scan();
    return probe.m_fault;
}

// "||", "!" and "(" wait on m_stack, while "&&" is applied as soon as its right side is known,
// which makes it bind first. For 1 = 1 || 1 = 2 && 1 = 2 the stack grows to true, OR, false; the
// last comparison is folded into that false, and the closing loop gives true || false, which is
// true.
bool WKVariableExpression::scan() {
    m_stack.clear();
    size_t position = 0;
    int type = 0;
    while (getToken(position, type)) {
        switch (type) {
            case TOK_OPERAND:
                push(TOK_OPERAND, evaluateASimpleExpr(position));
                break;
            case TOK_REFERENCE:
                // A comparison that begins with an unresolved reference. One
                // left while the form is checked has no closing brace.
                if (m_checking) {
                    return fail(__LINE__, 26286);
                }
                push(TOK_OPERAND, false);
                break;
            case TOK_AND: {
                int next = 0;
                if (!getToken(position, next)) {
                    return fail(__LINE__, 26286);
                }
                if (next == TOK_OPERAND) {
                    // Computed before the "&&" below: a short circuit on a false left side would
                    // skip the call and leave the right side unread.
                    bool value = evaluateASimpleExpr(position);
                    if (!topIsValue()) {
                        return fail(__LINE__, 26286);
                    }
                    m_stack.back()->m_value = m_stack.back()->m_value && value;
                } else {
                    // When "(" or "!" follows, the right side has no value yet, so the join waits
                    // until the closing parenthesis.
                    push(TOK_AND);
                    push(next);
                }
                break;
            }
            case TOK_OR:
            case TOK_NOT:
            case TOK_LPAREN:
                push(type);
                break;
            case TOK_RPAREN: {
                if (!topIsValue()) {
                    return fail(__LINE__, 26286);
                }
                bool value = m_stack.back()->m_value;
                m_stack.pop_back();
                // Folds the group's values, joined by "||", down to its opening parenthesis. If
                // the stack runs out first, there was none, which is 26289.
                while (!m_stack.empty() && m_stack.back()->m_type != TOK_LPAREN) {
                    if (m_stack.back()->m_type != TOK_OR) {
                        return fail(__LINE__, 26286);
                    }
                    m_stack.pop_back();
                    if (!topIsValue()) {
                        return fail(__LINE__, 26286);
                    }
                    value = m_stack.back()->m_value || value;
                    m_stack.pop_back();
                }
                if (m_stack.empty()) {
                    return fail(__LINE__, 26289);
                }
                m_stack.pop_back();
                // Negations and joins waiting before the group are applied, nearest first. For 1 =
                // 1 && !(1 = 2) the group gives false, "!" makes it true, and "&&" joins it with
                // the true before. An "||" stays, so that a later "&&" can bind to this value
                // first.
                while (!m_stack.empty() &&
                       (m_stack.back()->m_type == TOK_NOT || m_stack.back()->m_type == TOK_AND)) {
                    bool negate = m_stack.back()->m_type == TOK_NOT;
                    m_stack.pop_back();
                    if (negate) {
                        value = !value;
                        continue;
                    }
                    if (!topIsValue()) {
                        return fail(__LINE__, 26286);
                    }
                    value = m_stack.back()->m_value && value;
                    m_stack.pop_back();
                }
                push(TOK_OPERAND, value);
                break;
            }
            default:
                // Braces and comparison operators where a comparison should
                // begin are passed over.
                break;
        }
    }
    // An empty text and one that ends in an operator arrive here without a value on top.
    if (!topIsValue()) {
        return fail(__LINE__, 26286);
    }
    bool value = m_stack.back()->m_value;
    m_stack.pop_back();
    // Only values joined by "||" may remain. An unclosed "(", a "!" before a bare comparison or
    // two values side by side end in 26286.
    while (!m_stack.empty()) {
        if (m_stack.back()->m_type != TOK_OR) {
            return fail(__LINE__, 26286);
        }
        m_stack.pop_back();
        if (!topIsValue()) {
            return fail(__LINE__, 26286);
        }
        value = m_stack.back()->m_value || value;
        m_stack.pop_back();
    }
    return value;
}

namespace {
void checkSentinel(WKArchive& ar, const char* tag, int code, const char* complaint) {
    std::string text;
    ar >> text;
    if (text != tag) {
        logMessage(kSource, 9, "WKArchive>>WKVariableExpression&: %s", complaint);
        WKStorageException error(code, 3);
        error << ar.getFileName();
        error.log();
        throw error;
    }
}
}  // namespace

WKArchive& operator<<(WKArchive& ar, const WKVariableExpression& expression) {
    logMessage(kSource, 8, "WKArchive<<WKVariableExpression&: entered");
    ar << "<WKVariableExpression>" << expression.getExpression() << expression.getScope()
       << "</WKVariableExpression>";
    logMessage(kSource, 8, "WKArchive<<WKVariableExpression&: finished");
    return ar;
}

// Has to read in the order operator<< writes. The target is assigned only after both tags have
// matched, so it keeps its former texts when a check throws.
WKArchive& operator>>(WKArchive& ar, WKVariableExpression& expression) {
    logMessage(kSource, 8, "WKArchive>>WKVariableExpression&: entered");
    checkSentinel(ar, "<WKVariableExpression>", 6086, "Begin not found");
    std::string text;
    std::string scope;
    ar >> text >> scope;
    checkSentinel(ar, "</WKVariableExpression>", 6087, "failed to verify sentinal");
    expression = WKVariableExpression(text, scope);
    logMessage(kSource, 8, "WKArchive>>WKVariableExpression&: finished");
    return ar;
}
