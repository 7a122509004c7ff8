#pragma once

#include <string>

#include "common/WKDateTime.h"
#include "flow/WKEvent.h"

// The event a file event definition makes for one file whose condition held
// at a poll. The file is the property "TriggerFile"; the file time is the
// poll time for exist, not-exist and arrival conditions, the file's status
// change time for size and its modification time for age. A flow triggered by
// it gets the file name and its base name as variables.
class WKFileEvent final : public WKEvent {
  public:
    static const WKRuntimeClass runtimeClass;

    // No definition until the archive reader fills it.
    WKFileEvent() = default;
    // A definition of another generator gives a warning (26215) only.
    explicit WKFileEvent(const Ref<WKEventDef>& eventDef);
    WKFileEvent(const WKFileEvent& other) = default;
    ~WKFileEvent() override = default;

    const WKRuntimeClass* getRuntimeClass() const override;
    void WriteObject(WKArchive& ar) override;
    void ReadObject(WKArchive& ar) override;
    // QN_EVENT[n]_FILENAME=<file>, and ;QN_EVENT_n_FILENAME_BASE=<base name>
    // when the base name is not empty.
    std::string getEventVariables(int index) const override;
    std::string getDescription() const override;
    // Whether the condition still holds for the file (a hand-completed event
    // always is).
    bool isValid() const override;
    bool equals(const WKEvent* other) const override;
    bool notEquals(const WKEvent* other) const override { return !equals(other); }

    const WKDateTime& getFileTime() const { return m_fileTime; }
    void setFileTime(const WKDateTime& time) { m_fileTime = time; }

  private:
    WKDateTime m_fileTime;
};
