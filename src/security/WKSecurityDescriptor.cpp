#include "security/WKSecurityDescriptor.h"

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"

namespace {

const char* const kSource = "WKSecurityDescriptor";
const char* const kBegin = "<WKSecurityDescriptor>";
const char* const kEnd = "</WKSecurityDescriptor>";

// Archives from this version on carry the acting user, except those of 9.12,
// which were written without it.
constexpr double kUserVersion = 9.107;
constexpr double kVersionWithoutUser = 9.12;

}  // namespace

WKSecurityDescriptor& WKSecurityDescriptor::operator=(const WKSecurityDescriptor& other) {
    m_owner = other.m_owner;
    m_user = other.m_user;
    return *this;
}

void WKSecurityDescriptor::setOwner(const WKUser& owner) {
    m_owner = owner;
    logMessage(kSource, 9, "setOwner = %s", m_owner.getName().c_str());
}

const WKUser& WKSecurityDescriptor::getOwner() const {
    logMessage(kSource, 10, "getOwner = %s", m_owner.getName().c_str());
    return m_owner;
}

WKArchive& operator<<(WKArchive& ar, const WKSecurityDescriptor& descriptor) {
    ar << kBegin;
    ar << descriptor.m_owner;
    ar << descriptor.m_user;
    ar << kEnd;
    return ar;
}

WKArchive& operator>>(WKArchive& ar, WKSecurityDescriptor& descriptor) {
    if (!ar.verifyNextString(kBegin)) {
        throw WKStorageException(6026, 3) << ar.getFileName();
    }
    ar >> descriptor.m_owner;
    descriptor.m_user = descriptor.m_owner;
    const double version = ar.getVersion();
    if (version >= kUserVersion && WKUtils::compareDouble(version, kVersionWithoutUser) != 0) {
        ar >> descriptor.m_user;
    }
    if (!ar.verifyNextString(kEnd)) {
        throw WKStorageException(6027, 3) << ar.getFileName();
    }
    return ar;
}
