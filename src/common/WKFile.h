#pragma once

#include <cstdio>
#include <list>
#include <string>

// The one buffered text file of the daemon: whole-line reads that keep the
// newline, raw reads and writes, and the static rename with a dated backup.
class WKFile {
  public:
    enum Mode { READ = 0, WRITE = 1, APPEND = 2 };

    WKFile() = default;
    ~WKFile();
    WKFile(const WKFile&) = delete;
    WKFile& operator=(const WKFile&) = delete;

    [[nodiscard]] bool open(const std::string& path, int mode);
    bool close();
    bool isClosed() const { return m_stream == nullptr; }
    // The descriptor under the stream, -1 when closed.
    int getDescriptor() const { return m_stream == nullptr ? -1 : fileno(m_stream); }
    bool eof();
    int peek();
    bool flush();
    long tell();
    bool seek(long offset, int whence);
    // One whole line with its newline; false when nothing was left to read.
    bool readLine(std::string& line);
    int read(void* buffer, int length);
    int write(const void* bytes, int length);
    bool writeString(const char* text);

    const std::string& getPath() const { return m_path; }

    // 0 on success, -1 with errno when the final rename fails.
    static int renameFile(const std::string& source, const std::string& target, bool backup);
    static long fileSize(const std::string& path);
    // The size of a file about to be appended to, so that a failed append
    // can be cut back to its whole records: 0 for a file that does not exist
    // yet, which is no fault and is not logged; -1, logged, when it cannot
    // be read.
    static long appendStart(const std::string& path);
    // Cuts the file back to the size appendStart gave; a file the failed
    // append never made needs no cut. False, with errno, when the cut fails.
    [[nodiscard]] static bool cutBack(const std::string& path, long size);
    static bool isRegularFile(const std::string& path);
    static bool findfiles(const std::string& pattern, std::list<std::string>& found);

  private:
    FILE* m_stream = nullptr;
    int m_mode = 0;
    std::string m_path;
};
