// The ARM client against the stand-in measurement library of sim/arm4, which
// records each call it receives.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/vyErrno.h"
#include "batchlib/calls/armClient.h"
#include "batchlib/support/LibLog.h"
#include "support/ArmStandIn.h"
#include "support/TempDir.h"

namespace {

// The entry point names only.
std::vector<std::string> entries(const ArmStandIn& dir) {
    std::vector<std::string> out;
    for (const std::string& line : dir.calls()) {
        out.push_back(line.substr(0, line.find(' ')));
    }
    return out;
}

class ArmClient : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!ArmStandIn::loadable()) {
            GTEST_SKIP() << "the stand-in library must be owned by root and not group-writable";
        }
        record.use();
        memset(&app, 0, sizeof app);
        app.enabled = 1;
    }
    void TearDown() override {
        armReset_();
        armSetLibDir_(nullptr);
    }

    ArmStandIn record;
    armAppInfo app;
};

}  // namespace

TEST_F(ArmClient, SwitchedOffNothingIsLoadedOrCalled) {
    app.enabled = 0;
    EXPECT_EQ(armInitialize(&app, "app", "tran"), 1);
    armTranInfo tran{};
    EXPECT_EQ(armStart(&app, &tran), 1);
    EXPECT_EQ(armStop(&tran, 0), 1);
    EXPECT_EQ(armDestroy(&app), 1);
    arm_correlator_length_t length = 0;
    EXPECT_EQ(armGetCorrelatorLength(&tran.currentCorrelator, &length), 1);
    EXPECT_TRUE(record.calls().empty());
}

TEST_F(ArmClient, CallsReachTheLibraryInOrderWithTheirRecords) {
    const char* names[2] = {"User ID", "Flow name"};
    arm_subbuffer_tran_identity_t identity{};
    identity.header.format = ARM_SUBBUFFER_TRAN_IDENTITY;
    identity.context_name_count = 2;
    identity.context_name_array = names;
    arm_subbuffer_t* list[1] = {&identity.header};
    app.buffer.count = 1;
    app.buffer.subbuffer_array = list;
    ASSERT_EQ(armInitialize(&app, "Taskweave", "Tovo Taskweave"), 0);
    EXPECT_EQ(app.registered, 1);

    const char* values[2] = {"ann", "ann:daily"};
    arm_subbuffer_tran_context_t context{};
    context.header.format = ARM_SUBBUFFER_TRAN_CONTEXT;
    context.context_value_count = 2;
    context.context_value_array = values;
    arm_subbuffer_t* tranList[1] = {&context.header};
    armTranInfo tran{};
    tran.buffer.count = 1;
    tran.buffer.subbuffer_array = tranList;
    EXPECT_EQ(armStart(&app, &tran), 0);
    EXPECT_EQ(tran.started, 1);
    EXPECT_EQ(armStart(&app, &tran), 2);
    EXPECT_EQ(tran.started, 1);
    arm_correlator_length_t length = 0;
    EXPECT_EQ(armGetCorrelatorLength(&tran.currentCorrelator, &length), 0);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(armStop(&tran, ARM_STATUS_FAILED), 0);
    EXPECT_EQ(tran.started, 0);
    EXPECT_EQ(armStop(&tran, ARM_STATUS_GOOD), 2);
    EXPECT_EQ(armDestroy(&app), 0);
    EXPECT_EQ(app.registered, 0);
    EXPECT_EQ(armStart(&app, &tran), 2);

    std::string handle = std::to_string(tran.tranHandle);
    std::vector<std::string> expected = ArmStandIn::registration();
    expected.insert(expected.end(),
                    {
                        "arm_start_transaction app=7 buffer=105 values=ann|ann:daily uri=(null)",
                        "arm_get_correlator_length",
                        "arm_stop_transaction handle=" + handle + " status=2",
                        "arm_destroy_application",
                    });
    EXPECT_EQ(record.calls(), expected);
}

TEST_F(ArmClient, WithoutTransactionNameTheTransactionIdStaysUntouched) {
    app.tranId.bytes[0] = 0xAB;
    EXPECT_EQ(armInitialize(&app, "Taskweave", nullptr), 0);
    EXPECT_EQ(app.tranId.bytes[0], 0xAB);
    EXPECT_EQ(entries(record),
              (std::vector<std::string>{"arm_register_application", "arm_start_application"}));
}

