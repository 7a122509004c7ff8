#pragma once

// What the tests of the dependency and exception definitions share: fixture
// paths, archive round trips and the storage code of a damaged record.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Ref.h"
#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKPersistent.h"
#include "flow/WKEventDef.h"
#include "support/TempDir.h"

namespace deftest {

inline std::string fixture(const std::string& name) {
    return std::string(WK_SOURCE_DIR) + "/tests/fixtures/events/" + name;
}

// The definition's own text.
inline std::string definitionText(const WKEventDef& def) {
    std::string text = "replaced";
    def.getDefinition(text);
    return text;
}

// One row of a match table: the definition an event carries, the definition
// of a subscription, and whether the event reaches it.
struct MatchCase {
    const char* label;
    Ref<WKEventDef> event;
    Ref<WKEventDef> subscription;
    bool matches;
};

// For the dependency definitions equals answers as matches where no proxy
// is involved, and notEquals the opposite.
inline void expectMatchTable(const std::vector<MatchCase>& cases) {
    for (const MatchCase& c : cases) {
        EXPECT_EQ(c.event->matches(c.subscription.get()), c.matches) << c.label;
        EXPECT_EQ(c.event->equals(c.subscription.get()), c.matches) << c.label;
        EXPECT_EQ(c.event->notEquals(c.subscription.get()), !c.matches) << c.label;
    }
}

// Writes the object as an object record and reads it back from the file.
template <class T>
Ref<T> roundTrip(const TempDir& dir, const Ref<T>& object, const std::string& name = "rt.dat") {
    std::string path = dir.file(name);
    {
        WKArchive ar(path, WKArchive::WRITE);
        ar << object;
        ar.close();
    }
    WKArchive in(path, WKArchive::READ);
    Ref<T> read;
    in >> read;
    return read;
}

// The class's own record alone (no object framing), as its writer puts it.
inline std::string recordOf(WKPersistent& object, const std::string& path) {
    WKArchive ar(path, WKArchive::WRITE);
    object.WriteObject(ar);
    ar.close();
    return readFile(path);
}

// Reads a record whose first occurrence of one text was replaced by another
// into a fresh object; the storage exception it throws, or none.
struct Failure {
    int code = 0;
    std::vector<std::string> parameters;
};

template <class T>
Failure readDamaged(const TempDir& dir, WKPersistent& written, const std::string& from,
                    const std::string& to) {
    std::string good = recordOf(written, dir.file("good.dat"));
    size_t at = good.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at == std::string::npos) {
        return Failure{};
    }
    std::string damaged = good;
    damaged.replace(at, from.size(), to);
    std::string path = dir.write("damaged.dat", damaged);
    T read;
    WKArchive ar(path, WKArchive::READ);
    try {
        read.ReadObject(ar);
    } catch (const WKStorageException& e) {
        return Failure{e.getCode(), e.getParameters()};
    }
    return Failure{};
}

}  // namespace deftest
