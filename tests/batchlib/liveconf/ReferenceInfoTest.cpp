#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelFixture.h"
#include "batchlib/liveconf/referenceInfo.h"

namespace {

class ReferenceInfo : public ModelFixture {
  protected:
    // "type name KEY member | value" per reference, sorted.
    static std::vector<std::string> refs(const char* name) {
        vyList* list = LiC_getReferenceInfo(name);
        std::vector<std::string> out;
        if (list == nullptr) {
            out.push_back("<null>");
            return out;
        }
        for (auto* r = reinterpret_cast<LiC_refInfoEntry*>(list->forw);
             r != reinterpret_cast<LiC_refInfoEntry*>(list); r = r->forw) {
            out.push_back(std::to_string(r->objectType) + " " + r->objectName + " " + r->key + " " +
                          r->memberText + " | " + (r->value != nullptr ? r->value : "<none>"));
        }
        listDestroy(list, LiC_freeRefInfoEntry);
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(ReferenceInfo, EverySpellingOfTheGroupIsFoundAsWritten) {
    load(USERS,
         "Begin UserGroup\nGROUP_NAME GROUP_MEMBER\ng1 (u1)\ng10 (u2)\ng2 (all ~g1)\n"
         "End UserGroup\n");
    load(QUEUES,
         "Begin Queue\nQUEUE_NAME = q\nUSERS = g1 g10 g1\nHOSTS = g1+2 h1\n"
         "FAIRSHARE = USER_SHARES[[g1, 5] [u1, 1]]\nEnd Queue\n");
    const std::vector<std::string> expected = {
        "1 g2 GROUP_MEMBER ~g1 | all ~g1",
        "5 q FAIRSHARE [g1, 5] | USER_SHARES[[g1, 5] [u1, 1]]",
        "5 q HOSTS g1+2 | g1+2 h1",
        "5 q USERS g1 | g1 g10 g1",
    };
    EXPECT_EQ(refs("g1"), expected);
    EXPECT_EQ(refs(" ~g1@ "), expected);
    EXPECT_EQ(refs("g3"), std::vector<std::string>{});
    EXPECT_EQ(refs(""), std::vector<std::string>{});
    EXPECT_EQ(LiC_getReferenceInfo(nullptr), nullptr);
}

}  // namespace
