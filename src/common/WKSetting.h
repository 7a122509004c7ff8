#pragma once

#include <climits>
#include <string>

// One setting of the daemon: its key, where it is read from, and one line
// saying what it does. Every key the daemon reads is declared once, in
// common/WKSettings.def, and read through its declaration; the typed kinds
// below add the type, the default and the accepted range.
class WKSetting {
  public:
    // Where the value comes from: qn.conf (with the command line and the
    // batch system's keys merged in by WKCfgMgr), or the process environment.
    enum class Source { Config, Environment };

    constexpr WKSetting(const char* key, Source source, const char* type, const char* doc)
        : m_key(key), m_source(source), m_type(type), m_doc(doc) {}

    const char* key() const { return m_key; }
    Source source() const { return m_source; }
    const char* type() const { return m_type; }
    const char* doc() const { return m_doc; }
    // The default and the accepted range as the README shows them.
    virtual std::string defaultText() const = 0;
    virtual std::string rangeText() const { return ""; }

    // The text as configured; false (the value untouched) when the key is
    // not set.
    bool readText(std::string& value) const;
    bool isSet() const;
    // An environment setting's text as the environment holds it, null when
    // unset: for a caller that must not copy it.
    const char* environmentValue() const;
    // Configuration settings only: start-up and tests put values in place.
    void set(const std::string& value) const;

  protected:
    ~WKSetting() = default;

  private:
    const char* m_key;
    Source m_source;
    const char* m_type;
    const char* m_doc;
};

class WKTextSetting final : public WKSetting {
  public:
    constexpr WKTextSetting(const char* key, Source source, const char* defaultValue,
                            const char* doc)
        : WKSetting(key, source, "text", doc), m_default(defaultValue) {}

    bool read(std::string& value) const { return readText(value); }
    // The configured text, or the default when the key is not set.
    std::string value() const;
    std::string defaultText() const override { return m_default; }

  private:
    const char* m_default;
};

class WKIntSetting final : public WKSetting {
  public:
    // A default the daemon computes where the key is not set: the number for
    // a reader that needs one (value()), and the text the README shows.
    struct Computed {
        int fallback;
        const char* text;
    };

    constexpr WKIntSetting(const char* key, int defaultValue, int least, int most, const char* doc)
        : WKSetting(key, Source::Config, "integer", doc),
          m_default(defaultValue),
          m_least(least),
          m_most(most) {}
    constexpr WKIntSetting(const char* key, Computed defaultValue, int least, int most,
                           const char* doc)
        : WKSetting(key, Source::Config, "integer", doc),
          m_default(defaultValue.fallback),
          m_least(least),
          m_most(most),
          m_computed(defaultValue.text) {}

    // The number as configured, read the way the daemon always has (leading
    // digits, 0 for a text that is no number); false when the key is not set.
    bool read(int& value) const;
    // As read, but false for a negative number as well.
    bool readNonNegative(int& value) const;
    // The configured number when it lies in the accepted range, else the
    // default.
    int value() const;
    int defaultValue() const { return m_default; }
    std::string defaultText() const override;
    std::string rangeText() const override;

  private:
    int m_default;
    int m_least;
    int m_most;
    const char* m_computed = nullptr;
};

class WKBoolSetting final : public WKSetting {
  public:
    constexpr WKBoolSetting(const char* key, bool defaultValue, const char* doc)
        : WKSetting(key, Source::Config, "boolean", doc), m_default(defaultValue) {}

    // true/yes/y/1 or false/no/n/0 in any case; false (the value untouched)
    // for a missing key or any other text, which start-up refuses.
    bool read(bool& value) const;
    // The configured answer, or the default.
    bool value() const;
    std::string defaultText() const override { return m_default ? "true" : "false"; }
    std::string rangeText() const override { return "true/yes/y/1, false/no/n/0"; }

  private:
    bool m_default;
};
