#include "common/WKXMLTranscoder.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/TranscodingException.hpp>
#include <xercesc/util/UTFDataFormatException.hpp>
#include <xercesc/util/XMLString.hpp>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include "common/Mutex.h"
#include "common/WKException.h"
#include "common/logMessage.h"

XERCES_CPP_NAMESPACE_USE

namespace {

const char* const kSource = "WKXMLTranscoder";

// The library hands its input to the transcoder in blocks of this size.
const XMLSize_t kBlockSize = 20480;

// True when every surrogate of the text is part of a pair. The library's UTF-8
// transcoder writes a lone one as bytes that are not UTF-8, or joins it with the
// next character, instead of refusing it.
bool surrogatesPaired(const XMLCh* text, XMLSize_t length) {
    for (XMLSize_t i = 0; i < length; ++i) {
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF) {
            if (i + 1 >= length || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return false;
            }
            ++i;
        } else if (text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

Mutex g_creationLock;
std::atomic<WKXMLTranscoder*> g_instance{nullptr};

}  // namespace

WKXMLTranscoder::WKXMLTranscoder(XMLTranscoder* transcoder) : m_transcoder(transcoder) {}

WKXMLTranscoder::~WKXMLTranscoder() = default;

void WKXMLTranscoder::init() {
    MutexGuard guard(g_creationLock);
    if (g_instance.load(std::memory_order_acquire) != nullptr) {
        return;
    }
    XMLTransService::Codes code = XMLTransService::Ok;
    XMLTranscoder* transcoder = nullptr;
    if (XMLPlatformUtils::fgTransService != nullptr) {
        transcoder = XMLPlatformUtils::fgTransService->makeNewTranscoderFor(
            "UTF-8", code, kBlockSize, XMLPlatformUtils::fgMemoryManager);
    }
    if (transcoder == nullptr) {
        WKI18NMsg msg(26260, 3);
        logMessage(kSource, 3, "WKXMLTranscoder::WKXMLTranscoder: %s", msg.getText().c_str());
        throw WKCommonException(2, 3);
    }
    g_instance.store(new WKXMLTranscoder(transcoder), std::memory_order_release);
}

WKXMLTranscoder* WKXMLTranscoder::getXMLTranscoder() {
    WKXMLTranscoder* instance = g_instance.load(std::memory_order_acquire);
    if (instance == nullptr) {
        throwSingletonMissing(kSource, "WKXMLTranscoder::getXMLTranscoder()", __LINE__);
    }
    return instance;
}

void WKXMLTranscoder::cleanup() {
    MutexGuard guard(g_creationLock);
    delete g_instance.exchange(nullptr, std::memory_order_acq_rel);
}

std::unique_ptr<XMLCh[]> WKXMLTranscoder::transcode(const char* text) const {
    if (text == nullptr) {
        return nullptr;
    }
    size_t length = strlen(text);
    // A text this long cannot be held four times over; refuse it before the
    // buffer size wraps.
    if (length > (SIZE_MAX - 4) / (4 * sizeof(XMLCh))) {
        throw std::bad_alloc();
    }
    // UTF-8 never gives more 16-bit characters than bytes, so the buffer always
    // keeps a 0 character after the converted text.
    auto result = std::make_unique<XMLCh[]>(4 * length + 4);
    if (length == 0) {
        return result;
    }
    auto sizes = std::make_unique<unsigned char[]>(4 * length);
    XMLSize_t eaten = 0;
    m_transcoder->transcodeFrom(reinterpret_cast<const XMLByte*>(text), length, result.get(),
                                4 * length, eaten, sizes.get());
    // The library stops quietly at a sequence it takes for incomplete (a stray
    // lead byte, a text cut inside a character); the rest would be lost unseen.
    if (eaten < length) {
        throw UTFDataFormatException(__FILE__, __LINE__, XMLExcepts::UTF8_FormatError,
                                     XMLPlatformUtils::fgMemoryManager);
    }
    return result;
}

std::string WKXMLTranscoder::toString(const XMLCh* text) {
    WKXMLTranscoder* instance = getXMLTranscoder();
    XMLSize_t length = text == nullptr ? 0 : XMLString::stringLen(text);
    if (length == 0) {
        return std::string();
    }
    if (!surrogatesPaired(text, length)) {
        throw TranscodingException(__FILE__, __LINE__, XMLExcepts::Trans_Unrepresentable,
                                   XMLPlatformUtils::fgMemoryManager);
    }
    // A 16-bit character needs at most three bytes; a surrogate pair needs four.
    auto buffer = std::make_unique<XMLByte[]>(4 * length + 4);
    XMLSize_t eaten = 0;
    XMLSize_t written = instance->m_transcoder->transcodeTo(text, length, buffer.get(), 4 * length,
                                                            eaten, XMLTranscoder::UnRep_Throw);
    return std::string(reinterpret_cast<const char*>(buffer.get()), written);
}
