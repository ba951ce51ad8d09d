// The demo release: a folder the updater can bring the default virtual board
// up to. Written by the generator at build time (no binaries in the
// repository) and usable by tests that want a release of their own.
//
//   qv7_flash_config.ini         the configuration (CR LF lines)
//   qv7_controller_4.2.hex/.eep  controller firmware "QV7FW:4.2:QV7 Standard" and
//                                its EEPROM (release defaults, empty user name)
//   qv7fpga_2026-11-30.bin       FPGA image of 300 KiB dated 2026-11-30
//   qv7_scancore2_v23.bin        scan core 2, scan version 23   (slot 2)
//   qv7_dsp_rev7.bin             DSP image                      (slot 10)
//   qv7_taper1.bin, qv7_taper2.bin  tapers                      (slots 11, 12)
//   qv7_fir_coeff.bin            FIR coefficients               (slot 15)
//
// Without the controller firmware (the Windows build's demo, where no
// avrdude comes with the program and the virtual board has no serial port
// for one): "avr_filename=" is empty and the HEX/EEP files are left out, so
// an update brings the FPGA image, the slots, the parameters and the
// factory defaults.
#pragma once

#include "Images.h"

#include <string>
#include <utility>
#include <vector>

namespace sim {

struct DemoRelease {
    enum class Controller { Included, LeftOut };

    static constexpr const char* firmwareVersion = "4.2";
    static constexpr const char* firmwareName = "QV7 Standard";
    static constexpr const char* fpgaDate = "2026-11-30";
    static constexpr const char* scanVersion = "23";
    static constexpr const char* hexFile = "qv7_controller_4.2.hex";
    static constexpr const char* eepFile = "qv7_controller_4.2.eep";
    static constexpr const char* fpgaFile = "qv7fpga_2026-11-30.bin";

    // File name -> contents, every file of the release.
    static std::vector<std::pair<std::string, Bytes>> files(Controller controller = Controller::Included);
    // The firmware's flash image and EEPROM image (what the HEX/EEP hold).
    static Bytes firmwareFlash();
    static Bytes eepromImage();
    // Image of slot `slot` as the release has it (empty when none).
    static Bytes slotImage(int slot);
    static Bytes fpgaImage();

    // Writes every file into `folder` (created if missing). Throws
    // platform::FileError.
    static void write(const std::string& folder, Controller controller = Controller::Included);
};

}  // namespace sim
