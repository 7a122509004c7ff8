#include "flow/WKEventGeneratorBase.h"

#include <unistd.h>

#include <ctime>
#include <vector>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKFile.h"
#include "common/logMessage.h"
#include "flow/WKEvent.h"
#include "flow/WKEventDef.h"
#include "flow/WKEventFilter.h"

namespace {

const char* const kLastEventFile = "lastevent.dat";

using GeneratorRef = Ref<WKEventGeneratorBase>;

// The generators by type name, and every distinct generator by identity, each
// entry a reference of its own.
struct Registry {
    std::map<std::string, GeneratorRef> names;
    std::map<const WKEventGeneratorBase*, GeneratorRef> generators;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

// A copy of the distinct generators, so that a recover or startup that
// registers or drops a generator does not disturb the walk.
std::vector<GeneratorRef> distinctGenerators() {
    std::vector<GeneratorRef> all;
    for (const auto& entry : registry().generators) {
        all.push_back(entry.second);
    }
    return all;
}

bool heldByAName(const WKEventGeneratorBase* generator) {
    for (const auto& entry : registry().names) {
        if (entry.second.get() == generator) {
            return true;
        }
    }
    return false;
}

std::string lastEventPath(const std::string& directory) {
    return directory + "/" + kLastEventFile;
}

void reportLastEventFailure(const char* function, int level, const std::string& path) {
    WKI18NMsg msg(26127, level);
    msg << path;
    logMessage(__FILE__, level, "%s: %s", function, msg.getText().c_str());
}

// The whole book goes to a temporary file that replaces the old one only once
// it is complete, so a failed write leaves the previous book as it was.
void writeLastEvents(const std::string& directory, const WKEventGeneratorBase::LastEventMap& book,
                     const char* function) {
    std::string path = lastEventPath(directory);
    std::string temporary = path + ".update";
    try {
        WKArchive ar(temporary, WKArchive::WRITE);
        ar << book;
        ar.close();
    } catch (const WKStorageException&) {
        (void)unlink(temporary.c_str());
        reportLastEventFailure(function, 4, path);
        return;
    }
    if (WKFile::renameFile(temporary, path, false) != 0) {
        logMessage(__FILE__, 4, "%s: rename %s to %s failed: %m", function, temporary.c_str(),
                   path.c_str());
        (void)unlink(temporary.c_str());
        reportLastEventFailure(function, 4, path);
    }
}

}  // namespace

void WKEventGeneratorBase::addEventFilter(WKEventFilter* filter) {
    m_filters.push_back(filter);
}

bool WKEventGeneratorBase::passedFilters(const Ref<WKEvent>& event) {
    for (WKEventFilter* filter : m_filters) {
        if (filter != nullptr && !filter->passedFilter(event)) {
            return false;
        }
    }
    return true;
}

void WKEventGeneratorBase::registerEvent(const Ref<WKEventDef>& eventDef, bool, long) {
    registerEvent(eventDef);
}

void WKEventGeneratorBase::registerEventGenerator(const std::string& typeName,
                                                  const Ref<WKEventGeneratorBase>& generator) {
    Registry& r = registry();
    r.names[typeName] = generator;
    if (generator != nullptr) {
        r.generators.emplace(generator.get(), generator);
    }
}

Ref<WKEventGeneratorBase> WKEventGeneratorBase::getEventGenerator(const std::string& typeName) {
    const Registry& r = registry();
    auto found = r.names.find(typeName);
    // A name whose generator has been let go of is as good as none.
    if (found == r.names.end() || found->second == nullptr) {
        WKI18NMsg msg(26130, 3);
        msg << typeName;
        logMessage(__FILE__, 3, "%s: Line %d %s", "WKEventGeneratorBase::getEventGenerator",
                   __LINE__, msg.getText().c_str());
        throw WKCommonException(2, 3);
    }
    return found->second;
}

bool WKEventGeneratorBase::hasEventGenerator(const std::string& typeName) {
    const Registry& r = registry();
    auto found = r.names.find(typeName);
    return found != r.names.end() && found->second != nullptr;
}

void WKEventGeneratorBase::recoverAll() {
    for (const GeneratorRef& generator : distinctGenerators()) {
        generator->recover();
        logMessage(__FILE__, 6,
                   "WKEventGeneratorBase::recoverAll(): Recovered event generator <%s>.",
                   generator->getClassName().c_str());
    }
}

void WKEventGeneratorBase::startupAll() {
    for (const GeneratorRef& generator : distinctGenerators()) {
        generator->startup();
    }
}

void WKEventGeneratorBase::cleanupAll() {
    Registry& r = registry();
    // In name order: a generator goes with the last name that held it.
    for (auto& entry : r.names) {
        WKEventGeneratorBase* generator = entry.second.get();
        entry.second = nullptr;
        auto held = r.generators.find(generator);
        if (held == r.generators.end() || heldByAName(generator)) {
            continue;
        }
        // Out of the registry before it may be deleted, so that its destructor
        // finds the registry consistent.
        GeneratorRef last = held->second;
        r.generators.erase(held);
    }
    // Those that no name held any more.
    auto rest = std::move(r.generators);
    r.generators.clear();
}

void WKEventGeneratorBase::loadLastEvent(const std::string& directory, LastEventMap& book) {
    std::string path = lastEventPath(directory);
    try {
        WKArchive ar(path, WKArchive::READ);
        ar >> book;
    } catch (const WKStorageException&) {
        reportLastEventFailure("WKEventGeneratorBase::loadLastEvent()", 7, path);
    }
}

void WKEventGeneratorBase::addLastEvent(const std::string& directory, const std::string& key,
                                        LastEventMap& book) {
    if (!book.emplace(key, std::string()).second) {
        return;
    }
    writeLastEvents(directory, book, "WKEventGeneratorBase::addLastEvent()");
}

void WKEventGeneratorBase::updateLastEvent(const std::string& directory, const std::string& key,
                                           std::string& timeText, LastEventMap& book) {
    timeText = std::to_string(static_cast<long>(time(nullptr)));
    auto found = book.find(key);
    if (found == book.end()) {
        return;
    }
    found->second = timeText;
    writeLastEvents(directory, book, "WKEventGeneratorBase::updateLastEvent()");
}

std::string WKEventGeneratorBase::getLastEvent(const std::string& key, const LastEventMap& book) {
    auto found = book.find(key);
    return found == book.end() ? std::string() : found->second;
}

void WKEventGeneratorBase::setEventSource(const Ref<WKEvent>& event, const std::string& source) {
    event->setProperty("Source", source);
    if (event->getEventDef() != nullptr) {
        event->getEventDef()->setAttribute("Source", source);
    }
}
