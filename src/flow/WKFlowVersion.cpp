/*
 * Keeps a flow version as two numbers and a text, and moves it to and from an archive. A text
 * enters through setVersion, which the text constructor and ReadObject both use:
 * isVersionFormatValid judges it, its parts become m_major and m_minor, and _rebuildText writes
 * the text anew from them. getNextVersion ends in the same _rebuildText, so text and numbers
 * change together. A refusal is logged and returned as false; ReadObject turns it into an
 * exception.
 */
#include "flow/WKFlowVersion.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"

namespace {

const char* const kSource = "WKFlowVersion";

// The archive formats from which a version carries its submission user; the
// one format in between that wrote none is skipped.
constexpr double kUserVersion = 9.107;
// The formats compare as decimals, so 9.107 lies below 9.12: an archive of 9.107 or 9.2 holds the
// user, one of 9.12 does not.
constexpr double kUserlessVersion = 9.12;

// kUnderflow covers every negative number, not just one too small for a long.
enum class NumberCheck { kOk, kUnderflow, kOverflow };

// A part of a version text read as strtol reads it: leading blanks and a sign
// pass, reading stops at the first non-digit, an empty part is 0.
NumberCheck checkNumber(const std::string& part) {
    // strtol sets errno on a range error but never clears it; a leftover ERANGE would make a good
    // number look too large.
    errno = 0;
    long value = strtol(part.c_str(), nullptr, 10);
    // Negatives are sorted out first, so ERANGE further down can only mean too large. 2147483648
    // is caught there by the limit where long has 64 bits, and by ERANGE where it has 32.
    if ((errno == ERANGE && value == LONG_MIN) || value < 0) {
        return NumberCheck::kUnderflow;
    }
    if (errno == ERANGE || value > static_cast<long>(WKFlowVersion::kMaxNumber)) {
        return NumberCheck::kOverflow;
    }
    return NumberCheck::kOk;
}

}  // namespace

WKFlowVersion::WKFlowVersion() : m_submissionTime(time(nullptr)) {}

// The empty text and the zeros override the 1.0 of the member initialisers, which a refused text
// would otherwise leave standing.
WKFlowVersion::WKFlowVersion(const std::string& version)
    : m_versionString(), m_submissionTime(time(nullptr)), m_major(0), m_minor(0) {
    (void)setVersion(version);
}

// The Referable part starts fresh instead of being copied; assignment leaves it alone too.
WKFlowVersion::WKFlowVersion(const WKFlowVersion& other)
    : Referable(),
      m_versionString(other.m_versionString),
      m_submissionUser(other.m_submissionUser),
      m_submissionTime(other.m_submissionTime),
      m_comments(other.m_comments),
      m_major(other.m_major),
      m_minor(other.m_minor) {}

WKFlowVersion& WKFlowVersion::operator=(const WKFlowVersion& other) {
    if (this != &other) {
        m_versionString = other.m_versionString;
        m_submissionUser = other.m_submissionUser;
        m_submissionTime = other.m_submissionTime;
        m_major = other.m_major;
        m_minor = other.m_minor;
        m_comments = other.m_comments;
    }
    return *this;
}

bool WKFlowVersion::isVersionFormatValid(const std::string& version) {
    size_t point = version.find('.');
    if (point == std::string::npos) {
        logMessage(kSource, 7,
                   "WKFlowVersion::isVersionFormatValid(): Version number is not in Major.Minor "
                   "format");
        return false;
    }
    // The first point splits the text: 1.2.3 gives a minor part 2.3, read as 2, and a text ending
    // in its point gives an empty one, read as 0.
    std::string major = version.substr(0, point);
    std::string minor = version.substr(point + 1);
    switch (checkNumber(major)) {
        case NumberCheck::kUnderflow:
            logMessage(kSource, 7,
                       "WKFlowVersion::isVersionFormatValid(): UNDERFLOW: Invalid major version "
                       "value");
            return false;
        case NumberCheck::kOverflow:
            logMessage(kSource, 7,
                       "WKFlowVersion::isVersionFormatValid(): OVERFLOW: Invalid major version "
                       "value");
            return false;
        case NumberCheck::kOk:
            break;
    }
    switch (checkNumber(minor)) {
        case NumberCheck::kUnderflow:
            logMessage(kSource, 7,
                       "WKFlowVersion::isVersionFormatValid(): UNDERFLOW: Invalid minor version "
                       "value");
            return false;
        case NumberCheck::kOverflow:
            logMessage(kSource, 7,
                       "WKFlowVersion::isVersionFormatValid(): OVERFLOW: Invalid minor version "
                       "value");
            return false;
        case NumberCheck::kOk:
            break;
    }
    // Rounded to single precision as the version was always compared; 0.0 and
    // 0.05 are no versions.
    if (static_cast<float>(atof(version.c_str())) < 0.1F) {
        // 0.1 itself is not caught: rounded to float it equals 0.1F, while the unrounded double is
        // slightly smaller.
        logMessage(kSource, 7,
                   "WKFlowVersion::isVersionFormatValid(): Version value is found to be smaller "
                   "than 0");
        return false;
    }
    if (atoi(minor.c_str()) != 0 && point + 1 < version.size() && version[point + 1] == '0') {
        // 1.05 ends here, since its minor part reads as 5 and would be rebuilt as 1.5. A minor
        // part of 0 or 00 passes.
        logMessage(kSource, 7,
                   "WKFlowVersion::isVersionFormatValid(): Minor version value can not start "
                   "with 0");
        return false;
    }
    return true;
}

