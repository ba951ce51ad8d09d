// The console (Memo1): the program's only log. Lines are UTF-8; it is never
// trimmed. Saving writes the platform's ANSI text (UTF-8 here) without a
// byte-order mark, every line followed by CR LF, atomically.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace form {

class Console {
public:
    void addLine(const std::string& line);
    void clear();
    const std::vector<std::string>& lines() const { return lines_; }
    // The whole text as saved: every line followed by CR LF.
    std::string text() const;
    // Throws platform::FileError.
    void saveToFile(const std::string& path) const;

    // Front ends show the console through these (window thread).
    std::function<void(const std::string& line)> onLineAdded;
    std::function<void()> onCleared;

private:
    std::vector<std::string> lines_;
};

}  // namespace form
