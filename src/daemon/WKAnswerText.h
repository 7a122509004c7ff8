#pragma once

#include <string>

// The text an answer is written into. Writing out an instance of many
// thousand jobs costs less than the fresh memory its megabytes of text take
// (every page of it a fault, and a thread's heap may give it back to the
// system as soon as the answer is sent): the largest text is kept once
// sent and handed, emptied, to the next answer, which keeps the room.
// Only one is kept, and none beyond kMaxKeptBytes.
class WKAnswerText final {
  public:
    WKAnswerText();
    ~WKAnswerText();
    WKAnswerText(const WKAnswerText&) = delete;
    WKAnswerText& operator=(const WKAnswerText&) = delete;

    std::string& text() { return m_text; }

    // Room below this is not worth keeping: a heap reuses it anyway.
    static constexpr size_t kMinKeptBytes = size_t{1} << 20;
    static constexpr size_t kMaxKeptBytes = size_t{64} << 20;

  private:
    std::string m_text;
};
