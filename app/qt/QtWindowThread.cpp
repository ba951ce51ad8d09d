#include "app/qt/QtWindowThread.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

// One Qt event type for all posted window messages; the message number
// travels inside the event.
QEvent::Type messageEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class MessageEvent final : public QEvent {
public:
    explicit MessageEvent(const platform::WindowMessage& m) : QEvent(messageEventType()), message(m) {}
    platform::WindowMessage message;
};

}  // namespace

class QtWindowThread::Receiver final : public QObject {
public:
    explicit Receiver(QtWindowThread& owner) : owner_(owner) {}

    bool event(QEvent* e) override
    {
        if (e->type() == messageEventType()) {
            owner_.dispatch(static_cast<MessageEvent*>(e)->message);
            return true;
        }
        return QObject::event(e);
    }

private:
    QtWindowThread& owner_;
};

QtWindowThread::QtWindowThread() : receiver_(std::make_unique<Receiver>(*this))
{
    messageEventType();  // registered on the window thread, before any poster
}

// Destroying the receiver removes its queued events.
QtWindowThread::~QtWindowThread() = default;

void QtWindowThread::postMessage(const platform::WindowMessage& message)
{
    // QCoreApplication::postEvent is thread-safe and takes ownership.
    QCoreApplication::postEvent(receiver_.get(), new MessageEvent(message));
}

void QtWindowThread::processPendingMessages() { QCoreApplication::processEvents(); }
