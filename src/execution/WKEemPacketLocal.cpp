#include "execution/WKEemPacketLocal.h"

WKEemPacketLocal* WKEemPacketLocal::getInstance() {
    // Made on first use; it holds only two numbers, so its end at exit is harmless.
    static WKEemPacketLocal codec;
    return &codec;
}
