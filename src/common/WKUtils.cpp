#include "common/WKUtils.h"

#include <malloc.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "common/WKException.h"
#include "common/WKStringTokenizer.h"
#include "common/WKSystemSyncMgr.h"
#include "common/WKTimeZone.h"
#include "common/logMessage.h"

int WKUtils::compareDouble(double a, double b) {
    if (std::fabs(a - b) < 0.000001) {
        return 0;
    }
    return a > b ? 1 : -1;
}

bool WKUtils::containsHash(const std::string& text) {
    return text.find('#') != std::string::npos;
}

bool WKUtils::containsVariableReference(const std::string& text) {
    if (text.size() < 2) {
        return false;
    }
    size_t pos = text.size() - 1;
    while (pos > 0) {
        size_t found = text.rfind("#{", pos);
        if (found == std::string::npos) {
            return false;
        }
        if (text.find('}', found + 2) != std::string::npos) {
            return true;
        }
        if (found == 0) {
            return false;
        }
        pos = found - 1;
    }
    return false;
}

std::string& WKUtils::stripChars(std::string& text, const std::string& chars) {
    size_t first = text.find_first_not_of(chars);
    if (first == std::string::npos) {
        text.clear();
        return text;
    }
    size_t last = text.find_last_not_of(chars);
    text = text.substr(first, last - first + 1);
    return text;
}

void WKUtils::replaceAll(std::string& text, const std::string& search,
                         const std::string& replacement) {
    if (search.empty()) {
        return;
    }
    size_t pos = 0;
    while ((pos = text.find(search, pos)) != std::string::npos) {
        text.replace(pos, search.size(), replacement);
        pos += replacement.size();
    }
}

std::string WKUtils::escapeControlChars(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7f) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

std::string WKUtils::escapeXML(const std::string& text) {
    std::string out(text);
    replaceAll(out, "\t", "<tab>");
    replaceAll(out, "\n", "<newline>");
    replaceAll(out, "&", "&amp;");
    replaceAll(out, "<", "&lt;");
    replaceAll(out, ">", "&gt;");
    replaceAll(out, "\"", "&quot;");
    replaceAll(out, "'", "&apos;");
    return out;
}

std::string WKUtils::unescapeXML(const std::string& text) {
    std::string out(text);
    replaceAll(out, "&amp;", "&");
    replaceAll(out, "&lt;", "<");
    replaceAll(out, "&gt;", ">");
    replaceAll(out, "&quot;", "\"");
    replaceAll(out, "&apos;", "'");
    replaceAll(out, "<newline>", "\n");
    replaceAll(out, "<tab>", "\t");
    return out;
}

void WKUtils::encodeHyphen(std::string& text) {
    replaceAll(text, "-", "00__00__00");
}

void WKUtils::decodeHyphen(std::string& text) {
    replaceAll(text, "00__00__00", "-");
}

void WKUtils::encodeCalendarNameDashes(std::string& expression) {
    std::string out;
    size_t pos = 0;
    for (;;) {
        size_t at = expression.find('@', pos);
        if (at == std::string::npos) {
            out += expression.substr(pos);
            break;
        }
        out += expression.substr(pos, at - pos);
        size_t end = expression.size();
        for (const char* stop : {" ", "||", "&&"}) {
            size_t s = expression.find(stop, at);
            if (s != std::string::npos && s < end) {
                end = s;
            }
        }
        std::string stretch = expression.substr(at, end - at);
        size_t paren = stretch.find('(');
        std::string head = stretch.substr(0, paren);
        replaceAll(head, "-", "00__00__00");
        out += head;
        if (paren != std::string::npos) {
            out += stretch.substr(paren);
        }
        pos = end;
    }
    expression = out;
}

