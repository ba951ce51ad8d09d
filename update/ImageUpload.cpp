// Flash images: the FPGA configuration and the numbered image slots, sent
// to the board in 128-byte blocks wrapped in its erase/receive commands.
#include "update/Qv7Updater.h"

#include "form/BoardWriting.h"
#include "update/SettingsQuery.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "release/ConfigText.h"

#include <algorithm>
#include <optional>
#include <filesystem>
#include <system_error>

namespace update {

namespace {

constexpr int kFpgaSlot = -1;
constexpr int kAttempts = 6;  // the first and five retries

// Progress bar back to 0 however the scope is left.
class ProgressReset {
public:
    explicit ProgressReset(Qv7Updater& u) : u_(u) {}
    ~ProgressReset() { u_.setProgress(0); }
    ProgressReset(const ProgressReset&) = delete;
    ProgressReset& operator=(const ProgressReset&) = delete;

private:
    Qv7Updater& u_;
};

// One round of window messages, then the same abort check delayMs makes.
void processMessages(board::qv7_com& com)
{
    com.window().processPendingMessages();
    if (com.afterWindowMessages) com.afterWindowMessages();
}

}  // namespace

std::size_t Qv7Updater::loadFile(const std::string& path)
{
    auto& buffer = env_.com.FileBuffer;
    // An image longer than the buffer would reach the board cut short and
    // leave it with a broken image: refuse it before anything is read or sent.
    std::error_code ec;
    const auto onDisk = std::filesystem::file_size(platform::pathFromUtf8(path), ec);
    if (!ec && onDisk > buffer.size()) {
        addLine("##### Error: File " + path + " too large (" + std::to_string(onDisk) + " bytes, at most " +
                std::to_string(buffer.size()) + ")");
        throw platform::FileError("File \"" + path + "\" is larger than the transfer buffer (" +
                                  std::to_string(buffer.size()) + " bytes); nothing was sent");
    }
    // readFileBytes checks the limit again while reading (the file may grow).
    const std::vector<std::uint8_t> bytes = platform::readFileBytes(path, buffer.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        buffer[i] = bytes[i];
        if (i % board::kBlockSize == 0) markBusy();
    }
    return bytes.size();
}

std::string Qv7Updater::fpgaDateOf(const std::string& fpgaPath)
{
    // The date is in the file's own name, not in the folders above it.
    const auto separator = fpgaPath.find_last_of("/\\");
    const std::string fpgaFileName = separator == std::string::npos ? fpgaPath : fpgaPath.substr(separator + 1);
    const auto underscore = fpgaFileName.find('_');
    const std::size_t start = underscore == std::string::npos ? 0 : underscore + 1;
    const auto dot = fpgaFileName.find('.');
    if (dot == std::string::npos || dot < start) return {};
    return fpgaFileName.substr(start, dot - start);
}

void Qv7Updater::transferImage(int slot, std::size_t size)
{
    auto& com = env_.com;
    if (size > com.FileBuffer.size())
        throw platform::FileError("Image of " + std::to_string(size) + " bytes does not fit the transfer buffer");

    // Blocks 0..last; at least block 0 goes out, also for an empty file.
    const int last = size == 0 ? 0 : static_cast<int>((size - 1) / board::kBlockSize);
    bool ok = false;
    int attempt = 0;
    std::optional<form::BoardWriting> writing(env_.form);
    do {
        ++attempt;
        com.sendCommand("DFS=0!", 500);
        com.delayMs(100);
        markBusy();
        if (slot == kFpgaSlot) {
            com.sendCommand("DFE 2=0!", 8000);
            pingBoard(10);
            com.sendCommand("DFX 0=0!", 500);
        } else {
            const std::string s = std::to_string(slot);
            com.sendCommand("DFE 1=" + s + "!", 2000);
            pingBoard(10);
            com.sendCommand("DFX 1=" + s + "!", 500);
        }

        setProgressMax(last);
        ok = true;
        std::string status;
        int acknowledged = 0;
        for (int k = 0; k <= last; ++k) {
            status = com.sendBlock(static_cast<std::uint16_t>(k));
            env_.form.txPacket.set(status);
            setProgress(k);
            try {
                markBusy();
            } catch (const ActionAborted&) {
                // Asked to end: the board's receiver is closed cleanly, not
                // left waiting for the next block.
                com.sendEndOfTransfer();
                throw;
            }
            if (status.empty() || status[0] != 'P') {
                addLine("##### Error: Xmodem " + status + " - will retry #" + std::to_string(attempt));
                com.sendEndOfTransfer();
                ok = false;
                com.sendEndOfTransfer();
                com.delayMs(1000);
                com.sendEndOfTransfer();
                com.delayMs(500);
                pingBoard(10);
                break;
            }
            ++acknowledged;
        }

        com.sendEndOfTransfer();
        env_.form.txPacket.set(status);
        setProgress(acknowledged);
        markBusy();
        com.delayMs(100);
        addLine("Packets sent: " + std::to_string(last + 1));
        com.readLine(2000);  // the board may say something after the transfer; not used
        com.delayMs(250);
    } while (!ok && attempt < kAttempts);
    writing.reset();

    if (!ok) {
        env_.prompts.messageBox(form::BoxKind::Plain, form::BoxButtons::Ok,
                                "Retry count 5 exceeded. Please check connection\r"
                                "or run QV7 repair utility if FUBAR.");
        setProceed(false);
        env_.tally.add(board::ErrorKind::TxErr);
    }
}

void Qv7Updater::uploadFile(const std::string& name, int slot)
{
    ProgressReset reset(*this);
    if (!proceed() || !checkFile(name)) return;
    pingBoard(20);
    processMessages(env_.com);
    addLine("Updating file " + name);
    const std::size_t size = loadFile(releaseFilePath(name));
    overall_.imageStarted(size);
    transferImage(slot, size);
    if (proceed()) ImagesWritten.push_back(name);
}

void Qv7Updater::uploadSlotFiles()
{
    env_.com.delayMs(250);
    for (int s = 0; s < 8; ++s) uploadFile(settings.scancore_filename[static_cast<std::size_t>(s)], s);
    uploadFile(settings.dsp_rev_filename, 10);
    for (int t = 0; t < 4; ++t) uploadFile(settings.taper_filename[static_cast<std::size_t>(t)], 11 + t);
    uploadFile(settings.fir_coeff_filename, 15);
}

bool Qv7Updater::fpgaCorrupted()
{
    // Asked as a setting is (a reply must name 9910 and carry a number); a
    // board that gives no usable answer counts as corrupted.
    const SettingRead status = readSetting(env_.com, 9910);
    return status.status != SettingRead::Status::Value || status.value < 0;
}

void Qv7Updater::updateFpgaAndFiles()
{
    auto& com = env_.com;
    if (!proceed()) return;

    const std::string& fpga = settings.fpga_filename;
    if (release::isConfigured(fpga)) {
        const std::string date = fpgaDateOf(fpga);
        addLine("FPGA configuration date: " + date);
        // A damaged image is written again even when its date is the release's.
        const bool sameDate = date == env_.form.fpgaVersion.get();
        const bool damaged = sameDate && fpgaCorrupted();
        if (damaged) addLine("##### FPGA image on QV7 not intact, writing it again");
        if (!sameDate || damaged) {
            overall_.enter(UpdateStage::FpgaImage);
            addLine("Reading FPGA configuration...");
            processMessages(com);
            pingBoard(3);
            uploadFile(fpga, kFpgaSlot);
            com.delayMs(250);
            pingBoard(10);
        } else {
            addLine("FPGA update skipped, was up to date.");
        }
    }
    if (!proceed()) return;

    com.delayMs(250);
    pingBoard(10);
    if (fpgaCorrupted()) {
        addLine("##### Error: FPGA corrupted. Try again");
        addLine("##### immediately without switching off!");
        env_.tally.add(board::ErrorKind::FlashErr);
    } else {
        overall_.enter(UpdateStage::SlotImages);
        uploadSlotFiles();
    }

    // Runs whatever the uploads did, also after a failed slot transfer.
    pingBoard(3);
    com.sendCommand("DFS=1!", 500);
    markBusy();
    readBoardInfo();
}

}  // namespace update
