#pragma once

#include <deque>
#include <memory>
#include <string>

class WKArchive;

// A condition on user variables guarding one branch of a variable job, with
// the scope in which its references are read: comparisons ("=", "!=", ">",
// ">=", "<", "<=") of numbers or texts, joined by "&&" (binding first) and
// "||", grouped by parentheses, a group negated by "!". The text "else"
// marks the branch taken when no other is true and is never evaluated.
//
// Evaluation never throws: an unset variable or a malformed comparison is
// logged and counts as false; a malformed structure makes the whole
// expression false. One thread at a time may evaluate one object (it has a
// working stack of its own); copies are independent.
class WKVariableExpression final {
  public:
    enum Token {
        TOK_AND = 0,
        TOK_OR = 1,
        TOK_NOT = 2,
        TOK_LPAREN = 3,
        TOK_RPAREN = 4,
        TOK_REFERENCE = 5,
        TOK_LBRACE = 6,
        TOK_RBRACE = 7,
        TOK_GT = 8,
        TOK_GE = 9,
        TOK_LT = 10,
        TOK_LE = 11,
        TOK_EQ = 12,
        TOK_NE = 13,
        TOK_OPERAND = 14,
    };

    WKVariableExpression() = default;
    WKVariableExpression(const std::string& expression, const std::string& scope);
    // Both texts; the stack starts empty.
    WKVariableExpression(const WKVariableExpression& other);
    WKVariableExpression& operator=(const WKVariableExpression& other);
    ~WKVariableExpression();

    const std::string& getExpression() const { return m_expression; }
    const std::string& getScope() const { return m_scope; }
    void setScope(const std::string& scope) { m_scope = scope; }
    bool isElse() const { return m_expression == "else"; }
    // The expression texts only.
    bool operator==(const WKVariableExpression& other) const;
    bool operator!=(const WKVariableExpression& other) const { return !(*this == other); }

    bool evaluate();
    // The catalogue number (26286 to 26289) of the first fault of the
    // expression's form, with each variable reference read as any one value
    // or as a whole comparison; 0 when the form is sound. A condition of
    // such a faulty form is false whatever its variables hold, so the branch
    // it guards could never be taken. "else" has no form to check.
    [[nodiscard]] int formFault() const;

  private:
    struct WKVarExprToken {
        int m_type;
        bool m_value;
    };

    bool getToken(size_t& position, int& type) const;
    // The operand at the position; false when there is none.
    bool getOperand(size_t& position, std::string& operand, bool& isNumber) const;
    bool evaluateASimpleExpr(size_t& position);
    // The scan of the substituted text.
    bool scan();
    // A fault of the form: logged with the text while evaluating, kept
    // while checking; false either way.
    bool fault(const char* function, int line, int code);
    bool fail(int line, int code);
    // A comparison without an operand where one must stand.
    bool noOperand(size_t& position);
    bool topIsValue() const;
    void push(int type, bool value = false);

    std::string m_expression;
    std::string m_scope;
    // The working state of one evaluation; substituted text scanned.
    std::deque<std::unique_ptr<WKVarExprToken>> m_stack;
    std::string m_text;
    // Set while the form is checked: no value is compared and nothing is
    // logged; the first fault is kept.
    bool m_checking = false;
    int m_fault = 0;
};

// "<WKVariableExpression>", the expression text, the scope text,
// "</WKVariableExpression>". Reading throws WKStorageException 6086 or 6087
// for a missing beginning or end.
WKArchive& operator<<(WKArchive& ar, const WKVariableExpression& expression);
WKArchive& operator>>(WKArchive& ar, WKVariableExpression& expression);