void WKUtils::decodeUnicodeEscapes(std::string& text) {
    size_t pos = 0;
    while ((pos = text.find("\\u", pos)) != std::string::npos) {
        if (pos + 6 > text.size() || !isxdigit(static_cast<unsigned char>(text[pos + 2])) ||
            !isxdigit(static_cast<unsigned char>(text[pos + 3])) ||
            !isxdigit(static_cast<unsigned char>(text[pos + 4])) ||
            !isxdigit(static_cast<unsigned char>(text[pos + 5]))) {
            pos += 2;
            continue;
        }
        unsigned code =
            static_cast<unsigned>(strtoul(text.substr(pos + 2, 4).c_str(), nullptr, 16));
        std::string bytes;
        if (code >= 1 && code <= 127) {
            bytes += static_cast<char>(code);
        } else if (code <= 2047) {
            bytes += static_cast<char>(0xC0 | (code >> 6));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            bytes += static_cast<char>(0xE0 | (code >> 12));
            bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        }
        text.replace(pos, 6, bytes);
        pos += bytes.size();
    }
}

std::string toOctal(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 128) {
            char buffer[8];
            snprintf(buffer, sizeof buffer, "\\x%03o", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    logMessage("WKUtils", 9, "toOctal: old <%s> new <%s>", text.c_str(), out.c_str());
    return out;
}

void WKUtils::trim(std::string& text) {
    stripChars(text, " \t\n");
}

void WKUtils::trimWhitespace(std::string& text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return;
    }
    size_t last = text.find_last_not_of(' ');
    text = text.substr(first, last - first + 1);
}

