// The window thread for the Qt window: postMessage (any thread) queues an
// event to a receiver object living on the window thread, which hands the
// message to the procedure; processPendingMessages runs
// QCoreApplication::processEvents(), so repaints, timer ticks, clicks and
// posted messages are all handled. Create on the window thread, after the
// QApplication.
#pragma once

#include "platform/WindowThread.h"

#include <QObject>

#include <memory>

class QtWindowThread final : public platform::WindowThread {
public:
    QtWindowThread();
    ~QtWindowThread() override;

    // Any thread. Messages still queued when this object is destroyed are dropped.
    void postMessage(const platform::WindowMessage& message) override;
    // Window thread only.
    void processPendingMessages() override;

private:
    class Receiver;
    std::unique_ptr<Receiver> receiver_;
};
