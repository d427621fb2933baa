#pragma once

#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <functional>
#include <vector>

class QWidget;
struct xcb_client_message_event_t;
struct xcb_connection_t;

// The close requests (WM_DELETE_WINDOW) that a tool or a session manager sends to the program's X
// windows, taken as a close of `window` wherever they land, with or without a window manager.
//
// A tool that looks for "the program's window" by name, class or process and sends the request to the
// first or the last match finds, besides the window itself, Qt's hidden selection owner ("Qt Selection
// Owner for tavik") and client leader ("Tavik", the one window a session manager knows the program by),
// an open menu, a tooltip, or a dialog shown once and hidden since. Qt drops a request to the hidden
// ones and to a menu or a tooltip closes only that, so the program stayed. Such requests are passed on
// to `window` as if sent to it. A visible dialog or floating panel takes a request sent to it itself
// and closes, as its close button would.
//
// A dialog holding `window` modal (an open dialog, a question, a warning) made Qt drop every request to
// it. The dialog is now cancelled and the window asked to close, which asks about painting not saved;
// unless `askingToClose()` says the dialog is the window's own close asking (its question, or the save
// that the question leads to): that request is already being answered.
//
// A window destroyed by a tool (xdotool's windowclose destroys the window it finds, leaving the program
// running with nothing on screen) is taken as a close request too: Qt's hidden windows and any dialog,
// menu or tooltip for the program's close, the window itself made again first so that its close can ask.
//
// Only on X11; elsewhere it does nothing.
class CloseRequests : public QAbstractNativeEventFilter {
public:
    CloseRequests(QWidget* window, std::function<bool()> askingToClose);
    ~CloseRequests() override;
    CloseRequests(const CloseRequests&) = delete;
    CloseRequests& operator=(const CloseRequests&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void closeRequested(xcb_client_message_event_t* request);
    // Listens for the end of the hidden windows Qt keeps for the program (selection owner, client leader).
    void watchHelpers();
    void destroyed(std::uint32_t window);
    // A close request to `window`, as a tool sends it.
    void sendClose(std::uint32_t window);

    QWidget* m_window;
    std::function<bool()> m_askingToClose;
    std::uint32_t m_protocols = 0;    // the WM_PROTOCOLS atom, 0 off X11
    std::uint32_t m_deleteWindow = 0;  // WM_DELETE_WINDOW
    xcb_connection_t* m_connection = nullptr;
    std::vector<std::uint32_t> m_helpers;  // Qt's hidden windows of the program, listened to
    bool m_watching = false;
};