std::string WKUtils::toUpper(const std::string& text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string WKUtils::toLower(const std::string& text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

void WKUtils::split(std::list<std::string>& out, const std::string& text,
                    const std::string& delimiters) {
    size_t pos = 0;
    for (;;) {
        size_t d = text.find_first_of(delimiters, pos);
        if (d == std::string::npos) {
            if (pos < text.size()) {
                out.push_back(text.substr(pos));
            }
            return;
        }
        if (d > pos) {
            out.push_back(text.substr(pos, d - pos));
        }
        pos = d + 1;
    }
}

void WKUtils::splitAtChar(const std::string& text, char delimiter, std::list<std::string>& out) {
    std::istringstream stream(text);
    std::string piece;
    while (std::getline(stream, piece, delimiter)) {
        out.push_back(piece);
    }
}

void WKUtils::splitArguments(std::list<std::string>& out, const std::string& line) {
    out.clear();
    static const char* const kBlank = " \t\n";
    size_t pos = 0;
    for (;;) {
        pos = line.find_first_not_of(kBlank, pos);
        if (pos == std::string::npos) {
            return;
        }
        size_t end;
        char c = line[pos];
        if (c == '\'' || c == '"') {
            size_t close = line.find(c, pos + 1);
            if (close != std::string::npos) {
                end = close + 1;
            } else {
                end = line.find_first_of(kBlank, pos);
            }
        } else {
            end = line.find_first_of(" \t\n'\"", pos);
        }
        if (end == std::string::npos) {
            end = line.size();
        }
        out.push_back(line.substr(pos, end - pos));
        pos = end;
    }
}

bool WKUtils::intToString(int value, std::string& out) {
    char buffer[1280];
    int n = snprintf(buffer, sizeof buffer, "%d", value);
    if (n < 0 || static_cast<size_t>(n) >= sizeof buffer) {
        return false;
    }
    out = buffer;
    return true;
}

bool WKUtils::parseInt(const std::string& text, int& out) {
    int value = atoi(text.c_str());
    if (value == 0 && text != "0") {
        return false;
    }
    out = value;
    return true;
}

bool WKUtils::hasNumericPrefix(const std::string& text) {
    size_t colon = text.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    for (size_t i = 0; i < colon; ++i) {
        if (!isdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

void WKUtils::splitDomainUser(const std::string& text, std::string& user, std::string& domain) {
    size_t bs = text.find('\\');
    if (bs == std::string::npos) {
        user = text;
        domain.clear();
        return;
    }
    user = text.substr(bs + 1);
    domain = text.substr(0, bs);
}

std::string WKUtils::afterFirstColon(const std::string& text) {
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0) {
        return text;
    }
    return text.substr(colon + 1);
}

std::string WKUtils::afterLastColon(const std::string& text) {
    size_t colon = text.rfind(':');
    return colon == std::string::npos ? text : text.substr(colon + 1);
}

int64_t WKUtils::instanceIdOf(const std::string& name) {
    size_t colon = name.find(':');
    if (colon == std::string::npos) {
        WKI18NMsg msg(26027, 4);
        msg << name;
        logMessage("WKEventDef", 4, "%s: %s", "WKEventDef::getInstanceId()", msg.getText().c_str());
        return 0;
    }
    return atoll(name.substr(0, colon).c_str());
}

namespace {

// The digits of an instance id as a request writes it, without the blanks
// around them and without leading zeros ("0" for a zero); empty when the text
// is no whole decimal number.
std::string instanceIdDigits(const std::string& text) {
    std::string digits = text;
    WKUtils::stripChars(digits, " \t\r\n");
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
        return std::string();
    }
    const size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

bool isAboveInstanceIds(const std::string& digits) {
    static const std::string kMax = std::to_string(WKUtils::kMaxInstanceId);
    return digits.size() > kMax.size() || (digits.size() == kMax.size() && digits > kMax);
}

}  // namespace

int64_t WKUtils::readInstanceId(const std::string& text) {
    const std::string digits = instanceIdDigits(text);
    if (digits.empty() || isAboveInstanceIds(digits)) {
        return 0;
    }
    return static_cast<int64_t>(strtoll(digits.c_str(), nullptr, 10));
}

bool WKUtils::isInstanceIdTooLarge(const std::string& text) {
    const std::string digits = instanceIdDigits(text);
    return !digits.empty() && isAboveInstanceIds(digits);
}

bool WKUtils::joinAssignments(std::string& joined, const std::string& list) {
    if (list.empty()) {
        return true;
    }
    std::list<std::string> entries;
    WKStringTokenizer::split(list, entries, ",");
    for (const std::string& entry : entries) {
        if (entry.find('=') == std::string::npos) {
            continue;
        }
        if (!joined.empty()) {
            joined += ";";
        }
        joined += entry;
    }
    return true;
}

std::string WKUtils::joinAssignmentValues(const std::string& list) {
    std::list<std::string> entries;
    WKStringTokenizer::split(list, entries, ",");
    std::string out;
    for (const std::string& entry : entries) {
        size_t eq = entry.find('=');
        if (!out.empty()) {
            out += ",";
        }
        out += eq == std::string::npos ? entry : entry.substr(eq + 1);
    }
    return out;
}

void WKUtils::insertAll(std::map<std::string, std::string>& into,
                        const std::map<std::string, std::string>& from) {
    for (const auto& entry : from) {
        into.insert(entry);
    }
}

std::string WKUtils::timeText(time_t seconds) {
    struct tm tm {};
    WKSystemSyncMgr::localtime(&seconds, &tm);
    char buffer[80] = "";
    WKSystemSyncMgr::strftime(buffer, sizeof buffer, "%a %b %d %H:%M:%S %Y", &tm);
    return buffer;
}

std::string WKUtils::maskedTimeText(time_t seconds) {
    struct tm tm {};
    WKSystemSyncMgr::localtime(&seconds, &tm);
    char buffer[80] = "";
    WKSystemSyncMgr::strftime(buffer, sizeof buffer, "%a %b %d %H:%M:%S ****** %Y", &tm);
    std::string text(buffer);
    replaceAll(text, "******", WKTimeZone::getTimeZone()->toString(&seconds));
    return text;
}

std::string WKUtils::nowToMaskedText() {
    return maskedTimeText(time(nullptr));
}

std::string WKUtils::ctimeText(const time_t* seconds) {
    if (seconds == nullptr || *seconds == 0) {
        return std::string();
    }
    char buffer[64];
    if (WKSystemSyncMgr::ctime(seconds, buffer) == nullptr) {
        return std::string();
    }
    std::string text(buffer);
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

int WKUtils::isSameVersion(const char* version) {
    if (version == nullptr || version[0] == '\0') {
        return -1;
    }
    char own[32];
    snprintf(own, sizeof own, "%.2f", 10.201);
    return strncmp(version, own, 3);
}

void WKUtils::giveBackFreedMemory(size_t worth) {
#if defined(__GLIBC__)
    if (mallinfo2().fordblks >= worth) {
        (void)malloc_trim(0);
    }
#else
    (void)worth;
#endif
}
