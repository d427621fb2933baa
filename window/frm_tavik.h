#pragma once

#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>

#include "changed_rect.h"
#include "common_dialog.h"
#include "edit_history.h"
#include "file_stamp.h"
#include "painting_log.h"
#include "prepared_glow.h"
#include "prepared_mask.h"
#include "warning_box.h"

class PictureBox;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The program's only window: the background picture that is painted on, the settings fields read at
// every paint, the mask picture with its path field, the buttons and the instruction texts.
class frmTavik : public QWidget {
    Q_OBJECT

public:
    // `programFolder` is where the default pictures are looked for (the folder of the program file).
    explicit frmTavik(const QString& programFolder, QWidget* parent = nullptr);

    // Start-up: seeds the random generator, sets the default paths, fills the preset table and loads the
    // default background. Runs before the window is shown.
    void Load();
    // The picture box's inner area: the least a canvas is.
    static QSize pictureArea();
    // Pictures the command line named, used by Load() instead of the defaults: the background, and a
    // mask to load. One that fails to load is warned about and the window starts as without it.
    void setStartPictures(const QString& background, const QString& mask) {
        m_startBackground = background;
        m_startMask = mask;
    }
    void centerOnScreen();

    void LoadBackground();
    void LoadMask();
    void SetPresetColor(double index, double red, double green, double blue);

    QString BackgroundPath;
    std::array<std::array<std::uint8_t, 3>, 10> PresetColors{};
    std::uint8_t PresetIndex = 0;

    CommonDialog CommonDialog1;
    CommonDialog saveDialog;  // its own, so saving leaves the open dialog's settings alone
    CommonDialog logDialog;   // where painting logs are saved
    // What changed the canvas since the last new background, to paint it again elsewhere.
    PaintingLog paintingLog;
    WarningBox warningBox;
    EditHistory history;
    void seedRandom(std::uint32_t seed) { m_random.seed(seed); }
    // Whether the picture holds painting not yet saved: changed since start-up, the last new background
    // or the last save (undoing back to that state counts as saved).
    bool hasUnsavedPainting() const { return history.stateId() != m_savedState; }
    // Asks whether to save before closing: Save, Discard or Cancel. Tests put their own answer in.
    std::function<QMessageBox::StandardButton(QWidget*)> askToSaveBeforeClosing;

    // The controls, named as the window's design names them.
    QLineEdit* txtMaskPath;
    QCheckBox* chkUseMask;
    PictureBox* picMask;
    QPushButton* cmdMask;
    QPushButton* cmdRefreshPicture;
    QCheckBox* chkRefresh;
    QPushButton* cmdLoadImage;
    QPushButton* cmdRndColors;
    QLineEdit* txtBlue;
    QLineEdit* txtGreen;
    QLineEdit* txtRed;
    QLineEdit* txtRadius;
    PictureBox* picImage;
    QGroupBox* Frame1;
    QGroupBox* Frame2;
    QLabel* Label4;
    QLabel* Label3;
    QLabel* Label2;
    QLabel* Label1;
    QGroupBox* Frame3;
    QFrame* Line1;
    QLabel* Label14;
    QLabel* Label6;
    QLabel* Label5;

public slots:
    void picImage_MouseDown(int Button, int Shift, float X, float Y);
    void picImage_MouseMove(int Button, int Shift, float X, float Y);
    void cmdLoadImage_Click();
    void cmdMask_Click();
    void cmdRefreshPicture_Click();
    void cmdRndColors_Click();

    // Beyond the buttons: undo and redo of strokes and reloads, saving and copying what the picture shows,
    // and picture files dropped on the two boxes.
    void Undo();
    void Redo();
    // Saves to the file of the last save, or asks for one the first time.
    void SavePicture();
    // Always asks for the file. True when the picture was saved.
    bool SavePictureAs();
    void CopyPicture();
    // The live preview (P): while the pointer hovers over the picture, the box shows the glow a press
    // there would paint, over the view only. Off at start.
    void TogglePreview();
    // "Save painting log..." (Ctrl+Alt+S): the log as JSON, its masks in a folder beside it.
    void SavePaintingLog();
    bool previewOn() const { return m_preview; }
    void DropBackground(const QString& path);
    void DropMask(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct PaintSettings {
        std::uint8_t red, green, blue;
        std::int32_t radius, steps;
    };
    // The four fields as the chosen glow reads them; marks each field that is not usable and says what
    // it accepts.
    // With `mark` false nothing is marked or said: a bad field just gives nothing.
    std::optional<PaintSettings> readPaintSettings(bool mark = true);
    const mdlTavik::PreparedGlow& glowFor(const PaintSettings& settings);
    // The canvas pixels a stamp at (x, y) with these settings may change.
    QRect reachOf(const PaintSettings& settings, float x, float y);
    void previewAt(float x, float y);
    bool checkField(QLineEdit* field, const QString& name, std::int64_t hi, std::int64_t& value);
    void markField(QLineEdit* field, const QString& problem);
    void showFieldProblem(QLineEdit* field);
    struct FieldRule {
        QString name;
        std::int64_t hi;
    };
    FieldRule fieldRule(QLineEdit* field) const;
    void checkFieldNow(QLineEdit* field);
    // Names, descriptions and tooltips for screen readers and the mouse; captions as the fields' buddies.
    void describeControls();
    EditHistory::Background background() const;
    void beginEdit();
    void endEdit();
    void applyRestore(const EditHistory::Restore& restore);
    // A reload as one edit to undo, after which the picture counts as saved when shown plain.
    void reloadAsEdit(void (frmTavik::*reload)());
    void loadDroppedBackground();
    void setUpKeepingAndDrops();
    // The mask box's picture prepared for the masked glow; prepared again whenever that picture changed.
    const mdlTavik::PreparedMask& preparedMask();

    QString m_programFolder;
    QString m_startBackground, m_startMask;
    std::mt19937 m_random;
    bool m_shownOnce = false;
    QLabel* m_fieldMessage = nullptr;  // what a marked field accepts, beside it
    quint64 m_savedState = 0;          // the history's state when the picture was last as on disk
    QString m_savedFile;               // where the last save went
    QString m_droppedPath;
    // A picture is being read: the window handles paints and timers meanwhile, but starts no other load.
    bool m_loading = false;
    // The file the shown background was decoded from, as it was on disk then.
    QString m_loadedPath;
    FileStamp m_loadedStamp;
    mdlTavik::PreparedMask m_preparedMask;
    qint64 m_preparedMaskKey = 0;
    // The glow the last press or move painted, prepared for its settings.
    struct GlowKey {
        bool masked = false;
        std::uint8_t red = 0, green = 0, blue = 0;
        std::int32_t radius = -1, steps = 0;
        qint64 mask = 0;
        bool operator==(const GlowKey&) const = default;
    };
    GlowKey m_glowKey;
    QString m_preparedMaskHash;  // the prepared mask's content hash, for the painting log
    bool m_preview = false;
    mdlTavik::PreparedGlow m_glow;
};
