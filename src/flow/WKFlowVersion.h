#pragma once

#include <cstdint>
#include <string>

#include "common/Referable.h"
#include "security/WKUser.h"

class WKArchive;

// The version of one flow definition: "major.minor" with who submitted it,
// when, and why. Several versions of one flow name live side by side, and the
// scheduler numbers a resubmission after the previous one. The text and the two
// numbers always agree once a text has been accepted.
class WKFlowVersion : public Referable {
  public:
    static constexpr uint32_t kMaxNumber = 2147483647U;

    // Version 1.0, no user, no comment, made now.
    WKFlowVersion();
    // An invalid text leaves an empty version text and the numbers 0.
    explicit WKFlowVersion(const std::string& version);
    WKFlowVersion(const WKFlowVersion& other);
    WKFlowVersion& operator=(const WKFlowVersion& other);
    virtual ~WKFlowVersion() = default;

    static bool isVersionFormatValid(const std::string& version);
    // False, and nothing changed, for a text that is no valid version.
    [[nodiscard]] bool setVersion(const std::string& version);
    // The next minor number; false at the largest one, changing nothing.
    [[nodiscard]] bool getNextVersion();

    const std::string& getVersion() const { return m_versionString; }
    uint32_t getMajor() const { return m_major; }
    uint32_t getMinor() const { return m_minor; }
    int64_t getSubmissionTime() const { return m_submissionTime; }
    void setSubmissionTime(int64_t seconds) { m_submissionTime = seconds; }
    WKUser getUser() const { return m_submissionUser; }
    void setUser(const WKUser& user) { m_submissionUser = user; }
    std::string getComments() const { return m_comments; }
    void setComments(const std::string& comments) { m_comments = comments; }

    bool operator>(const WKFlowVersion& other) const;

    void WriteObject(WKArchive& ar) const;
    // Throws WKStorageException 6133, 6134 (sentinels) or 6136 (version text).
    void ReadObject(WKArchive& ar);

  private:
    void _rebuildText();

    std::string m_versionString = "1.0";
    WKUser m_submissionUser;
    int64_t m_submissionTime = 0;
    std::string m_comments;
    uint32_t m_major = 1;
    uint32_t m_minor = 0;
};
