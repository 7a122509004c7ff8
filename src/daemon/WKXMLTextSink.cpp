#include "daemon/WKXMLTextSink.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XMLChar.hpp>

#include <algorithm>

#include "common/WKXMLText.h"
#include "daemon/WKXMLSerializer.h"

using Escapes = WKXMLSerializer::Escapes;

namespace {

bool asciiNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool asciiNameChar(char c) {
    return asciiNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// asciiNameChar of each byte, looked up instead of tested: plainNameLength
// runs over every name of a report.
struct NameChars {
    bool is[256] = {};
    constexpr NameChars() {
        for (int c = 0; c < 0x80; ++c) {
            const char ch = static_cast<char>(c);
            is[c] = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_' ||
                    ch == ':' || (ch >= '0' && ch <= '9') || ch == '.' || ch == '-';
        }
    }
};
constexpr NameChars kNameChars;

// A name the document would refuse is refused as the document refuses it,
// so that a method fails the same way whichever form its answer takes.
void checkName(const char* name) {
    bool ascii = true;
    bool valid = *name != '\0' && (asciiNameStart(*name) || (*name & 0x80) != 0);
    for (const char* p = name; *p != '\0' && valid; ++p) {
        ascii = ascii && (*p & 0x80) == 0;
        valid = (*p & 0x80) != 0 || asciiNameChar(*p);
    }
    if (valid && !ascii) {
        valid = xercesc::XMLChar1_0::isValidName(WKXMLText(name).get());
    }
    if (!valid) {
        throw xercesc::DOMException(xercesc::DOMException::INVALID_CHARACTER_ERR);
    }
}

// The length of a name of plain ASCII letters, digits and marks the
// document takes as it is, in one pass; 0 for any other name, which goes the
// long way (checkName and the 16-bit form). Answers name their elements with
// a handful of such names, many thousand times over.
size_t plainNameLength(const char* name) {
    if (!asciiNameStart(*name)) {
        return 0;
    }
    const char* p = name + 1;
    while (kNameChars.is[static_cast<unsigned char>(*p)]) {
        ++p;
    }
    return *p == '\0' ? static_cast<size_t>(p - name) : 0;
}

}  // namespace

WKXMLTextSink::WKXMLTextSink(std::string& out) : m_out(out) {}

WKXMLTextSink::~WKXMLTextSink() {
    if (m_scratch != nullptr) {
        m_scratch->release();
    }
}

void WKXMLTextSink::enter() {
    if (m_startTagOpen) {
        writeAttributes();
        m_out += '>';
        m_startTagOpen = false;
    }
}

void WKXMLTextSink::writeAttributes() {
    // Kept in the order of their names as they came; of a name set twice
    // the last value comes last.
    for (size_t i = 0; i < m_attributes.size(); ++i) {
        if (i + 1 < m_attributes.size() && m_attributes[i + 1].first == m_attributes[i].first) {
            continue;
        }
        m_out += ' ';
        m_out += m_attributes[i].first;
        m_out += "=\"";
        m_out += m_attributes[i].second;
        m_out += '"';
    }
    m_attributes.clear();
}

std::string* WKXMLTextSink::writtenText() {
    enter();
    return &m_out;
}

void WKXMLTextSink::start(const char* name) {
    const size_t plain = plainNameLength(name);
    if (plain == 0) {
        checkName(name);
    }
    enter();
    m_out += '<';
    m_open.emplace_back();
    if (plain != 0) {
        m_open.back().assign(name, plain);
    } else {
        WKXMLSerializer::appendText(m_open.back(), name, Escapes::None);
    }
    m_out += m_open.back();
    m_startTagOpen = true;
}

void WKXMLTextSink::appendName(const char* name, size_t plain) {
    if (plain != 0) {
        m_out.append(name, plain);
        return;
    }
    const char* p = name;
    while (*p != '\0' && (*p & 0x80) == 0) {
        ++p;
    }
    if (*p == '\0') {
        m_out.append(name, static_cast<size_t>(p - name));
    } else {
        WKXMLSerializer::appendText(m_out, name, Escapes::None);
    }
}

void WKXMLTextSink::attribute(const char* name, const std::string& value) {
    const size_t plain = plainNameLength(name);
    std::pair<std::string, std::string> entry;
    if (plain != 0) {
        entry.first.assign(name, plain);
    } else {
        checkName(name);
        WKXMLSerializer::appendText(entry.first, name, Escapes::None);
    }
    WKXMLSerializer::appendText(entry.second, value, Escapes::Attribute);
    // In name order as they come, after any of the same name.
    auto at = std::upper_bound(m_attributes.begin(), m_attributes.end(), entry,
                               [](const auto& a, const auto& b) { return a.first < b.first; });
    m_attributes.insert(at, std::move(entry));
}

void WKXMLTextSink::end() {
    if (m_startTagOpen) {
        writeAttributes();
        m_out += "/>";
        m_startTagOpen = false;
    } else {
        m_out += "</";
        m_out += m_open.back();
        m_out += '>';
    }
    m_open.pop_back();
}

void WKXMLTextSink::value(const char* name, const std::string& text) {
    // The element is written whole here, without being opened: a report
    // holds a great many of them.
    const size_t plain = plainNameLength(name);
    if (plain == 0) {
        checkName(name);
    }
    enter();
    if (plain != 0 && WKXMLSerializer::isPlain(text, Escapes::Text)) {
        // Most values of a report: the element in one piece, not in six.
        const size_t mark = m_out.size();
        m_out.resize(mark + 2 * plain + text.size() + 5);
        char* p = &m_out[mark];
        *p++ = '<';
        p = std::copy_n(name, plain, p);
        *p++ = '>';
        p = std::copy(text.begin(), text.end(), p);
        *p++ = '<';
        *p++ = '/';
        p = std::copy_n(name, plain, p);
        *p = '>';
        return;
    }
    m_out += '<';
    appendName(name, plain);
    m_out += '>';
    WKXMLSerializer::appendText(m_out, text, Escapes::Text);
    m_out += "</";
    appendName(name, plain);
    m_out += '>';
}

void WKXMLTextSink::cdata(const std::string& text) {
    enter();
    WKXMLSerializer::appendCdata(m_out, text);
}

void WKXMLTextSink::element(xercesc::DOMElement* made) {
    enter();
    // Left to the scratch document, which frees its memory whole: releasing
    // a large element node by node costs more than making it.
    WKXMLSerializer::writeNode(m_out, made);
}

void WKXMLTextSink::reserve(size_t bytes) {
    m_out.reserve(m_out.size() + bytes);
}

xercesc::DOMDocument* WKXMLTextSink::document() {
    if (m_scratch == nullptr) {
        m_scratch = xercesc::DOMImplementation::getImplementation()->createDocument();
    }
    return m_scratch;
}
