#pragma once

#include <list>
#include <string>

class WKFlowVersion;

// The version history of every flow name as the definition cache reaches it.
// The storage subsystem's version storage is its one implementation and makes
// itself current when it is created, so the definitions' folder needs nothing
// of the storage's.
class WKFlowVersionHistory {
  public:
    WKFlowVersionHistory() = default;
    virtual ~WKFlowVersionHistory() = default;
    WKFlowVersionHistory(const WKFlowVersionHistory&) = delete;
    WKFlowVersionHistory& operator=(const WKFlowVersionHistory&) = delete;

    // Appends one record; false when the history cannot be written.
    [[nodiscard]] virtual bool addVersion(const std::string& name,
                                          const WKFlowVersion& version) = 0;
    // Appends the records to the list, oldest first.
    virtual void getVersionHistory(const std::string& name, std::list<WKFlowVersion>& versions) = 0;
    // A missing history is no error.
    virtual void deleteVersionHistory(const std::string& name) = 0;
    // Takes back the record the last addVersion of the name appended, when
    // it is still the history's last: the definition it stood for was not
    // stored after all. Anything else leaves the history as it is.
    virtual void withdrawVersion(const std::string& name, const WKFlowVersion& version) = 0;

    // Throws WKCommonException 2 after message 26001 when none is current.
    static WKFlowVersionHistory* getHistory();

  protected:
    // The implementation names itself on creation and clears itself (null)
    // before it goes.
    static void setCurrent(WKFlowVersionHistory* history);
};
