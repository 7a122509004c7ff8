#include "trigger/WKFileExpression.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/WKException.h"

namespace {
const char* const kUnit = "WKFileExpression";

const char* const kTypeNames[] = {"none", "arrival", "exist", "age", "size"};
const char* const kOperatorTexts[] = {"none", "", "!", "==", "!=", ">", "<", ">=", "<="};

[[noreturn]] void raise(int code, int line, const std::string& parameter, bool logged) {
    WKFileException error(code, 3, line, kUnit);
    if (logged) {
        error << parameter;
        error.log();
    }
    throw error;
}

// The C library's decimal conversion of a text of at most nine characters.
int64_t readPiece(const std::string& text) {
    return static_cast<int64_t>(strtol(text.c_str(), nullptr, 10));
}

// Longer numbers in two pieces, so that a count of eleven digits keeps its
// whole value whatever the width of long; the sum wraps around in 64 bits.
int64_t readNumber(const std::string& text) {
    if (text.size() <= 9) {
        return readPiece(text);
    }
    std::string high = text.substr(0, text.size() - 9);
    std::string low = text.substr(text.size() - 9);
    uint64_t sum = static_cast<uint64_t>(readPiece(high)) * 1000000000ULL +
                   static_cast<uint64_t>(readPiece(low));
    return static_cast<int64_t>(sum);
}

bool isWord(const std::string& text) {
    for (unsigned char c : text) {
        if (!isalpha(c)) {
            return false;
        }
    }
    return !text.empty();
}

// Splits the text into the condition's tokens: keywords and operators end a
// token only when the token so far is exactly one of them; blanks count only
// inside the parentheses, where file names may hold them.
std::vector<std::string> tokenize(const std::string& text) {
    std::vector<std::string> tokens;
    std::string current;
    bool opened = false;
    bool closed = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '(') {
            if (closed) {
                raise(14002, __LINE__, text, true);
            }
            // A keyword ends its token at once, so a misspelt one (exists,
            // sizeof) would leave its tail as the start of the file name and
            // the condition would wait for a file nobody named. Letters that
            // run on from a keyword or a "!" up to the "(" are one word, and
            // that word is no condition.
            if (!opened && isWord(current) && !tokens.empty() &&
                (tokens.back() == "!" ||
                 WKFileExpression::typeCode(tokens.back()) != WKFileExpression::kTypeNone)) {
                const std::string word = tokens.back() == "!" ? current : tokens.back() + current;
                raise(14003, __LINE__, word, true);
            }
            opened = true;
            continue;
        }
        if (c == ')') {
            if (!opened) {
                raise(14002, __LINE__, text, true);
            }
            closed = true;
            tokens.push_back(current);
            current.clear();
            continue;
        }
        if (isspace(static_cast<unsigned char>(c))) {
            if (opened && !closed) {
                current += c;
            }
            continue;
        }
        current += c;
        if (WKFileExpression::typeCode(current) != WKFileExpression::kTypeNone) {
            tokens.push_back(current);
            current.clear();
            continue;
        }
        if (WKFileExpression::operatorCode(current) == WKFileExpression::kOpNone) {
            continue;
        }
        bool nextIsEquals = i + 1 < text.size() && text[i + 1] == '=';
        if (current == "!" ? i != 0 : ((current == ">" || current == "<") && nextIsEquals)) {
            continue;
        }
        tokens.push_back(current);
        current.clear();
    }
    if (!current.empty()) {
        tokens.push_back(current);
    }
    return tokens;
}
}  // namespace

std::string WKFileExpression::typeName(int type) {
    return type >= 0 && type <= kSize ? kTypeNames[type] : "?";
}

std::string WKFileExpression::operatorText(int op) {
    return op >= 0 && op <= kOpLessEqual ? kOperatorTexts[op] : "?";
}

int WKFileExpression::typeCode(const std::string& keyword) {
    for (int type = kArrival; type <= kSize; ++type) {
        if (keyword == kTypeNames[type]) {
            return type;
        }
    }
    return kTypeNone;
}

int WKFileExpression::operatorCode(const std::string& text) {
    for (int op = kOpEmpty; op <= kOpLessEqual; ++op) {
        if (text == kOperatorTexts[op]) {
            return op;
        }
    }
    return kOpNone;
}