TEST_F(ArmClient, EachFailingEntryPointHasItsCode) {
    struct Case {
        const char* failing;
        int initialize;  // the result of armInitialize
        int registered;  // the flag afterwards
        int call;        // the result of the call that fails afterwards, or -1
    };
    const Case cases[] = {
        {"arm_register_application", 3, 0, -1}, {"arm_start_application", 4, 1, -1},
        {"arm_register_transaction", 5, 1, -1}, {"arm_start_transaction", 0, 1, 6},
        {"arm_stop_transaction", 0, 1, 7},      {"arm_destroy_application", 0, 1, 8},
        {"arm_get_correlator_length", 0, 1, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        armReset_();
        memset(&app, 0, sizeof app);
        app.enabled = 1;
        setenv("WK_ARM4_FAIL", c.failing, 1);
        EXPECT_EQ(armInitialize(&app, "Taskweave", "Tovo Taskweave"), c.initialize);
        EXPECT_EQ(app.registered, c.registered);
        armTranInfo tran{};
        std::string failing = c.failing;
        if (failing == "arm_start_application") {
            // The application stays registered: a transaction still reaches the library.
            EXPECT_EQ(armStart(&app, &tran), 0);
        } else if (failing == "arm_start_transaction") {
            EXPECT_EQ(armStart(&app, &tran), c.call);
            EXPECT_EQ(tran.started, 0);
        } else if (failing == "arm_stop_transaction") {
            ASSERT_EQ(armStart(&app, &tran), 0);
            EXPECT_EQ(armStop(&tran, 0), c.call);
            EXPECT_EQ(tran.started, 1);
        } else if (failing == "arm_destroy_application") {
            EXPECT_EQ(armDestroy(&app), c.call);
            EXPECT_EQ(app.registered, 1);
        } else if (failing == "arm_get_correlator_length") {
            arm_correlator_length_t length = 0;
            EXPECT_EQ(armGetCorrelatorLength(&tran.currentCorrelator, &length), c.call);
        }
    }
}

TEST_F(ArmClient, MissingLibraryIsNotLoadedAndNotTriedAgain) {
    LibLog log;
    TempDir empty;
    armSetLibDir_(empty.path().c_str());
    vyerrno = 0;
    EXPECT_EQ(armInitialize(&app, "Taskweave", "Tovo Taskweave"), 1);
    EXPECT_EQ(vyerrno, 83);
    EXPECT_TRUE(log.has("initARM4Lib: ARM4: Failed to load ARM4 library " + empty.path() +
                        "/libarm4.so"));
    // A library that appears later is not loaded: the first attempt counts.
    armSetLibDir_(ArmStandIn::dir().c_str());
    vyerrno = 0;
    armTranInfo tran{};
    EXPECT_EQ(armStart(&app, &tran), 1);
    EXPECT_EQ(vyerrno, 83);
    EXPECT_TRUE(record.calls().empty());
}

TEST_F(ArmClient, ALibraryLackingOneEntryPointIsRefusedAsAWhole) {
    armSetLibDir_(ArmStandIn::dirWithoutStopApplication().c_str());
    EXPECT_EQ(armInitialize(&app, "Taskweave", "Tovo Taskweave"), 1);
    EXPECT_EQ(vyerrno, 83);
    EXPECT_TRUE(record.calls().empty());
}

TEST_F(ArmClient, OnlyALibraryOfRootOrBinThatNobodyElseMayWriteIsLoaded) {
    if (getuid() != 0) {
        GTEST_SKIP() << "needs root to give the library other owners";
    }
    // getpwnam answers in one static record: keep each id before the next look-up.
    struct passwd* entry = getpwnam("nobody");
    ASSERT_NE(entry, nullptr);
    uid_t nobody = entry->pw_uid;
    entry = getpwnam("bin");
    bool haveBin = entry != nullptr;
    uid_t bin = haveBin ? entry->pw_uid : 0;
    struct Case {
        const char* what;
        uid_t owner;
        mode_t mode;
        int result;
    };
    std::vector<Case> cases = {
        {"root", 0, 0755, 0},
        {"nobody", nobody, 0755, 1},
        {"group-writable", 0, 0775, 1},
        {"other-writable", 0, 0757, 1},
    };
    if (haveBin) {
        cases.push_back({"bin", bin, 0755, 0});
    }
    std::string library = readFile(ArmStandIn::dir() + "/libarm4.so");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string path = dir.file("libarm4.so");
        writeFile(path, library);
        ASSERT_EQ(chown(path.c_str(), c.owner, 0), 0);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        armReset_();
        armSetLibDir_(dir.path().c_str());
        memset(&app, 0, sizeof app);
        app.enabled = 1;
        EXPECT_EQ(armInitialize(&app, "Taskweave", nullptr), c.result);
    }
}

TEST(ArmCorrelator, Base64KeepsAll512BytesAndRefusesTooLongTexts) {
    arm_correlator_t correlator{};
    for (int i = 0; i < ARM_CORR_MAX_LENGTH; ++i) {
        correlator.opaque[i] = static_cast<unsigned char>(i * 7);
    }
    char* text = nullptr;
    ASSERT_EQ(armBase64EncodeCorrelator(&correlator, &text), 685);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(strlen(text), 684u);
    arm_correlator_t decoded{};
    EXPECT_EQ(armBase64DecodeCorrelator(text, &decoded), 512);
    EXPECT_EQ(memcmp(decoded.opaque, correlator.opaque, ARM_CORR_MAX_LENGTH), 0);
    free(text);

    // "AAEC" is three bytes; the rest of the correlator is zeroed.
    memset(decoded.opaque, 0xFF, sizeof decoded.opaque);
    EXPECT_EQ(armBase64DecodeCorrelator("AAEC", &decoded), 3);
    EXPECT_EQ(decoded.opaque[2], 2);
    EXPECT_EQ(decoded.opaque[3], 0);

    std::string tooLong(700, 'A');
    memset(decoded.opaque, 0x5A, sizeof decoded.opaque);
    EXPECT_EQ(armBase64DecodeCorrelator(tooLong.c_str(), &decoded), -1);
    EXPECT_EQ(armBase64DecodeCorrelator("A*==", &decoded), -1);
    EXPECT_EQ(armBase64DecodeCorrelator(nullptr, &decoded), -1);
    EXPECT_EQ(decoded.opaque[0], 0x5A);
}
