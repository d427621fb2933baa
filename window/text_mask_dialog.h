#pragma once

#include <QDialog>
#include <QFont>
#include <QImage>
#include <QString>

class QLabel;
class QLineEdit;

// "Text as mask...": asks for a text and its font, and makes the mask of it, the text in pure white on
// black, so the masked glow takes the letters' shape.
class TextMaskDialog : public QDialog {
    Q_OBJECT

public:
    // The font a text mask starts with: `programFont` at 48 pixels, bold.
    static QFont defaultFont(const QFont& programFont);
    // The mask of `text` in `font`: every pixel pure white (inside a letter) or black, no antialiasing,
    // the letters' full height and advance with a margin of kMargin black pixels around them. Null for an
    // empty text.
    static QImage render(const QString& text, const QFont& font);
    static constexpr int kMargin = 2;

    TextMaskDialog(const QString& text, const QFont& font, QWidget* parent = nullptr);
    QString text() const;
    QFont chosenFont() const { return m_font; }

private:
    void showFont();

    QLineEdit* m_text = nullptr;
    QLabel* m_fontName = nullptr;
    QFont m_font;
};
