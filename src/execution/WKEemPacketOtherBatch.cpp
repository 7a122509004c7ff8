#include "execution/WKEemPacketOtherBatch.h"

WKEemPacketOtherBatch* WKEemPacketOtherBatch::getInstance() {
    // Made on first use; it holds only two numbers, so its end at exit is harmless.
    static WKEemPacketOtherBatch codec;
    return &codec;
}
