#include "daemon/WKXMLSerializer.h"

#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUniDefs.hpp>

#include <string>

using namespace xercesc;

namespace {
const XMLCh kLt[] = {chOpenAngle, chNull};
const XMLCh kGt[] = {chCloseAngle, chNull};
const XMLCh kSlashGt[] = {chForwardSlash, chCloseAngle, chNull};
const XMLCh kEndTag[] = {chOpenAngle, chForwardSlash, chNull};
const XMLCh kSpace[] = {chSpace, chNull};
const XMLCh kEqQuote[] = {chEqual, chDoubleQuote, chNull};
const XMLCh kQuote[] = {chDoubleQuote, chNull};
const XMLCh kAmp[] = {chAmpersand, chNull};
const XMLCh kSemi[] = {chSemiColon, chNull};
const XMLCh kCdataOpen[] = {chOpenAngle, chBang,    chOpenSquare, chLatin_C,    chLatin_D,
                            chLatin_A,   chLatin_T, chLatin_A,    chOpenSquare, chNull};
const XMLCh kCdataClose[] = {chCloseSquare, chCloseSquare, chCloseAngle, chNull};
// "]]>" written as the end of one section and the start of the next.
const XMLCh kCdataSplit[] = {chCloseSquare, chCloseSquare, chCloseSquare, chCloseSquare,
                             chCloseAngle,  chOpenAngle,   chBang,        chOpenSquare,
                             chLatin_C,     chLatin_D,     chLatin_A,     chLatin_T,
                             chLatin_A,     chOpenSquare,  chCloseAngle,  chNull};
const XMLCh kCommentOpen[] = {chOpenAngle, chBang, chDash, chDash, chNull};
const XMLCh kCommentClose[] = {chDash, chDash, chCloseAngle, chNull};
const XMLCh kPiOpen[] = {chOpenAngle, chQuestion, chNull};
const XMLCh kPiClose[] = {chQuestion, chCloseAngle, chNull};
const XMLCh kDoctype[] = {chOpenAngle, chBang,    chLatin_D, chLatin_O, chLatin_C, chLatin_T,
                          chLatin_Y,   chLatin_P, chLatin_E, chSpace,   chNull};
const XMLCh kEntity[] = {chOpenAngle, chBang,    chLatin_E, chLatin_N, chLatin_T,
                         chLatin_I,   chLatin_T, chLatin_Y, chSpace,   chNull};
const XMLCh kPublic[] = {chLatin_P, chLatin_U, chLatin_B, chLatin_L, chLatin_I, chLatin_C, chNull};
const XMLCh kSystem[] = {chLatin_S, chLatin_Y, chLatin_S, chLatin_T, chLatin_E, chLatin_M, chNull};
const XMLCh kNdata[] = {chLatin_N, chLatin_D, chLatin_A, chLatin_T, chLatin_A, chNull};
const XMLCh kOpenSq[] = {chOpenSquare, chNull};
const XMLCh kCloseSq[] = {chCloseSquare, chNull};
const XMLCh kNewline[] = {chLF, chNull};

bool present(const XMLCh* text) {
    return text != nullptr && *text != 0;
}
}  // namespace

void WKXMLSerializer::serialize(const DOMDocument* document) {
    MemBufFormatTarget target(1023);
    XMLFormatter out("UTF-8", nullptr, &target, XMLFormatter::NoEscapes,
                     XMLFormatter::UnRep_CharRef);
    writeNode(out, document);
    std::string text(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
    m_stream->write(text);
}

void WKXMLSerializer::writeNode(XMLFormatter& out, const DOMNode* node) {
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
            out << XMLFormatter::NoEscapes << kLt << node->getNodeName();
            DOMNamedNodeMap* attributes = node->getAttributes();
            XMLSize_t count = attributes != nullptr ? attributes->getLength() : 0;
            for (XMLSize_t i = 0; i < count; ++i) {
                DOMNode* a = attributes->item(i);
                out << XMLFormatter::NoEscapes << kSpace << a->getNodeName() << kEqQuote;
                out << XMLFormatter::AttrEscapes << a->getNodeValue();
                out << XMLFormatter::NoEscapes << kQuote;
            }
            if (node->hasChildNodes()) {
                out << XMLFormatter::NoEscapes << kGt;
                for (DOMNode* c = node->getFirstChild(); c != nullptr; c = c->getNextSibling()) {
                    writeNode(out, c);
                }
                out << XMLFormatter::NoEscapes << kEndTag << node->getNodeName() << kGt;
            } else {
                out << XMLFormatter::NoEscapes << kSlashGt;
            }
            break;
        }
        case DOMNode::TEXT_NODE:
            out << XMLFormatter::CharEscapes << node->getNodeValue();
            break;
        case DOMNode::CDATA_SECTION_NODE: {
            // A "]]>" inside the text would end the section early and let the
            // rest pass as markup; it is split over two sections instead.
            std::basic_string<XMLCh> text;
            for (const XMLCh* p = node->getNodeValue(); p != nullptr && *p != 0; ++p) {
                if (p[0] == chCloseSquare && p[1] == chCloseSquare && p[2] == chCloseAngle) {
                    text += kCdataSplit;
                    p += 2;
                } else {
                    text += *p;
                }
            }
            out << XMLFormatter::NoEscapes << kCdataOpen << text.c_str() << kCdataClose;
            break;
        }
        case DOMNode::COMMENT_NODE:
            out << XMLFormatter::NoEscapes << kCommentOpen << node->getNodeValue() << kCommentClose;
            break;
        case DOMNode::PROCESSING_INSTRUCTION_NODE:
            out << XMLFormatter::NoEscapes << kPiOpen << node->getNodeName();
            if (present(node->getNodeValue())) {
                out << kSpace << node->getNodeValue();
            }
            out << kPiClose;
            break;
        case DOMNode::ENTITY_REFERENCE_NODE:
            out << XMLFormatter::NoEscapes << kAmp << node->getNodeName() << kSemi;
            break;
        case DOMNode::DOCUMENT_TYPE_NODE: {
            const auto* type = static_cast<const DOMDocumentType*>(node);
            out << XMLFormatter::NoEscapes << kDoctype << type->getName();
            if (present(type->getPublicId())) {
                out << kSpace << kPublic << kSpace << kQuote << type->getPublicId() << kQuote;
                if (present(type->getSystemId())) {
                    out << kSpace << kQuote << type->getSystemId() << kQuote;
                }
            } else if (present(type->getSystemId())) {
                out << kSpace << kSystem << kSpace << kQuote << type->getSystemId() << kQuote;
            }
            if (present(type->getInternalSubset())) {
                out << kOpenSq << type->getInternalSubset() << kCloseSq;
            }
            out << kGt;
            break;
        }
        case DOMNode::ENTITY_NODE: {
            const auto* entity = static_cast<const DOMEntity*>(node);
            out << XMLFormatter::NoEscapes << kEntity << entity->getNodeName();
            if (present(entity->getPublicId())) {
                out << kPublic << kSpace << kQuote << entity->getPublicId() << kQuote;
            }
            if (present(entity->getSystemId())) {
                out << kSystem << kSpace << kQuote << entity->getSystemId() << kQuote;
            }
            if (present(entity->getNotationName())) {
                out << kNdata << kSpace << kQuote << entity->getNotationName() << kQuote;
            }
            out << kGt << kNewline;
            break;
        }
        default:
            break;
    }
}
