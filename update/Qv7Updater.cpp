// The updater's frame: construction, the action boundary, the busy light,
// the liveness test every longer operation runs first, where the console's
// files go (the release folder, or the user's state folder when the release
// folder cannot be written), and the window's close.
#include "update/Qv7Updater.h"

#include "platform/Errors.h"
#include "platform/Files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <exception>

namespace update {

namespace {

UpdaterEnvironment withPrompts(UpdaterEnvironment env, form::Prompts& prompts)
{
    return UpdaterEnvironment{env.form,
                              prompts,
                              env.com,
                              env.tally,
                              env.processes,
                              std::move(env.appDir),
                              std::move(env.systemAvrdude),
                              std::move(env.systemAvrdudeConf),
                              std::move(env.stateDir),
                              std::move(env.backupDir),
                              std::move(env.programDir)};
}

}  // namespace

Qv7Updater::Qv7Updater(UpdaterEnvironment env)
    : waiting_(env.prompts, [this](bool waiting) { overall_.waitingForUser(waiting); }),
      env_(withPrompts(std::move(env), waiting_)), overall_(env_.form, env_.com.clock())
{
    OrganParams.fill(kNoValue);
    AppDir = env_.appDir;
    BackupDir = env_.backupDir.empty() ? release::defaultBackupDir() : env_.backupDir;
    // delayMs processes window messages; a close request must be able to end
    // the action there, as it can in markBusy.
    env_.com.afterWindowMessages = [this] { checkAbort(); };
    // EditUserName's OnChange: every change of the text, typed or set by a
    // readout. (The form must not be changed after the updater is gone.)
    env_.form.editUserName.onChange([this](const std::string&) { EditUserNameChange(); });
}

Qv7Updater::~Qv7Updater()
{
    // qv7_com may outlive us (the session owns both); leave no dangling hook.
    env_.com.afterWindowMessages = nullptr;
}

bool Qv7Updater::runAction(const std::function<void()>& action)
{
    // The window keeps processing messages while an action waits, so a click
    // can arrive inside a running action. It is ignored, not queued: the
    // proceed flag keeps meaning "Update may run".
    if (actionDepth_ > 0) return false;
    ++actionDepth_;
    abortRequested_ = false;
    try {
        action();
    } catch (const ActionAborted&) {
        // The user closed the window during the action: end quietly.
    } catch (const board::DeviceGone& e) {
        addLine("##### Error: " + std::string(e.what()));
        addLine("##### " + std::string(kReconnectAdvice));
        --actionDepth_;
        abortRequested_ = false;
        env_.prompts.errorBox(std::string(e.what()) + "\r" + kReconnectAdvice);
        return true;
    } catch (const std::exception& e) {
        --actionDepth_;
        abortRequested_ = false;
        env_.prompts.errorBox(e.what());
        return true;
    }
    --actionDepth_;
    abortRequested_ = false;
    return true;
}

void Qv7Updater::checkAbort()
{
    if (actionDepth_ == 0 || abortDeferred_) return;
    if (!abortRequested_ && abortPoll && abortPoll()) abortRequested_ = true;
    if (abortRequested_) throw ActionAborted();
}

void Qv7Updater::markBusy()
{
    env_.form.busyCountdown = 10;
    env_.form.ledColor.set(form::kLedBusy);
    overall_.refresh();
    heartbeat();
    env_.com.window().processPendingMessages();
    checkAbort();
}

void Qv7Updater::heartbeat()
{
    const auto& form = env_.form;
    const platform::Millis now = env_.com.clock().now();
    // Something the user can see moved: a console line, a block, avrdude's bar.
    const Activity seen{form.console.lines().size(), form.txPacket.get(), form.programOutput.get()};
    if (actionDepth_ == 0 || !quietSince_ || seen != lastActivity_) {
        lastActivity_ = seen;
        quietSince_ = now;
        return;
    }
    if (now - *quietSince_ < kHeartbeat) return;
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(now - waitBegan_.value_or(*quietSince_)).count();
    std::string what = waitingFor_;
    if (what.empty()) {
        const std::string stage = form.stageName.get();
        what = stage.empty() ? "QV7's replies" : "QV7's replies (" + stage + ")";
    }
    addLine("Still waiting for " + what + ", " + std::to_string(seconds) + " s so far...");
    lastActivity_ = {form.console.lines().size(), form.txPacket.get(), form.programOutput.get()};
    quietSince_ = now;
}

Qv7Updater::WaitingFor::WaitingFor(Qv7Updater& u, std::string what) : u_(u), before_(std::move(u.waitingFor_)), beganBefore_(u.waitBegan_)
{
    u_.waitingFor_ = std::move(what);
    u_.waitBegan_ = u_.env_.com.clock().now();
}

Qv7Updater::WaitingFor::~WaitingFor()
{
    u_.waitingFor_ = std::move(before_);
    u_.waitBegan_ = beganBefore_;
}

bool Qv7Updater::pingBoard(int count, CableWatch watch)
{
    const int tries = std::max(count, 1);
    for (int i = 0; i < tries; ++i) {
        if (watch == CableWatch::Every5th && i % 5 == 0 && !env_.com.isStillAttached(DeviceIndex)) {
            addLine("##### Error: The USB device of QV7 went away while waiting for its firmware to start");
            throw board::DeviceGone();
        }
        markBusy();
        if (env_.com.queryParam(253, 100).find("253") != std::string::npos) return true;
    }
    setProgress(0);
    addLine("##### Error: No response or process timed out");
    env_.tally.add(board::ErrorKind::ComErr);
    return false;
}

std::string Qv7Updater::saveConsoleAs(const std::string& fileName, const std::vector<std::string>& tail)
{
    // The file gets the console and the tail; the console stays as it is.
    const auto save = [&](const std::string& path) {
        if (tail.empty()) return env_.form.console.saveToFile(path);
        form::Console withTail;
        for (const auto& line : env_.form.console.lines()) withTail.addLine(line);
        for (const auto& line : tail) withTail.addLine(line);
        withTail.saveToFile(path);
    };
    if (logDir_.empty()) {
        try {
            save(AppDir + fileName);
            return AppDir + fileName;
        } catch (const platform::FileError&) {
            if (env_.stateDir.empty()) throw;
        }
        std::error_code ec;
        std::filesystem::create_directories(platform::pathFromUtf8(env_.stateDir), ec);
        logDir_ = env_.stateDir;
        addLine("##### Warning: Folder " + AppDir + " is not writable, logs are saved in " + logDir_);
    }
    save(logDir_ + fileName);
    return logDir_ + fileName;
}

void Qv7Updater::FormDestroy()
{
    setProceed(false);
    setProgress(0);
    closeLink();
    env_.com.releaseWrapper();
}

}  // namespace update
