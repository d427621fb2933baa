/*
 * Draws a text as a two-colour mask image, and asks the user for the text and font to draw. The
 * dialog only holds the two choices, the text in its line edit and the font in m_font; render() is
 * static and uses neither, so the caller passes both in.
 */
#include "text_mask_dialog.h"

#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

namespace {

constexpr int kDefaultPixels = 48;
const QRgb kPureWhite = qRgb(255, 255, 255);
const QRgb kBlack = qRgb(0, 0, 0);

}  // namespace

QFont TextMaskDialog::defaultFont(const QFont& programFont) {
    QFont font = programFont;
    font.setPixelSize(kDefaultPixels);
    font.setBold(true);
    return font;
}

QImage TextMaskDialog::render(const QString& text, const QFont& font) {
    if (text.isEmpty()) return {};
    QFont hard = font;
    hard.setStyleStrategy(QFont::NoAntialias);
    const QFontMetrics metrics(hard);
    // the advance and the tight outline together: italics and wide glyphs reach past the advance
    const QRect outline = metrics.boundingRect(text) | QRect(0, -metrics.ascent(), metrics.horizontalAdvance(text),
                                                             metrics.height());
    QImage mask(outline.size() + QSize(2 * kMargin, 2 * kMargin), QImage::Format_RGB32);
    // An image too large to allocate comes back null, the same result as for an empty text.
    if (mask.isNull()) return mask;
    mask.fill(kBlack);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        painter.setFont(hard);
        painter.setPen(QColor(kPureWhite));
        // drawText takes the baseline's start, so the outline's offset is taken away: with a left
        // of -3 the pen starts at x = 2 + 3 = 5, and the leftmost pixel lands at 2, just inside
        // the margin.
        painter.drawText(QPoint(kMargin - outline.left(), kMargin - outline.top()), text);
    }
    // only pure white is the glow's shape: whatever a font engine still blended is made one or the other
    for (int y = 0; y < mask.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(mask.scanLine(y));
        // A grey of 128 turns white and 127 black. The painter's block has ended by now, so
        // nothing else is drawing on the image while its rows are rewritten.
        for (int x = 0; x < mask.width(); ++x) row[x] = qGray(row[x]) >= 128 ? kPureWhite : kBlack;
    }
    return mask;
}

TextMaskDialog::TextMaskDialog(const QString& text, const QFont& font, QWidget* parent)
    : QDialog(parent), m_font(font) {
    setWindowTitle(tr("Text as Mask"));
    m_text = new QLineEdit(text, this);
    m_text->setAccessibleName(tr("Text"));
    m_text->selectAll();
    m_fontName = new QLabel(this);
    auto* choose = new QPushButton(tr("&Font..."), this);
    // Push buttons in a dialog are auto-default, so without this Enter could open the font picker
    // instead of pressing OK.
    choose->setAutoDefault(false);
    connect(choose, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const QFont picked = QFontDialog::getFont(&ok, m_font, this, tr("Font of the Text"));
        if (!ok) return;
        m_font = picked;
        showFont();
    });
    auto* fontRow = new QHBoxLayout;
    fontRow->addWidget(m_fontName, 1);
    fontRow->addWidget(choose);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // nothing to make a mask of without a text
    auto okWhenText = [this, buttons] { buttons->button(QDialogButtonBox::Ok)->setEnabled(!m_text->text().isEmpty()); };
    connect(m_text, &QLineEdit::textChanged, this, okWhenText);
    // textChanged comes only with a later edit, so the starting text is checked here.
    okWhenText();
    auto* form = new QFormLayout(this);
    form->addRow(tr("&Text:"), m_text);
    form->addRow(tr("Font:"), fontRow);
    form->addRow(buttons);
    showFont();
}

QString TextMaskDialog::text() const { return m_text->text(); }

void TextMaskDialog::showFont() {
    // pixelSize() is -1 for a font sized in points, which is then shown by its point size.
    const QString size = m_font.pixelSize() > 0 ? tr("%1 px").arg(m_font.pixelSize())
                                                : tr("%1 pt").arg(m_font.pointSizeF());
    m_fontName->setText(QStringLiteral("%1, %2%3").arg(m_font.family(), size,
                                                      m_font.bold() ? tr(", bold") : QString()));
}
