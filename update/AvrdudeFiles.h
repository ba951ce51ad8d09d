// The controller's HEX and EEP files as avrdude gets them. Each is read
// once and judged again as the release check judges it (the release may
// have changed since); a file that starts with a UTF-8 byte-order mark,
// which avrdude would take for text before the first record and so skip
// that record, is copied without the mark into a folder of this object's
// own in the system's temporary folder, and avrdude gets the copy. The
// folder is removed when the object goes.
//
// Errors: none thrown; problem() says why avrdude must not have the files.
// Thread: the owner's.
#pragma once

#include <string>
#include <vector>

namespace update {

class AvrdudeFiles {
public:
    AvrdudeFiles(const std::string& hexPath, const std::string& eepPath);
    ~AvrdudeFiles();
    AvrdudeFiles(const AvrdudeFiles&) = delete;
    AvrdudeFiles& operator=(const AvrdudeFiles&) = delete;

    // The files to name on avrdude's command line (the release's own, or
    // the copies).
    const std::string& flash() const { return flash_; }
    const std::string& eeprom() const { return eeprom_; }
    // Empty when both may go to avrdude; else the console's error text,
    // naming the file and line.
    const std::string& problem() const { return problem_; }
    // One line per copy made ("... goes to AVRdude without its byte-order
    // mark").
    const std::vector<std::string>& notes() const { return notes_; }
    // The copies' folder; empty when no copy was needed.
    const std::string& copyFolder() const { return folder_; }

private:
    std::string prepare(const std::string& path, bool flash);

    std::string flash_, eeprom_, problem_, folder_;
    std::vector<std::string> notes_;
};

}  // namespace update
