#pragma once

class WKFlowArrayInstance;

// What a flow array tells those that follow it: it started, it could not set
// up its elements, its state changed. The array calls its listeners in the
// order they were added, under its listener lock and, where the caller holds
// it, its array lock: a listener takes only locks that come after those.
class WKFlowArrayListener {
  public:
    WKFlowArrayListener() = default;
    virtual ~WKFlowArrayListener() = default;
    WKFlowArrayListener(const WKFlowArrayListener&) = delete;
    WKFlowArrayListener& operator=(const WKFlowArrayListener&) = delete;

    virtual void arrayStarted(WKFlowArrayInstance* array) = 0;
    virtual void arraySetupFailed(WKFlowArrayInstance* array) = 0;
    virtual void arrayStateChanged(WKFlowArrayInstance* array) = 0;
};
