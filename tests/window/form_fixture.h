#pragma once

// What the window tests share: a program folder with the default pictures, the window started in it,
// its dialogs and warning boxes answered by script, and real mouse events on the picture.

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "form_area.h"
#include "frm_tavik.h"
#include "image_surface.h"
#include "masked_glow.h"
#include "picture_box.h"
#include "../support/shown_of.h"

// A surface over a copy of a canvas, to paint what the window should show.
struct Expected {
    explicit Expected(const QImage& canvas) : image(canvas.convertToFormat(QImage::Format_RGBX8888)) {}
    mdlTavik::Surface surface() { return SurfaceOf(image); }
    QImage image;
};

inline void Mouse(QWidget* box, QEvent::Type type, QPointF inner, Qt::MouseButton button,
                  Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {}) {
    const QPointF local = inner + QPointF(PictureBox::kBorder, PictureBox::kBorder);
    QMouseEvent event(type, local, box->mapToGlobal(local), button, buttons, modifiers);
    QApplication::sendEvent(box, &event);
}

// A pointer event at device pixel `device` of a box's inner area, as the window system delivers it: the
// position in the window exact, the widget's own rounded to whole logical pixels, as Qt rounds it.
inline void DeviceMouse(PictureBox* box, QEvent::Type type, QPointF device, Qt::MouseButton button,
                        Qt::MouseButtons buttons) {
    const QPointF offset(box->mapTo(box->window(), QPoint(0, 0)));
    const QPointF scene = offset + QPointF(PictureBox::kBorder, PictureBox::kBorder) + device / box->ratio();
    const QPointF local((scene - offset).toPoint());
    QMouseEvent event(type, local, scene, box->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(box, &event);
}

class FormFixture {
public:
    void setUp() {
        // The window's settings go to this test program's own folder and start empty: QtTest's shared
        // test folder would let a test program running beside it clear or fill them mid-test.
        static const QTemporaryDir settingsFolder;
        QVERIFY(settingsFolder.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(settingsFolder.path()));
        QSettings(QStringLiteral("Tavik"), QStringLiteral("Tavik")).clear();
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
        for (const char* name : {"Geyser.jpg", "Mask_1.bmp", "Mask_2.bmp"})
            QVERIFY(QFile::copy(QStringLiteral(TAVIK_RESOURCES "/") + name, folderFile(name)));
        warnings.clear();
        details.clear();
        choices.clear();
        saveChoices.clear();
        dialogsSeen.clear();
        form = std::make_unique<frmTavik>(folder->path());
        form->warningBox.setPresenter([this](QWidget*, const QString& text, const QString& detail) {
            warnings << text;
            details << detail;
        });
        form->CommonDialog1.setChooser([this](CommonDialog& dialog, CommonDialog::Mode, QWidget*) {
            dialogsSeen << dialog;
            const QString answer = choices.isEmpty() ? QStringLiteral("<cancel>") : choices.takeFirst();
            if (answer == "<cancel>") return false;
            dialog.FileName = answer;
            return true;
        });
        // the painting log's dialog is cancelled unless a test answers it
        form->logDialog.setChooser([](CommonDialog&, CommonDialog::Mode, QWidget*) { return false; });
        form->saveDialog.setChooser([this](CommonDialog& dialog, CommonDialog::Mode, QWidget*) {
            if (saveChoices.isEmpty()) return false;
            dialog.FileName = saveChoices.takeFirst();
            return true;
        });
        form->askToSave = [this](QWidget*, const QString& before) {
            saveQuestions << before;
            return saveAnswer;
        };
        form->askToReplace = [this](QWidget*, const QString& name, const QString& detail) {
            replaceQuestions << QFileInfo(name).fileName() + (detail.isEmpty() ? QString() : ": " + detail);
            return replaceAnswer;
        };
        saveQuestions.clear();
        replaceQuestions.clear();
        saveAnswer = QMessageBox::Cancel;
        replaceAnswer = true;
        form->seedRandom(12345);
        form->Load();
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }

    void tearDown() {
        form.reset();
        folder.reset();
    }

    QString folderFile(const QString& name) const { return folder->path() + "/" + name; }
    void writeFile(const QString& name, const QByteArray& bytes) {
        QFile f(folderFile(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    void press(QPointF at, Qt::MouseButton button = Qt::LeftButton) {
        Mouse(form->picImage, QEvent::MouseButtonPress, at, button, button);
    }
    void release(QPointF at, Qt::MouseButton button = Qt::LeftButton) {
        Mouse(form->picImage, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
    }
    void move(QPointF at, Qt::MouseButtons held) {
        Mouse(form->picImage, QEvent::MouseMove, at, Qt::NoButton, held);
    }
    // a press, a left drag through the points, a release
    void stroke(QList<QPointF> path) {
        press(path.first());
        for (int i = 1; i < path.size(); ++i) move(path[i], Qt::LeftButton);
        release(path.last());
    }
    // The glow the default fields paint at (x, y), with the mask as it is.
    void stampDefault(Expected& expected, float x, float y) {
        mdlTavik::Surface s = expected.surface();
        const mdlTavik::Surface m = maskSurface();
        mdlTavik::StampMaskedGlow(s, m, form->picMask->ScaleWidth(), form->picMask->ScaleHeight(), x, y, 5,
                                  15, 40, 7);
    }
    mdlTavik::Surface maskSurface() const { return ReadOnlySurfaceOf(form->document().mask()); }
    // The canvas as the window shows it: the black margin beside a picture smaller than the box too.
    QImage canvas() const { return ShownOf(form->document()); }
    // The picture and the mask as the document holds them, and a file's picture in the same format.
    const QImage& picture() const { return form->document().picture(); }
    const QImage& mask() const { return form->document().mask(); }
    static QImage Rgbx(const QImage& image) { return image.convertToFormat(QImage::Format_RGBX8888); }
    QImage fileImage(const QString& name) const { return Rgbx(QImage(folderFile(name))); }

    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<frmTavik> form;
    QStringList warnings;
    QStringList details;      // the detail line of each warning: why
    QStringList choices;      // what the scripted open dialog answers; "<cancel>" cancels
    QStringList saveChoices;  // what the save dialog answers; it cancels when none is left
    QList<CommonDialog> dialogsSeen;
    QStringList saveQuestions;  // what would have lost unsaved painting, each time it was asked
    QMessageBox::StandardButton saveAnswer = QMessageBox::Cancel;
    QStringList replaceQuestions;  // "name: detail" of each question before replacing a file
    bool replaceAnswer = true;
};
