// Rows of the user reply.
#include <cstdlib>
#include <cstring>

#include "batchlib/xdr/userInfo.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrRows.h"

namespace wktest::xdr {

void buildUserReply(userInfoReply* reply, const std::vector<std::string>& names) {
    reply->replyInt = 17;
    reply->numUsers = static_cast<int>(names.size());
    reply->users = zeroed<batchUserInfoEnt>(reply->numUsers);
    for (int i = 0; i < reply->numUsers; ++i) {
        batchUserInfoEnt& user = reply->users[i];
        user.user = static_cast<char*>(calloc(USER_NAME_SLOT, 1));
        strncpy(user.user, names[static_cast<size_t>(i)].c_str(), USER_NAME_SLOT - 1);
        user.figure = 0.5F + static_cast<float>(i);
        user.integer1 = 100 + i;
        user.integer2 = 200 + i;
        for (int k = 0; k < 5; ++k) {
            user.integers3to7[k] = 300 + 10 * i + k;
        }
        user.integer8 = 800 + i;
        user.integer9 = 900 + i;
        user.maxPendSlots = 1000 + i;
        user.numPendJobs = 1100 + i;
        user.lastInteger = 1200 + i;
    }
}

void releaseBuiltUserReply(userInfoReply* reply) {
    for (int i = 0; reply->users != nullptr && i < reply->numUsers; ++i) {
        free(reply->users[i].user);
    }
    free(reply->users);
    reply->users = nullptr;
    reply->numUsers = 0;
}

namespace {

void buildReply(void* record, int variant) {
    auto* reply = static_cast<userInfoReply*>(record);
    if (variant == 0) {
        buildUserReply(reply, {letters(5), letters(60, 1), letters(3, 2)});
    } else {
        buildUserReply(reply, {letters(512)});
    }
}

}  // namespace

const Row& userInfoReplyRow() {
    static const Row row{"xdr_userInfoReply",
                         sizeof(userInfoReply),
                         coderOf<userInfoReply, xdr_userInfoReply>,
                         buildReply,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         releaseOf<userInfoReply, releaseBuiltUserReply>,
                         {1, 2, 4, 14, 22}};
    return row;
}

}  // namespace wktest::xdr