namespace {
// A colon after one of the letters A to F is a drive letter, not the end of a
// host name: c:/x is a path, h:/x the file /x on the host h.
bool isDriveLetter(const std::string& token, size_t colon) {
    if (colon != 1) {
        return false;
    }
    char letter = static_cast<char>(tolower(static_cast<unsigned char>(token[0])));
    return letter >= 'a' && letter <= 'f';
}
}  // namespace

void WKFileExpression::setFile(const std::string& token) {
    size_t colon = token.find(':');
    if (colon == std::string::npos || isDriveLetter(token, colon)) {
        m_host.clear();
        m_path = token;
        return;
    }
    m_host = token.substr(0, colon);
    m_path = token.substr(colon + 1);
}

void WKFileExpression::parse(const std::string& text) {
    std::vector<std::string> t = tokenize(text);
    if (t.size() == 2) {
        m_nOperator = kOpEmpty;
        m_nType = typeCode(t[0]);
        if (m_nType != kArrival && m_nType != kExist) {
            raise(14003, __LINE__, t[0], true);
        }
        if (t[1].empty()) {
            raise(14005, __LINE__, "", false);
        }
        setFile(t[1]);
        m_nValue = kValueNone;
    } else if (t.size() == 3) {
        m_nOperator = kOpNot;
        if (t[0] != "!") {
            raise(14004, __LINE__, t[0], true);
        }
        m_nType = kExist;
        if (t[1] != "exist") {
            raise(14003, __LINE__, t[1], true);
        }
        if (t[2].empty()) {
            raise(14005, __LINE__, "", false);
        }
        setFile(t[2]);
        m_nValue = kValueNone;
    } else if (t.size() == 4) {
        m_nType = typeCode(t[0]);
        if (m_nType != kArrival && m_nType != kAge && m_nType != kSize) {
            raise(14003, __LINE__, t[0], true);
        }
        if (t[1].empty()) {
            raise(14005, __LINE__, "", false);
        }
        setFile(t[1]);
        m_nOperator = operatorCode(t[2]);
        if (m_nOperator == kOpNone || m_nOperator == kOpNot) {
            raise(14004, __LINE__, t[2], true);
        }
        if (t[3].empty()) {
            raise(14006, __LINE__, "", false);
        }
        m_nValue = readNumber(t[3]);
    } else {
        raise(14002, __LINE__, text, true);
    }
}

std::string WKFileExpression::getText() const {
    // An unset type or operator prints as "?".
    std::string type = m_nType == kTypeNone ? std::string("?") : typeName(m_nType);
    std::string op = m_nOperator == kOpNone ? std::string("?") : operatorText(m_nOperator);
    std::string file = "(" + (m_host.empty() ? std::string() : m_host + ":") + m_path + ")";
    if (m_nOperator == kOpEmpty || m_nOperator == kOpNot) {
        return op + type + file;
    }
    std::string number = "?";
    if (m_nValue != kValueNotSet) {
        char buffer[32];
        snprintf(buffer, sizeof buffer, "%llu",
                 static_cast<unsigned long long>(static_cast<uint64_t>(m_nValue)));
        number = buffer;
    }
    return type + file + op + number;
}

bool WKFileExpression::isValid() const {
    return !m_path.empty() && m_nType != kTypeNone && m_nOperator != kOpNone &&
           m_nValue != kValueNotSet;
}

bool WKFileExpression::compare(int64_t value) const {
    switch (m_nOperator) {
        case kOpEqual:
            return value == m_nValue;
        case kOpNotEqual:
            return value != m_nValue;
        case kOpGreater:
            return value > m_nValue;
        case kOpLess:
            return value < m_nValue;
        case kOpGreaterEqual:
            return value >= m_nValue;
        case kOpLessEqual:
            return value <= m_nValue;
        default:
            return false;
    }
}

bool WKFileExpression::operator==(const WKFileExpression& other) const {
    return m_host == other.m_host && m_path == other.m_path && m_nType == other.m_nType &&
           m_nOperator == other.m_nOperator && m_nValue == other.m_nValue;
}
