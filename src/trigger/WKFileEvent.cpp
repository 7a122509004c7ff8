/*
 * Represents the arrival of one file, identified by the path in its "TriggerFile" property and by
 * a file time. It can be written to and read from an archive, turned into variable assignments,
 * compared with another event and checked again through its definition.
 */
#include "trigger/WKFileEvent.h"

#include <cstdio>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/logMessage.h"
#include "trigger/WKFileEventDef.h"

const WKRuntimeClass WKFileEvent::runtimeClass = {"WKFileEvent", &WKEvent::runtimeClass,
                                                  &WKCreatePersistent<WKFileEvent>};

namespace {
const WKRuntimeClassInit g_registration(&WKFileEvent::runtimeClass);
const char* const kSource = "WKFileEvent";

// Stops at the first tag that differs, before later fields are read from the wrong position. The
// error is logged here as well as thrown.
void verifyTag(WKArchive& ar, const char* tag) {
    std::string text;
    ar >> text;
    if (text != tag) {
        WKFileException error(14010, 3, __LINE__, kSource);
        error << ar.getFileName();
        error.log();
        throw error;
    }
}
}  // namespace

WKFileEvent::WKFileEvent(const Ref<WKEventDef>& eventDef) : WKEvent(eventDef) {
    // A definition of another type is only logged and construction goes on; a null one is accepted
    // silently.
    if (eventDef != nullptr && eventDef->getGeneratorType() != WKFileEventDef::kGeneratorType) {
        WKI18NMsg msg(26215, 4);
        msg << eventDef->getGeneratorType();
        logMessage(kSource, 4, "%s: %s", "WKFileEvent::WKFileEvent()", msg.getText().c_str());
    }
}

const WKRuntimeClass* WKFileEvent::getRuntimeClass() const {
    return &runtimeClass;
}

void WKFileEvent::WriteObject(WKArchive& ar) {
    ar << "<WKFileEvent>";
    WKEvent::WriteObject(ar);
    ar << m_fileTime;
    ar << "</WKFileEvent>";
}

void WKFileEvent::ReadObject(WKArchive& ar) {
    // The reads must keep the exact order of WriteObject, base part before file time.
    verifyTag(ar, "<WKFileEvent>");
    WKEvent::ReadObject(ar);
    ar >> m_fileTime;
    verifyTag(ar, "</WKFileEvent>");
}

std::string WKFileEvent::getEventVariables(int index) const {
    const std::string file = getProperty("TriggerFile");
    char name[64];
    snprintf(name, sizeof name, "QN_EVENT[%d]_FILENAME=", index);
    std::string text = name + file;
    // With index 2 and "/in/a.txt" the result is
    // "QN_EVENT[2]_FILENAME=/in/a.txt;QN_EVENT_2_FILENAME_BASE=a.txt". A path without a slash is
    // its own base, and one ending in a slash gets no second variable.
    size_t slash = file.rfind('/');
    std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    if (!base.empty()) {
        snprintf(name, sizeof name, "QN_EVENT_%d_FILENAME_BASE=", index);
        text += std::string(";") + name + base;
    }
    return text;
}

std::string WKFileEvent::getDescription() const {
    std::string text = WKEvent::getDescription();
    const std::string file = getProperty("TriggerFile");
    if (!file.empty()) {
        text += WKI18NMsg(26337, 0).getText() + " " + file + "\n";
    }
    return text;
}

bool WKFileEvent::isValid() const {
    if (isCompletedManually()) {
        return true;
    }
    // The condition is evaluated anew for this path, so the answer can change over time. A missing
    // definition or one of another type gives false.
    auto* definition = dynamic_cast<WKFileEventDef*>(getEventDef().get());
    return definition != nullptr && definition->evaluate(getProperty("TriggerFile"));
}

bool WKFileEvent::equals(const WKEvent* other) const {
    if (other == nullptr || getEventDef() == nullptr || other->getEventDef() == nullptr ||
        getEventDef()->notEquals(other->getEventDef().get())) {
        return false;
    }
    if (isCompletedManually()) {
        return sameSecond(other);
    }
    // Both time and path must match, so the same path with a new file time is a different event.
    const auto* file = dynamic_cast<const WKFileEvent*>(other);
    return file != nullptr && file->m_fileTime.getTime() == m_fileTime.getTime() &&
           file->getProperty("TriggerFile") == getProperty("TriggerFile");
}
