// The update configuration: the lines of qv7_flash_config.ini (ConfigLines)
// and the settings extracted from them.
#pragma once

#include "platform/TextCodec.h"

#include <array>
#include <string>
#include <vector>

namespace release {

// A list of lines with "=" as name/value separator. The name of a line is
// its text before the first "=", its value the text after it.
class ConfigLines {
public:
    void assign(std::vector<std::string> lines) { lines_ = std::move(lines); }
    void clear() { lines_.clear(); }
    const std::vector<std::string>& lines() const { return lines_; }
    // Value of the first line whose name equals `name`, letter case ignored
    // (ASCII); empty when there is none. Taken exactly as written.
    std::string value(const std::string& name) const;

private:
    std::vector<std::string> lines_;
};

struct UpdateSettings {
    std::string firmware_name;
    std::string firmware_version;
    double ConfigFirmwareVersion = 0;
    std::string avr_filename;
    std::string fpga_filename;
    std::array<std::string, 8> scancore_filename;  // slots 0..7
    std::string dsp_rev_filename;                  // slot 10
    std::array<std::string, 4> taper_filename;     // taper1..4 -> slots 11..14
    std::string fir_coeff_filename;                // slot 15
    std::string new_user_name;
};

// How the configuration file was stored, so Save writes it back the same way.
struct ConfigFileFormat {
    platform::TextEncoding encoding = platform::TextEncoding::Ansi;
    bool finalLineBreak = true;
};

}  // namespace release
