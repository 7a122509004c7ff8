#pragma once

#include <string>
#include <vector>

// A fresh temporary directory for one test, removed with its contents at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    // Writes a file below the directory (creating parent folders) and returns its path.
    std::string write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;

  private:
    std::string m_path;
};

// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
// The lines of a file without their line ends; empty when it cannot be read.
std::vector<std::string> readLines(const std::string& path);
// The names in a directory, sorted; empty when it cannot be read.
std::vector<std::string> entryNames(const std::string& directory);
