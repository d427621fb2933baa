#pragma once

#include <QString>
#include <functional>

class QWidget;

// The warning the window shows when a picture cannot be loaded: the text with an exclamation icon and a
// single OK button, titled "Tavik", waiting for the user. A detail line below the text says why.
class WarningBox {
public:
    void show(QWidget* parent, const QString& text, const QString& detail = {}) const;

    // What actually shows it; tests put their own in its place.
    using Presenter = std::function<void(QWidget* parent, const QString& text, const QString& detail)>;
    void setPresenter(Presenter presenter) { m_presenter = std::move(presenter); }

private:
    Presenter m_presenter;
};
