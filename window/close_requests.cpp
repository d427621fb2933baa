#include "close_requests.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

std::uint32_t Atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const std::uint32_t atom = reply ? reply->atom : 0;
    std::free(reply);
    return atom;
}

// The program's own window with that X id, if Qt made it as a window of the program's.
const QWindow* WindowWithId(std::uint32_t id) {
    for (const QWindow* window : QGuiApplication::allWindows())
        if (window->handle() && std::uint32_t(window->winId()) == id) return window;
    return nullptr;
}

// A window that takes a close of its own: shown, and neither a menu nor a tooltip.
bool ClosesItself(const QWindow* window) {
    return window && window->isVisible() && window->type() != Qt::Popup && window->type() != Qt::ToolTip;
}

}  // namespace

CloseRequests::CloseRequests(QWidget* window, std::function<bool()> askingToClose)
    : m_window(window), m_askingToClose(std::move(askingToClose)) {
    // (the offscreen platform answers as X11 too, with no connection)
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !x11 || !x11->connection()) return;
    m_protocols = Atom(x11->connection(), "WM_PROTOCOLS");
    m_deleteWindow = Atom(x11->connection(), "WM_DELETE_WINDOW");
    if (m_protocols && m_deleteWindow) QCoreApplication::instance()->installNativeEventFilter(this);
}

CloseRequests::~CloseRequests() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool CloseRequests::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    if ((static_cast<xcb_generic_event_t*>(message)->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    auto* request = static_cast<xcb_client_message_event_t*>(message);
    if (request->format != 32 || request->type != m_protocols || request->data.data32[0] != m_deleteWindow)
        return false;
    const QWindow* window = m_window->windowHandle();
    if (!window || !window->handle()) return false;
    const QWindow* target = WindowWithId(request->window);
    if (target != window && ClosesItself(target)) return false;

    // Qt takes it from here, as sent to the window: held while a picture is read or saved, then the
    // window's close, which asks about painting not saved
    request->window = xcb_window_t(window->winId());
    if (!m_askingToClose()) {
        // a dialog given up as its Cancel would, the innermost first, so that the close is not blocked
        for (QWidget *modal = QApplication::activeModalWidget(), *last = nullptr; modal && modal != m_window && modal != last;
             last = modal, modal = QApplication::activeModalWidget())
            if (!modal->close()) break;
    }
    return false;
}
