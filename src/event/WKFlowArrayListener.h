#pragma once

#include <string>

// What those that follow a flow array read of it. The instances sit above the
// events: their side answers for the array.
class WKFlowArraySubject {
  public:
    WKFlowArraySubject() = default;
    WKFlowArraySubject(const WKFlowArraySubject&) = delete;
    WKFlowArraySubject& operator=(const WKFlowArraySubject&) = delete;

    virtual std::string arrayName() const = 0;
    // The name of the flow the array's elements run; empty without one.
    virtual std::string elementFlowName() const = 0;
    virtual int arrayState() const = 0;
    virtual int arrayExitCode() const = 0;
    // The range of the element indexes, and the state of the element of an
    // index (Waiting while it has none).
    virtual int firstIndex() const = 0;
    virtual int lastIndex() const = 0;
    virtual int elementState(int index) const = 0;

  protected:
    ~WKFlowArraySubject() = default;
};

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

    virtual void arrayStarted(const WKFlowArraySubject& array) = 0;
    virtual void arraySetupFailed(const WKFlowArraySubject& array) = 0;
    virtual void arrayStateChanged(const WKFlowArraySubject& array) = 0;
};
