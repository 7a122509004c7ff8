#pragma once

#include <list>
#include <string>

// Cuts a text into tokens at runs of delimiter characters; a token that begins
// with a double quote runs to the next double quote and may hold delimiters.
class WKStringTokenizer {
  public:
    WKStringTokenizer(const std::string& text, const std::string& delimiters);
    explicit WKStringTokenizer(const std::string& text);
    ~WKStringTokenizer() = default;

    // An empty token means the text is used up.
    std::string nextToken();
    std::string nextToken(const std::string& delimiters);
    std::string skipDelimiters();
    // Advances over the run of those characters at the current position, to
    // the end of the text when nothing else follows, and returns the run.
    std::string skipRun(const std::string& characters);
    std::string rest();

    // Appends every token to the list (no quote rule; the list is not emptied).
    static void split(const std::string& text, std::list<std::string>& out,
                      const std::string& delimiters);

  private:
    std::string skip(const std::string& delimiters);

    std::string m_text;
    std::string m_delimiters;
    size_t m_position = 0;
};
