#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// The open-file dialog the window shares between its two choose buttons. Its settings stay as the last
// user left them: what one button sets is still set when the other opens it.
class CommonDialog {
public:
    // Flags bit: only an existing file can be chosen.
    static constexpr int kFileMustExist = 0x1000;

    QString InitDir;  // the folder it opens in; empty for the toolkit's default
    int Flags = 0;
    QString FileName;  // the preset, then the chosen file's full path
    // Added by the save dialog itself to a name typed without an extension, so its question before
    // replacing a file asks about the name that will be written.
    QString DefaultExt;
    QString Title;        // the dialog's own title; empty for the toolkit's
    QStringList Filters;  // the kinds of file offered ("Pictures (*.png *.jpg)"), the first chosen
    // The folder a file was chosen from last: where the next use starts, unless it is told otherwise.
    const QString& lastFolder() const { return m_lastFolder; }

    // Shows the dialog and returns once the user closes it: true with FileName set to the chosen file,
    // false (FileName untouched) when the user cancelled.
    bool ShowOpen(QWidget* parent);
    // The same for choosing a name to save a picture under.
    bool ShowSave(QWidget* parent);

    enum class Mode { Open, Save };
    // What actually asks the user; tests put their own in its place.
    using Chooser = std::function<bool(CommonDialog& dialog, Mode mode, QWidget* parent)>;
    void setChooser(Chooser chooser) { m_chooser = std::move(chooser); }

private:
    bool show(Mode mode, QWidget* parent);
    Chooser m_chooser;
    QString m_lastFolder;
};
