#pragma once

#include <atomic>
#include <list>
#include <string>

// The process-wide logger. Its level mask is the highest level written; a
// run-time source filter (category groups or source names) can narrow it.
class WKLogger {
  public:
    enum FilterMode { FILTER_CATEGORIES = 0, FILTER_CLASSES = 1, FILTER_NONE = 2 };

    explicit WKLogger(int mask) : m_mask(mask) {}
    virtual ~WKLogger() = default;
    virtual void write(int level, const std::string& text) = 0;
    // Writes out the lines a logger may hold back.
    virtual void flush() {}
    // Called when another logger replaces this one: it holds nothing back
    // from now on (threads that fetched it earlier may still write to it).
    virtual void retire() {}

    int getLevel() const { return m_mask.load(std::memory_order_relaxed); }
    void setMask(int mask) { m_mask.store(mask, std::memory_order_relaxed); }

    static WKLogger* getLogger();
    static WKLogger* getLogger(const std::string& programName);
    static void init();
    static void init(const std::string& programName);
    // Destroys the loggers, writing out what they hold; a logger made after
    // it writes every line at once, as the process is ending.
    static void cleanup();
    // Writes out what the current logger holds.
    static void flushAll();

    static void setLogLevel(int level);
    static void setFilterMode(int mode);
    static int getFilterMode();
    static bool setClassList(const char* text);
    // Lists the categories the text names (separated by blanks and commas):
    // false, each logged, when a word names none; the valid ones are listed
    // all the same. The words that name none go to unknown, when given.
    static bool setClassCategory(const char* text, std::list<std::string>* unknown = nullptr);
    static const std::list<std::string>* getCategoryClasses(const std::string& name);
    static bool isClassSet(const std::string& name);
    static bool isCategorySet(const std::string& name);

    // The level number of a QN_LOG_MASK name ("LOG_WARNING" gives 4), or -1.
    static int levelOfName(const std::string& name);
    // Whether a message from this source passes the filter (level aside).
    static bool passesFilter(const char* sourceFile);

  protected:
    // Changed at run time by the debug-control request while other threads log.
    std::atomic<int> m_mask;
};
