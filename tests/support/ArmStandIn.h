#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "batchlib/calls/armClient.h"
#include "support/TempDir.h"

// The stand-in ARM 4.0 library of sim/arm4 for one test: loaded from its build
// folder, writing one line per call into a file of the test's own.
class ArmStandIn {
  public:
    static std::string dir() { return std::string(WK_SIM_BIN_DIR) + "/arm4"; }
    static std::string dirWithoutStopApplication() {
        return std::string(WK_SIM_BIN_DIR) + "/arm4-nostop";
    }

    // False when the built library would be refused (not root's, or writable
    // by others): the tests that load it are skipped then.
    static bool loadable() {
        struct stat st {};
        return stat((dir() + "/libarm4.so").c_str(), &st) == 0 && st.st_uid == 0 &&
               (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    }

    // Records into this object's file, fails nothing, loads from the build folder.
    void use() const {
        setenv("WK_ARM4_RECORD", m_record.file("calls").c_str(), 1);
        unsetenv("WK_ARM4_FAIL");
        armReset_();
        armSetLibDir_(dir().c_str());
    }

    std::vector<std::string> calls() const { return readLines(m_record.file("calls")); }

    // The registration the daemon makes: its application and the flow transaction.
    static std::vector<std::string> registration() {
        return {
            "arm_register_application Taskweave",
            "arm_start_application group=(null) instance=(null)",
            "arm_register_transaction Tovo Taskweave buffer=104 properties=0 "
            "contexts=User ID|Flow name uri=(null)",
        };
    }

  private:
    TempDir m_record;
};
