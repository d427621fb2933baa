/*
 * Asks the user for a file name, through the chooser that was set or else through a Qt file dialog
 * built anew for each call. The public fields of CommonDialog are the input, and FileName is also
 * the output. Both public calls go through show(), which remembers the chosen file's folder.
 */
#include "common_dialog.h"

#include <QFileDialog>
#include <QFileInfo>

namespace {

bool AskWithFileDialog(CommonDialog& dialog, CommonDialog::Mode mode, QWidget* parent) {
    QFileDialog chooser(parent);
    if (!dialog.Title.isEmpty()) chooser.setWindowTitle(dialog.Title);
    if (!dialog.Filters.isEmpty()) chooser.setNameFilters(dialog.Filters);
    if (mode == CommonDialog::Mode::Save) {
        chooser.setAcceptMode(QFileDialog::AcceptSave);
        chooser.setDefaultSuffix(dialog.DefaultExt);
        // the window asks before replacing, about the name with its suffix, and says what replacing loses
        chooser.setOption(QFileDialog::DontConfirmOverwrite, true);
    } else {
        chooser.setAcceptMode(QFileDialog::AcceptOpen);
        chooser.setFileMode(dialog.Flags & CommonDialog::kFileMustExist ? QFileDialog::ExistingFile
                                                                        : QFileDialog::AnyFile);
    }
    // The folder is set before the name is selected. InitDir wins over the preset's own folder:
    // with InitDir "/c" and FileName "/a/b.png" the dialog opens in /c with b.png as the name;
    // with InitDir empty it opens in /a.
    if (!dialog.InitDir.isEmpty()) chooser.setDirectory(dialog.InitDir);
    if (!dialog.FileName.isEmpty()) {
        const QFileInfo preset(dialog.FileName);
        if (dialog.InitDir.isEmpty() && !preset.path().isEmpty()) chooser.setDirectory(preset.absolutePath());
        chooser.selectFile(preset.fileName());
    }
    // Returning before the assignment keeps FileName as it was on a cancel.
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return false;
    dialog.FileName = chooser.selectedFiles().constFirst();
    return true;
}

}  // namespace

bool CommonDialog::show(Mode mode, QWidget* parent) {
    const bool chosen = m_chooser ? m_chooser(*this, mode, parent) : AskWithFileDialog(*this, mode, parent);
    // A chooser that was set may answer true with an empty FileName; the last folder is then kept.
    if (chosen && !FileName.isEmpty()) m_lastFolder = QFileInfo(FileName).absolutePath();
    return chosen;
}

bool CommonDialog::ShowOpen(QWidget* parent) { return show(Mode::Open, parent); }

bool CommonDialog::ShowSave(QWidget* parent) { return show(Mode::Save, parent); }
