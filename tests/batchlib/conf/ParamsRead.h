#pragma once

// Reading a parameters file written by a test, and looking at the record it
// gave: the helpers of every parameters reader test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/conf/paramsFile.h"
#include "batchlib/support/LibLog.h"
#include "support/TempDir.h"

inline std::string dumpOf(const parameterInfo* param) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    dumpParameterRecord(param, out);
    fclose(out);
    std::string dump(text, size);
    free(text);
    return dump;
}

// The dump's value of one field ("" when the field is not in the dump).
inline std::string fieldOf(const parameterInfo* param, const std::string& name) {
    std::string dump = "\n" + dumpOf(param);
    size_t at = dump.find("\n" + name + " = ");
    if (at == std::string::npos) {
        return "";
    }
    at += name.size() + 4;
    return dump.substr(at, dump.find('\n', at) - at);
}

// One read of a parameters file written with the text; the log of the read
// alone, and vyqerrno as the read left it.
struct Read {
    explicit Read(const std::string& text) { read(dir.write("vyq.params", text)); }
    // The file of the path as it stands.
    Read(const char*, const std::string& path) { read(path); }
    void read(const std::string& path) {
        log.take();
        size_t before = log.text().size();
        handle = vy_getconf(path.c_str());
        EXPECT_NE(handle, nullptr);
        result = vyq_readparam(handle);
        err = vyqerrno;
        logText = log.text().substr(before);
    }
    ~Read() { freeConfHandle_(handle); }
    std::string field(const std::string& name) const {
        return result != nullptr ? fieldOf(result->param, name) : "";
    }
    bool logged(const std::string& words) const { return logText.find(words) != std::string::npos; }
    // One log for every test file of the program, taken back at each read:
    // another test's log takes the library's log away.
    static inline LibLog log;
    TempDir dir;
    confHandle* handle = nullptr;
    paramReadResult* result = nullptr;
    int err = -1;
    std::string logText;
};

inline std::string section(const std::string& lines) {
    return "Begin Parameters\n" + lines + "End Parameters\n";
}

inline std::string goldenPath(const std::string& name) {
    return std::string(WK_SOURCE_DIR) + "/tests/fixtures/batchlib/conf/params/" + name;
}

// The dump against its golden file; WK_UPDATE_GOLDEN=1 writes the file anew.
inline void expectGolden(const parameterInfo* param, const std::string& name) {
    std::string dump = dumpOf(param);
    if (getenv("WK_UPDATE_GOLDEN") != nullptr) {
        writeFile(goldenPath(name), dump);
    }
    EXPECT_EQ(dump, readFile(goldenPath(name))) << name;
}
