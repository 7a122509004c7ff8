// The text kept from a large answer reaches the next answer empty, with its
// room; small and oversized texts are not kept.
#include <gtest/gtest.h>

#include <string>

#include "daemon/WKAnswerText.h"

TEST(AnswerText, TheNextAnswerGetsTheKeptRoomEmpty) {
    const size_t large = 4 * WKAnswerText::kMinKeptBytes;
    {
        WKAnswerText first;
        first.text().assign(large, 'x');
    }
    {
        WKAnswerText second;
        EXPECT_TRUE(second.text().empty());
        EXPECT_GE(second.text().capacity(), large);
        // Taken while the first is in use: the next one starts without it.
        WKAnswerText meanwhile;
        EXPECT_LT(meanwhile.text().capacity(), WKAnswerText::kMinKeptBytes);
        second.text() = "<answer/>";
    }
    WKAnswerText third;
    EXPECT_TRUE(third.text().empty());
    EXPECT_GE(third.text().capacity(), large);
}
