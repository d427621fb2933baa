#include "close_requests.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <algorithm>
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
    m_connection = x11->connection();
    m_protocols = Atom(m_connection, "WM_PROTOCOLS");
    m_deleteWindow = Atom(m_connection, "WM_DELETE_WINDOW");
    if (m_protocols && m_deleteWindow) QCoreApplication::instance()->installNativeEventFilter(this);
}

CloseRequests::~CloseRequests() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool CloseRequests::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    switch (static_cast<xcb_generic_event_t*>(message)->response_type & 0x7f) {
    case XCB_CLIENT_MESSAGE:
        closeRequested(static_cast<xcb_client_message_event_t*>(message));
        break;
    case XCB_DESTROY_NOTIFY:
        destroyed(static_cast<xcb_destroy_notify_event_t*>(message)->window);
        break;
    default:
        if (!m_watching) watchHelpers();
    }
    return false;  // Qt goes on with every event
}

void CloseRequests::closeRequested(xcb_client_message_event_t* request) {
    if (request->format != 32 || request->type != m_protocols || request->data.data32[0] != m_deleteWindow)
        return;
    const QWindow* window = m_window->windowHandle();
    if (!window || !window->handle()) return;
    const QWindow* target = WindowWithId(request->window);
    if (target != window && ClosesItself(target)) return;

    // Qt takes it from here, as sent to the window: held while a picture is read or saved, then the
    // window's close, which asks about painting not saved
    request->window = xcb_window_t(window->winId());
    if (!m_askingToClose()) {
        // a dialog given up as its Cancel would, the innermost first, so that the close is not blocked
        for (QWidget *modal = QApplication::activeModalWidget(), *last = nullptr;
             modal && modal != m_window && modal != last; last = modal, modal = QApplication::activeModalWidget())
            if (!modal->close()) break;
    }
}

void CloseRequests::watchHelpers() {
    const QWindow* window = m_window->windowHandle();
    if (!window || !window->handle()) return;  // the client leader comes with the first window
    m_watching = true;
    // the windows at the top that this connection made and that are none of Qt's windows
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, root), nullptr);
    if (!tree) return;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        if ((children[i] & ~setup->resource_id_mask) != setup->resource_id_base || WindowWithId(children[i]))
            continue;
        // nobody else listens on them: their destruction is told to this program alone
        const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, children[i], XCB_CW_EVENT_MASK, &events);
        m_helpers.push_back(children[i]);
    }
    std::free(tree);
    xcb_flush(m_connection);
}

void CloseRequests::destroyed(std::uint32_t id) {
    const QWindow* window = m_window->windowHandle();
    if (!window || !window->handle()) return;
    if (const auto helper = std::find(m_helpers.begin(), m_helpers.end(), id); helper != m_helpers.end()) {
        m_helpers.erase(helper);
        return sendClose(std::uint32_t(window->winId()));
    }
    // Qt lets its own windows go before the notice of their end comes: one it still has was destroyed by
    // someone else
    const QWindow* gone = WindowWithId(id);
    if (!gone || !gone->isTopLevel()) return;
    if (gone != window) return sendClose(std::uint32_t(window->winId()));
    // the window itself: made again, so that the close can ask about painting not saved
    QMetaObject::invokeMethod(
        m_window,
        [this] {
            m_window->hide();
            m_window->windowHandle()->destroy();
            m_window->show();
            sendClose(std::uint32_t(m_window->winId()));
        },
        Qt::QueuedConnection);
}

void CloseRequests::sendClose(std::uint32_t window) {
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = window;
    request.type = m_protocols;
    request.data.data32[0] = m_deleteWindow;
    request.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&request));
    xcb_flush(m_connection);
}
