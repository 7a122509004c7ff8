#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

// Every failure inside the daemon travels as one of these: a catalogue message
// number, the log level it is logged at, the texts for the numbered places of
// the catalogue text, and rarely the exceptions that caused it. The text itself
// is produced from the catalogue only when it is needed.
class WKException {
  public:
    WKException(int code, int severity) : m_code(code), m_severity(severity) {}
    WKException(const WKException& other);
    WKException& operator=(const WKException& other);
    virtual ~WKException() = default;

    int getCode() const { return m_code; }
    int getSeverity() const { return m_severity; }

    WKException& operator<<(const std::string& value);
    WKException& operator<<(const char* value);
    WKException& operator<<(char value);
    WKException& operator<<(double value);
    WKException& operator<<(long value);
    WKException& operator<<(int value);
    WKException& operator<<(unsigned long value);
    WKException& operator<<(unsigned int value);

    void addNested(const WKException& nested);
    std::list<WKException> getNested() const;
    const std::vector<std::string>& getParameters() const;

    std::string getText() const;
    void log() const;

  private:
    struct Record {
        std::vector<std::string> parameters;
        std::list<WKException> nested;
    };
    Record& record();

    int m_code;
    int m_severity;
    std::unique_ptr<Record> m_record;
};

// Chaining keeps the subclass type, so `throw WKCommonException(3, 3) << x;`
// still throws a WKCommonException.
#define WK_EXCEPTION_CLASS(Name)                                      \
    class Name : public WKException {                                 \
      public:                                                         \
        Name(int code, int severity) : WKException(code, severity) {} \
        ~Name() override = default;                                   \
        template <class V>                                            \
        Name& operator<<(const V& value) {                            \
            WKException::operator<<(value);                           \
            return *this;                                             \
        }                                                             \
    }

WK_EXCEPTION_CLASS(WKCommonException);
WK_EXCEPTION_CLASS(WKI18NMsg);
WK_EXCEPTION_CLASS(WKEngineException);
WK_EXCEPTION_CLASS(WKStorageException);
WK_EXCEPTION_CLASS(WKSchedulerException);
WK_EXCEPTION_CLASS(WKServiceDispatcherException);
WK_EXCEPTION_CLASS(WKParamException);
WK_EXCEPTION_CLASS(WKParserException);
WK_EXCEPTION_CLASS(WKAlarmException);
WK_EXCEPTION_CLASS(WKHistoryException);
WK_EXCEPTION_CLASS(WKVariableMgrException);

#undef WK_EXCEPTION_CLASS

// The two subclasses that remember where they were raised.
#define WK_LOCATED_EXCEPTION_CLASS(Name)                                 \
    class Name : public WKException {                                    \
      public:                                                            \
        Name(int code, int severity, int line, const std::string& file)  \
            : WKException(code, severity), m_line(line), m_file(file) {} \
        ~Name() override = default;                                      \
        int getLine() const { return m_line; }                           \
        const std::string& getFile() const { return m_file; }            \
        template <class V>                                               \
        Name& operator<<(const V& value) {                               \
            WKException::operator<<(value);                              \
            return *this;                                                \
        }                                                                \
                                                                         \
      private:                                                           \
        int m_line;                                                      \
        std::string m_file;                                              \
    }

WK_LOCATED_EXCEPTION_CLASS(WKFileException);
WK_LOCATED_EXCEPTION_CLASS(WKInstanceManagerException);

#undef WK_LOCATED_EXCEPTION_CLASS

// A process-wide manager asked for before it was created: logs catalogue message
// 26001 with the source line under the source name and the accessor's name, and
// throws WKCommonException code 2.
[[noreturn]] void throwSingletonMissing(const char* source, const char* accessor, int line);
