#pragma once

#include "execution/WKEemPacketBase.h"

// The codec of the other batch systems' monitor program "eem.otherbatch":
// protocol 2, version 1.
class WKEemPacketOtherBatch final : public WKEemPacketBase {
  public:
    // The one codec of the process, made on first use.
    static WKEemPacketOtherBatch* getInstance();

  private:
    WKEemPacketOtherBatch() : WKEemPacketBase(2, 1) {}
};
