#include "common_dialog.h"

#include <QFileDialog>
#include <QFileInfo>

namespace {

bool AskWithFileDialog(CommonDialog& dialog, CommonDialog::Mode mode, QWidget* parent) {
    QFileDialog chooser(parent);
    if (mode == CommonDialog::Mode::Save) {
        chooser.setAcceptMode(QFileDialog::AcceptSave);
        chooser.setNameFilters(
            {QStringLiteral("Pictures (*.png *.jpg *.jpeg *.bmp)"), QStringLiteral("All files (*)")});
        chooser.setDefaultSuffix(dialog.DefaultExt);
        // the window asks before replacing, about the name with its suffix, and says what replacing loses
        chooser.setOption(QFileDialog::DontConfirmOverwrite, true);
    } else {
        chooser.setAcceptMode(QFileDialog::AcceptOpen);
        chooser.setFileMode(dialog.Flags & CommonDialog::kFileMustExist ? QFileDialog::ExistingFile
                                                                        : QFileDialog::AnyFile);
    }
    if (!dialog.InitDir.isEmpty()) chooser.setDirectory(dialog.InitDir);
    if (!dialog.FileName.isEmpty()) {
        const QFileInfo preset(dialog.FileName);
        if (dialog.InitDir.isEmpty() && !preset.path().isEmpty()) chooser.setDirectory(preset.absolutePath());
        chooser.selectFile(preset.fileName());
    }
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return false;
    dialog.FileName = chooser.selectedFiles().constFirst();
    return true;
}

}  // namespace

bool CommonDialog::ShowOpen(QWidget* parent) {
    return m_chooser ? m_chooser(*this, Mode::Open, parent) : AskWithFileDialog(*this, Mode::Open, parent);
}

bool CommonDialog::ShowSave(QWidget* parent) {
    return m_chooser ? m_chooser(*this, Mode::Save, parent) : AskWithFileDialog(*this, Mode::Save, parent);
}
