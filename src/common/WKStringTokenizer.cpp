/*
 * Walks a private copy of the text with one position that moves only forward, so tokens, skipped
 * runs and the rest come out in the order of the calls. Each call may bring its own delimiters;
 * the static split keeps no position and works apart from this state.
 */
#include "common/WKStringTokenizer.h"

WKStringTokenizer::WKStringTokenizer(const std::string& text, const std::string& delimiters)
    : m_text(text), m_delimiters(delimiters) {}

WKStringTokenizer::WKStringTokenizer(const std::string& text)
    : m_text(text), m_delimiters(" \t\n") {}

std::string WKStringTokenizer::skip(const std::string& delimiters) {
    // A run that ends the text is left where it is, for rest() to return.
    if (m_text.find_first_not_of(delimiters, m_position) == std::string::npos) {
        return std::string();
    }
    return skipRun(delimiters);
}

std::string WKStringTokenizer::skipDelimiters() {
    return skip(m_delimiters);
}

std::string WKStringTokenizer::skipRun(const std::string& characters) {
    // The search fails both at the end of the text and when the run reaches it; either way the
    // position stops at the size, which substr still accepts.
    size_t next = m_text.find_first_not_of(characters, m_position);
    if (next == std::string::npos) {
        next = m_text.size();
    }
    std::string skipped = m_text.substr(m_position, next - m_position);
    m_position = next;
    return skipped;
}

std::string WKStringTokenizer::nextToken() {
    return nextToken(m_delimiters);
}

std::string WKStringTokenizer::nextToken(const std::string& delimiters) {
    skip(delimiters);
    // Still true after skip when only delimiters remain, since skip leaves those unread.
    if (m_position >= m_text.size() ||
        m_text.find_first_not_of(delimiters, m_position) == std::string::npos) {
        return std::string();
    }
    // Only a quote at the token's start counts: with a space as delimiter, a "b c" gives a, then b
    // c without its quotes.
    if (m_text[m_position] == '"') {
        size_t close = m_text.find('"', m_position + 1);
        if (close == std::string::npos) {
            // An unclosed quote uses up the text, so rest() then returns nothing.
            m_position = m_text.size();
            return std::string();
        }
        std::string token = m_text.substr(m_position + 1, close - m_position - 1);
        m_position = close + 1;
        return token;
    }
    size_t end = m_text.find_first_of(delimiters, m_position);
    if (end == std::string::npos) {
        end = m_text.size();
    }
    std::string token = m_text.substr(m_position, end - m_position);
    m_position = end;
    return token;
}

std::string WKStringTokenizer::rest() {
    skip(m_delimiters);
    return m_text.substr(m_position);
}

void WKStringTokenizer::split(const std::string& text, std::list<std::string>& out,
                              const std::string& delimiters) {
    size_t pos = 0;
    for (;;) {
        size_t start = text.find_first_not_of(delimiters, pos);
        if (start == std::string::npos) {
            return;
        }
        size_t end = text.find_first_of(delimiters, start);
        if (end == std::string::npos) {
            out.push_back(text.substr(start));
            return;
        }
        out.push_back(text.substr(start, end - start));
        // The next search starts on the delimiter and passes its whole run, so "a,,b" gives a and
        // b, with no empty token between.
        pos = end;
    }
}