bool WKFlowVersion::setVersion(const std::string& version) {
    if (!isVersionFormatValid(version)) {
        return false;
    }
    size_t point = version.find('.');
    // The check has bounded both parts to 0 through kMaxNumber, so atoi cannot overflow.
    m_major = static_cast<uint32_t>(atoi(version.substr(0, point).c_str()));
    m_minor = static_cast<uint32_t>(atoi(version.substr(point + 1).c_str()));
    // The caller's spelling is not kept: 01.5 is stored as 1.5.
    _rebuildText();
    return true;
}

bool WKFlowVersion::getNextVersion() {
    // The same limit as in isVersionFormatValid, so ReadObject accepts the new text again. Nothing
    // carries into the major number: 1.10 follows 1.9.
    if (m_minor >= kMaxNumber) {
        logMessage(kSource, 7,
                   "WKFlowVersion::getNextVersion(): Minor version can not increment beyond "
                   "2147483647");
        return false;
    }
    ++m_minor;
    _rebuildText();
    return true;
}

// Compares the numbers, not the text or its decimal value, so 1.10 is greater than 1.9.
bool WKFlowVersion::operator>(const WKFlowVersion& other) const {
    return m_major > other.m_major || (m_major == other.m_major && m_minor > other.m_minor);
}

void WKFlowVersion::_rebuildText() {
    // Ten digits for each number, the point and the closing null need at most 22 bytes.
    char text[32];
    snprintf(text, sizeof text, "%u.%u", m_major, m_minor);
    m_versionString = text;
}

void WKFlowVersion::WriteObject(WKArchive& ar) const {
    // ReadObject takes the fields back in exactly this order, and the time as a long.
    ar << "<WKFlowVersion>";
    ar << m_versionString;
    ar << m_submissionUser;
    ar << static_cast<long>(m_submissionTime);
    ar << m_comments;
    ar << "</WKFlowVersion>";
}

void WKFlowVersion::ReadObject(WKArchive& ar) {
    if (!ar.verifyNextString("<WKFlowVersion>")) {
        logMessage(kSource, 7, "WKFlowVersion::ReadObject(): Begin not found");
        throw WKStorageException(6133, 3);
    }
    // The text waits here until the end tag is verified, so a failed read keeps the old version
    // numbers, though user, time and comments may already be replaced.
    std::string version;
    ar >> version;
    if (WKUtils::compareDouble(ar.getVersion(), kUserVersion) >= 0 &&
        WKUtils::compareDouble(ar.getVersion(), kUserlessVersion) != 0) {
        ar >> m_submissionUser;
    }
    long submitted = 0;
    ar >> submitted;
    m_submissionTime = submitted;
    ar >> m_comments;
    if (!ar.verifyNextString("</WKFlowVersion>")) {
        logMessage(kSource, 7, "WKFlowVersion::ReadObject(): failed to verify sentinal");
        throw WKStorageException(6134, 3);
    }
    if (!setVersion(version)) {
        logMessage(kSource, 7, "WKFlowVersion::ReadObject(): failed to set the version: %s",
                   version.c_str());
        throw WKStorageException(6136, 3) << version;
    }
}
