/*
 * Answers a request for an external entity by a substring test on its system id. A match is mapped
 * to a fixed file name under the configured DTD directory or, without that setting, under the home
 * directory's etc; anything else gets a zero-length buffer. The path that is opened is put
 * together from settings and constants alone, never from the system id.
 */
#include "flow/WKEntityResolver.h"

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>

#include <string>

#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/WKXMLText.h"
#include "common/WKXMLTranscoder.h"
#include "common/logMessage.h"

XERCES_CPP_NAMESPACE_USE

namespace {

const char* const kFn = "WKResolveEntity::WKResolveEntity()";

// Xerces takes a null answer from an entity resolver as leave to open the system id itself, so
// refusing an entity needs a real source with no bytes in it.
InputSource* emptyInput() {
    static const XMLByte kNothing[] = {0};
    return new MemBufInputSource(kNothing, 0, "empty");
}

void logCatalogue(int number, const std::string& parameter) {
    WKI18NMsg msg(number, 4);
    if (!parameter.empty()) {
        msg << parameter;
    }
    logMessage(__FILE__, 4, "%s: %s", kFn, msg.getText().c_str());
}

}  // namespace

InputSource* WKEntityResolver::resolveEntity(const XMLCh* const, const XMLCh* const systemId) {
    std::string system = WKXMLTranscoder::toString(systemId);
    if (system.find(kDtdName) == std::string::npos) {
        logMessage(__FILE__, LOG_DEBUG3, "%s: %s reads as empty input", kFn, system.c_str());
        return emptyInput();
    }
    std::string directory;
    if (!WKSettings::QN_DTD_DIR.read(directory)) {
        std::string home;
        if (!WKSettings::QN_HOME.read(home)) {
            // Without an installation directory there is no document type of
            // ours; the working directory is not trusted to hold one.
            logCatalogue(26102, std::string());
            return emptyInput();
        }
        directory = home + "/etc";
        logCatalogue(26103, directory);
    }
    std::string path = directory + "/" + kDtdName;
    logMessage(__FILE__, LOG_DEBUG3, "%s: %s", kFn, path.c_str());
    return new LocalFileInputSource(WKXMLText(path).get());
}
