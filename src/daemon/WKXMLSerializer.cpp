/*
 * Turns a DOM tree, or single strings, into UTF-8 XML. For a tree, serialize gathers the output of
 * the recursive writeNode in one string and hands it to m_stream; the tree's UTF-16 text passes
 * through append, which escapes and encodes it. The members appendText and appendCdata take byte
 * strings instead, copy ASCII directly and switch to the UTF-16 path at a NUL or a byte beyond
 * ASCII. The table kByteKinds and the switch in escapeOf describe the same escapes, so they must
 * change together.
 */
#include "daemon/WKXMLSerializer.h"

#include <xercesc/util/XMLUniDefs.hpp>

#include <cstdint>
#include <string>

#include <xercesc/dom/DOM.hpp>

#include "common/WKXMLText.h"

using namespace xercesc;

namespace {

using Escapes = WKXMLSerializer::Escapes;

// The range of the code point decides the length, one to four bytes: the lead byte carries the top
// bits and each following byte six more. For example 0xE9 takes the second branch and gives 0xC3
// 0xA9.
void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The entity or character reference that stands for the character, or null.
template <class Char>
const char* escapeOf(Char c, Escapes escapes) {
    if (escapes == Escapes::None) {
        return nullptr;
    }
    switch (c) {
        case chAmpersand:
            return "&amp;";
        case chOpenAngle:
            return "&lt;";
        // A parser turns a bare carriage return into a line feed, so it survives a round trip only
        // as a reference, in text and attributes alike.
        case chCR:
            return "&#xD;";
        // Escaped in text because "]]>" may not stand there literally; an attribute value has no
        // such limit.
        case chCloseAngle:
            return escapes == Escapes::Text ? "&gt;" : nullptr;
        case chDoubleQuote:
            return escapes == Escapes::Attribute ? "&quot;" : nullptr;
        // Attribute value normalisation would read a literal tab or line feed as a space. In text
        // both are kept as they are.
        case chHTab:
            return escapes == Escapes::Attribute ? "&#x9;" : nullptr;
        case chLF:
            return escapes == Escapes::Attribute ? "&#xA;" : nullptr;
        default:
            return nullptr;
    }
}

// Without an escape mode the text is only encoded, as the callers do for names, comments and
// identifiers. Null appends nothing.
void append(std::string& out, const XMLCh* text, Escapes escapes = Escapes::None) {
    if (text == nullptr) {
        return;
    }
    for (const XMLCh* p = text; *p != 0; ++p) {
        if (const char* reference = escapeOf(*p, escapes)) {
            out += reference;
            continue;
        }
        uint32_t c = *p;
        // Joins a surrogate pair into one code point: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200
        // = 0x1F600. Reading p[1] stays in bounds, since at the last character it is the
        // terminating zero, which fails the test.
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
        appendUtf8(out, c);
    }
}

// "]]>" inside a section would end it early and let the rest pass as markup;
// it is split over two sections instead.
void appendCdata(std::string& out, const XMLCh* text) {
    out += "<![CDATA[";
    // Collects the characters between two splits, so that append sees surrogate pairs whole.
    std::basic_string<XMLCh> kept;
    for (const XMLCh* p = text; p != nullptr && *p != 0; ++p) {
        // The text "a]]>b" comes out as "<![CDATA[a]]]]><![CDATA[>b]]>": the brackets close the
        // first section and the ">" opens the second. The tests stop at the terminating zero
        // before reading past it.
        if (p[0] == chCloseSquare && p[1] == chCloseSquare && p[2] == chCloseAngle) {
            append(out, kept.c_str());
            kept.clear();
            out += "]]]]><![CDATA[>";
            // The loop's own increment steps over the third character.
            p += 2;
        } else {
            kept += *p;
        }
    }
    append(out, kept.c_str());
    out += "]]>";
}

// Null and empty count alike, so an absent identifier writes neither keyword nor quotes.
bool present(const XMLCh* text) {
    return text != nullptr && *text != 0;
}

}  // namespace

