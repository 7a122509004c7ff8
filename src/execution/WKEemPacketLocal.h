#pragma once

#include "execution/WKEemPacketBase.h"

// The codec of the local jobs' monitor program "eem.local": protocol 0,
// version 1.
class WKEemPacketLocal final : public WKEemPacketBase {
  public:
    // The one codec of the process, made on first use.
    static WKEemPacketLocal* getInstance();

  private:
    WKEemPacketLocal() : WKEemPacketBase(0, 1) {}
};
