#pragma once

#include <cstdint>
#include <limits>
#include <string>

// One file condition of a flow definition, such as arrival(/data/in/*.dat),
// !exist(/data/lock), size(/data/out/result)>100 or age(/tmp/stamp)>=30:
// the kind of check, the file (a host part, a path whose last component may
// hold "*" and "?" and which may hold variable references), the operator and
// the number a size or age is compared with. Plain data; the file event
// definition that owns one guards it.
class WKFileExpression final {
  public:
    enum Type { kTypeNone = 0, kArrival = 1, kExist = 2, kAge = 3, kSize = 4 };
    enum Operator {
        kOpNone = 0,
        kOpEmpty = 1,
        kOpNot = 2,
        kOpEqual = 3,
        kOpNotEqual = 4,
        kOpGreater = 5,
        kOpLess = 6,
        kOpGreaterEqual = 7,
        kOpLessEqual = 8,
    };
    // No number was given yet (a new expression).
    static constexpr int64_t kValueNotSet = std::numeric_limits<int64_t>::max();
    // What arrival and exist conditions without a number carry.
    static constexpr int64_t kValueNone = std::numeric_limits<int64_t>::min();

    WKFileExpression() = default;

    // Replaces the fields by those of the text. Throws WKFileException 14002
    // (malformed: parentheses, token count), 14003 (no keyword allowed
    // there), 14004 (no operator allowed there), 14005 (no file) or 14006 (no
    // number); the fields may then hold part of the text.
    void parse(const std::string& text);
    // The canonical text: exist(/a/b), !exist(h:/a/b), size(/a/b)>100.
    std::string getText() const;
    bool isValid() const;
    // Whether the value satisfies the operator against the number.
    bool compare(int64_t value) const;

    bool operator==(const WKFileExpression& other) const;
    bool operator!=(const WKFileExpression& other) const { return !(*this == other); }

    const std::string& getHost() const { return m_host; }
    const std::string& getPath() const { return m_path; }
    int getType() const { return m_nType; }
    int getOperator() const { return m_nOperator; }
    int64_t getValue() const { return m_nValue; }

    // "?" for a code without a name.
    static std::string typeName(int type);
    static std::string operatorText(int op);
    // 0 for a text that is no keyword, or no operator.
    static int typeCode(const std::string& keyword);
    static int operatorCode(const std::string& text);

  private:
    void setFile(const std::string& token);

    std::string m_host;
    std::string m_path;
    int m_nType = kTypeNone;
    int m_nOperator = kOpNone;
    int64_t m_nValue = kValueNotSet;
};
