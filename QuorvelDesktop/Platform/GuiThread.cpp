#include "QuorvelDesktop/Platform/GuiThread.h"

namespace quorvel::GuiThread::detail {

HandOverReceiver& receiver() {
    // Kept for the life of the program: work may be handed over up to the last event the loop runs.
    static HandOverReceiver* const made = [] {
        auto* receiver = new HandOverReceiver;
        receiver->moveToThread(QCoreApplication::instance()->thread());
        return receiver;
    }();
    return *made;
}

} // namespace quorvel::GuiThread::detail

namespace {

// Made on the GUI thread as the application object starts, before any worker can hand work over.
void makeGuiThreadReceiver() {
    (void)quorvel::GuiThread::detail::receiver();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(makeGuiThreadReceiver)