void WKXMLSerializer::serialize(const DOMDocument* document, const char* trailer) {
    // The document is complete before the stream sees it: an exception while walking the tree
    // leaves nothing half written. A null document yields the trailer alone.
    std::string out;
    out.reserve(1024);
    writeNode(out, document);
    out += trailer;
    m_stream->write(out);
}

namespace {

// What each byte asks of appendText: a reference in a text, one in an
// attribute value, or the 16-bit path (NUL and every byte beyond ASCII). The
// bits are escapeOf's cases, looked up once per byte instead of tested.
constexpr uint8_t kTextReference = 1;
constexpr uint8_t kAttributeReference = 2;
constexpr uint8_t kNotPlain = 4;

struct ByteKinds {
    uint8_t kind[256] = {};
    // Filled at compile time; bytes not named here keep 0 and are copied unchanged in every mode.
    constexpr ByteKinds() {
        kind[0] = kNotPlain;
        for (int c = 0x80; c < 0x100; ++c) {
            kind[c] = kNotPlain;
        }
        for (unsigned char c : {'&', '<', '\r'}) {
            kind[c] = kTextReference | kAttributeReference;
        }
        kind[static_cast<unsigned char>('>')] = kTextReference;
        for (unsigned char c : {'"', '\t', '\n'}) {
            kind[c] = kAttributeReference;
        }
    }
};
constexpr ByteKinds kByteKinds;

// The mask of kinds that interrupt plain copying in this mode. A quote has only
// kAttributeReference, so it stops an attribute value but not a text.
uint8_t stopsOf(Escapes escapes) {
    switch (escapes) {
        case Escapes::Text:
            return kNotPlain | kTextReference;
        case Escapes::Attribute:
            return kNotPlain | kAttributeReference;
        default:
            return kNotPlain;
    }
}

}  // namespace

// True when appendText would copy the string unchanged in the same mode; an empty string is plain.
bool WKXMLSerializer::isPlain(const std::string& text, Escapes escapes) {
    const uint8_t stops = stopsOf(escapes);
    for (const char c : text) {
        if ((kByteKinds.kind[static_cast<unsigned char>(c)] & stops) != 0) {
            return false;
        }
    }
    return true;
}

void WKXMLSerializer::appendText(std::string& out, const std::string& text, Escapes escapes) {
    // Where this text begins in the output, so that the fallback below can take back what was
    // already appended.
    const size_t mark = out.size();
    const uint8_t stops = stopsOf(escapes);
    // Start of the stretch not yet copied. For "a<b" as text, the "<" at 1 flushes "a", adds
    // "&lt;" and sets run to 2; the final append adds "b".
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((kByteKinds.kind[static_cast<unsigned char>(c)] & stops) == 0) {
            continue;
        }
        // The table cannot judge multi-byte characters, so the whole text is redone from its start
        // through UTF-16. Without the cut back to mark, the part before this byte would appear
        // twice.
        if (c == 0 || static_cast<unsigned char>(c) >= 0x80) {
            out.resize(mark);
            append(out, WKXMLText(text).get(), escapes);
            return;
        }
        if (const char* reference = escapeOf(c, escapes)) {
            out.append(text, run, i - run);
            out += reference;
            run = i + 1;
        }
    }
    // Copies the tail after the last reference, or the whole text in one go when nothing needed
    // escaping.
    out.append(text, run, std::string::npos);
}

void WKXMLSerializer::appendCdata(std::string& out, const std::string& text) {
    // The check runs before anything is appended, so the fallback has nothing to undo.
    for (char c : text) {
        if (c == 0 || static_cast<unsigned char>(c) >= 0x80) {
            ::appendCdata(out, WKXMLText(text).get());
            return;
        }
    }
    out += "<![CDATA[";
    size_t from = 0;
    for (size_t end = text.find("]]>"); end != std::string::npos; end = text.find("]]>", from)) {
        out.append(text, from, end - from);
        out += "]]]]><![CDATA[>";
        // Continues behind the whole "]]>", whose ">" has already been written into the new
        // section.
        from = end + 3;
    }
    out.append(text, from, std::string::npos);
    out += "]]>";
}

