/*
 * Looks settings up in the configuration manager or the process environment and falls back to
 * their declared defaults. The read functions report whether a value was found, while the value
 * functions always give a usable answer. Integer and boolean settings go straight to the manager,
 * because their constructors fix the source to the configuration.
 */
#include "common/WKSetting.h"

#include <cstdlib>

#include "common/WKCfgMgr.h"

bool WKSetting::readText(std::string& value) const {
    if (m_source == Source::Environment) {
        const char* text = environmentValue();
        if (text == nullptr) {
            return false;
        }
        // A variable that is set but empty counts as set, so value() then returns an empty text,
        // not the default.
        value = text;
        return true;
    }
    return WKCfgMgr::getCfgMgr()->getParam(m_key, value);
}

bool WKSetting::isSet() const {
    if (m_source == Source::Environment) {
        return environmentValue() != nullptr;
    }
    return WKCfgMgr::getCfgMgr()->hasParam(m_key);
}

const char* WKSetting::environmentValue() const {
    return m_source == Source::Environment ? getenv(m_key) : nullptr;
}

void WKSetting::set(const std::string& value) const {
    WKCfgMgr::getCfgMgr()->setParam(m_key, value);
}

std::string WKTextSetting::value() const {
    std::string text;
    return readText(text) ? text : std::string(m_default);
}

bool WKIntSetting::read(int& value) const {
    return WKCfgMgr::getCfgMgr()->getInt(key(), value);
}

// Reads into a local first, so a configured -5 returns false and leaves the caller's value
// untouched.
bool WKIntSetting::readNonNegative(int& value) const {
    int read = 0;
    if (!this->read(read) || read < 0) {
        return false;
    }
    value = read;
    return true;
}

int WKIntSetting::value() const {
    int read = 0;
    // A number out of range is replaced by the default, not clamped: with range 1 to 10 and
    // default 5, 50 gives 5.
    if (!this->read(read) || read < m_least || read > m_most) {
        return m_default;
    }
    return read;
}

std::string WKIntSetting::defaultText() const {
    return m_computed != nullptr ? m_computed : std::to_string(m_default);
}

std::string WKIntSetting::rangeText() const {
    if (m_least == INT_MIN && m_most == INT_MAX) {
        return "";
    }
    // INT_MAX stands for no upper limit: a least of 1 reads "1 or more".
    if (m_most == INT_MAX) {
        return std::to_string(m_least) + " or more";
    }
    return std::to_string(m_least) + " to " + std::to_string(m_most);
}

bool WKBoolSetting::read(bool& value) const {
    return WKCfgMgr::getCfgMgr()->getBool(key(), value);
}

bool WKBoolSetting::value() const {
    bool read = m_default;
    return this->read(read) ? read : m_default;
}
