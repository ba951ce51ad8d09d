/*
 * Builds the release in memory and writes it to a folder. files() gathers the configuration text,
 * the controller images converted to Intel HEX, the FPGA image and the slot images, and write()
 * saves that list. The configuration spells out file names that files() uses again, so a renamed
 * file must change in both.
 */
#include "DemoRelease.h"

#include "Eeprom.h"
#include "IntelHex.h"

#include "platform/Errors.h"
#include "platform/Files.h"

#include <filesystem>

namespace sim {
namespace {

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The configuration, its avr_filename line left to the caller.
std::string config(const std::string& avrFilename)
{
    // The name and version repeat firmwareName and firmwareVersion, from which firmwareFlash()
    // builds the image; change them together.
    return "firmware_name=QV7 Standard\r\n"
           "firmware_version=4.2\r\n"
           "avr_filename=" + avrFilename + "\r\n"
           "fpga_filename=qv7fpga_2026-11-30.bin\r\n"
           "scancore2_filename=qv7_scancore2_v23.bin\r\n"
           "dsp_rev_filename=qv7_dsp_rev7.bin\r\n"
           "taper1_filename=qv7_taper1.bin\r\n"
           "taper2_filename=qv7_taper2.bin\r\n"
           "fir_coeff_filename=qv7_fir_coeff.bin\r\n"
           "new_user_name=\r\n"
           "restore_organ=TRUE\r\n"
           "restore_presets=TRUE\r\n"
           "restore_midi=TRUE\r\n"
           "\r\n"
           "[Parameters]=\r\n"
           "# set after the images: swell pedal curve, and the reverb level the organ had\r\n"
           "410=64\r\n"
           "430=?\r\n"
           "[End]\r\n";
}

}  // namespace

Bytes DemoRelease::firmwareFlash() { return makeFirmwareImage(firmwareVersion, firmwareName, 20 * 1024, 0x4202); }

Bytes DemoRelease::eepromImage()
{
    const Eeprom e = Eeprom::initialisedWith("", releaseDefaultParam);
    // Stops after 0x640 = 1600 bytes, so the unused 0xFF tail of the 2048 stays out of the EEP
    // file.
    return Bytes(e.bytes().begin(), e.bytes().begin() + kEepromUsed);
}

Bytes DemoRelease::fpgaImage() { return makeFpgaImage(fpgaDate, 300 * 1024, 0x2611); }

// The sizes asked for slots 12 and 15, 2125 and 4101 bytes, are no multiples of the 128-byte
// transfer block: 2125 = 16 x 128 + 77.
Bytes DemoRelease::slotImage(int slot)
{
    switch (slot) {
    case 2: return makeScanCoreImage(scanVersion, 12 * 1024, 0x5C23);
    case 10: return makeSlotImage("dsp", "r7", 8 * 1024, 0xD57);
    case 11: return makeSlotImage("taper1", "2", 2 * 1024, 0x712);
    case 12: return makeSlotImage("taper2", "2", 2 * 1024 + 77, 0x722);
    case 15: return makeSlotImage("fir", "4", 4 * 1024 + 5, 0xF74);
    default: return {};
    }
}

std::vector<std::pair<std::string, Bytes>> DemoRelease::files(Controller controller)
{
    const bool withController = controller == Controller::Included;
    // The same flag blanks the name here and leaves out the HEX and EEP files below, so the two
    // agree.
    std::vector<std::pair<std::string, Bytes>> all{{"qv7_flash_config.ini", text(config(withController ? hexFile : ""))}};
    if (withController) {
        all.emplace_back(hexFile, text(toIntelHex(firmwareFlash())));
        all.emplace_back(eepFile, text(toIntelHex(eepromImage())));
    }
    all.emplace_back(fpgaFile, fpgaImage());
    for (const auto& [name, slot] : {std::pair{"qv7_scancore2_v23.bin", 2}, std::pair{"qv7_dsp_rev7.bin", 10},
                                     std::pair{"qv7_taper1.bin", 11}, std::pair{"qv7_taper2.bin", 12},
                                     std::pair{"qv7_fir_coeff.bin", 15}})
        all.emplace_back(name, slotImage(slot));
    return all;
}

void DemoRelease::write(const std::string& folder, Controller controller)
{
    std::error_code ec;
    std::filesystem::create_directories(platform::pathFromUtf8(folder), ec);
    // Tests ec and not the return value, which is also false when the folder already exists.
    if (ec) throw platform::FileError("Cannot create folder " + folder + ": " + ec.message());
    for (const auto& [name, bytes] : files(controller))
        platform::writeFileAtomically(platform::pathToUtf8(platform::pathFromUtf8(folder) / name), bytes);
}

}  // namespace sim