// Calls itself once per level of the tree, so stack use grows with the nesting depth.
void WKXMLSerializer::writeNode(std::string& out, const DOMNode* node) {
    if (node == nullptr) {
        return;
    }
    switch (node->getNodeType()) {
        case DOMNode::DOCUMENT_NODE:
            for (DOMNode* c = node->getFirstChild(); c != nullptr; c = c->getNextSibling()) {
                writeNode(out, c);
            }
            break;
        case DOMNode::ELEMENT_NODE: {
            out += '<';
            append(out, node->getNodeName());
            DOMNamedNodeMap* attributes = node->getAttributes();
            XMLSize_t count = attributes != nullptr ? attributes->getLength() : 0;
            for (XMLSize_t i = 0; i < count; ++i) {
                DOMNode* a = attributes->item(i);
                out += ' ';
                append(out, a->getNodeName());
                out += "=\"";
                append(out, a->getNodeValue(), Escapes::Attribute);
                out += '"';
            }
            // An element without children is written in the short form, "<a/>" rather than
            // "<a></a>".
            if (node->hasChildNodes()) {
                out += '>';
                for (DOMNode* c = node->getFirstChild(); c != nullptr; c = c->getNextSibling()) {
                    writeNode(out, c);
                }
                out += "</";
                append(out, node->getNodeName());
                out += '>';
            } else {
                out += "/>";
            }
            break;
        }
        case DOMNode::TEXT_NODE:
            append(out, node->getNodeValue(), Escapes::Text);
            break;
        case DOMNode::CDATA_SECTION_NODE:
            ::appendCdata(out, node->getNodeValue());
            break;
        case DOMNode::COMMENT_NODE:
            out += "<!--";
            append(out, node->getNodeValue());
            out += "-->";
            break;
        case DOMNode::PROCESSING_INSTRUCTION_NODE:
            out += "<?";
            append(out, node->getNodeName());
            if (present(node->getNodeValue())) {
                out += ' ';
                append(out, node->getNodeValue());
            }
            out += "?>";
            break;
        // Written back as the reference by name; the node's children, its expansion, are not
        // visited.
        case DOMNode::ENTITY_REFERENCE_NODE:
            out += '&';
            append(out, node->getNodeName());
            out += ';';
            break;
        case DOMNode::DOCUMENT_TYPE_NODE: {
            const auto* type = static_cast<const DOMDocumentType*>(node);
            out += "<!DOCTYPE ";
            append(out, type->getName());
            // The system identifier follows a public one without a keyword of its own; SYSTEM is
            // written only when there is no public identifier.
            if (present(type->getPublicId())) {
                out += " PUBLIC \"";
                append(out, type->getPublicId());
                out += '"';
                if (present(type->getSystemId())) {
                    out += " \"";
                    append(out, type->getSystemId());
                    out += '"';
                }
            } else if (present(type->getSystemId())) {
                out += " SYSTEM \"";
                append(out, type->getSystemId());
                out += '"';
            }
            if (present(type->getInternalSubset())) {
                out += '[';
                append(out, type->getInternalSubset());
                out += ']';
            }
            out += '>';
            break;
        }
        case DOMNode::ENTITY_NODE: {
            const auto* entity = static_cast<const DOMEntity*>(node);
            out += "<!ENTITY ";
            append(out, entity->getNodeName());
            if (present(entity->getPublicId())) {
                out += "PUBLIC \"";
                append(out, entity->getPublicId());
                out += '"';
            }
            if (present(entity->getSystemId())) {
                out += "SYSTEM \"";
                append(out, entity->getSystemId());
                out += '"';
            }
            if (present(entity->getNotationName())) {
                out += "NDATA \"";
                append(out, entity->getNotationName());
                out += '"';
            }
            out += ">\n";
            break;
        }
        // Other node types write nothing here; attributes are written by the element that holds
        // them.
        default:
            break;
    }
}
