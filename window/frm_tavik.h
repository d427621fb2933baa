#pragma once

#include <QFont>
#include <QMainWindow>
#include <QMap>
#include <QMessageBox>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>

#include "common_dialog.h"
#include "file_stamp.h"
#include "off_thread_runner.h"
#include "painting_document.h"
#include "warning_box.h"

class CloseRequests;
class FormArea;
class GlowsPanel;
class QDockWidget;
class KeysWindow;
class PictureBox;
class QAction;
class QFontMetrics;
class QCheckBox;
class QDockWidget;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class SettingsFields;

// The program's only window: the background picture that is painted on, the settings fields read at
// every paint, the mask picture with its path field, the buttons and the instruction texts, as the
// design lays them out, with a menu bar above and a status bar below. The window can be resized and
// maximised: the picture box takes the room. The picture, the mask and everything painted belong to the
// document; the window shows them and turns the user's actions into the document's calls.
class frmTavik : public QMainWindow {
    Q_OBJECT

public:
    // Zoomed out, the redraw after each stamp reads back every pixel the stamp wrote. Split across threads,
    // those pixels are in the other cores' caches, which on a machine whose cores do not share them costs
    // more than the split saved: a drag at the fit of a 6000 x 4000 photo on 3 cores took 213 us a move on
    // one thread against 326 to 402 split, for a round glow of radius 300 (DragMoveAtFit in
    // bench/window_bench.cpp); the split first paid at about radius 1000, 3 million pixels.
    static constexpr std::int64_t kZoomedOutParallelPixels = 3000000;

    // `programFolder` is where the default pictures are looked for (the folder of the program file).
    explicit frmTavik(const QString& programFolder, QWidget* parent = nullptr);
    ~frmTavik() override;

    // Start-up: seeds the random generator, sets the default paths, fills the preset table and loads the
    // default background. Runs before the window is shown.
    void Load();
    // Pictures the command line named, used by Load() instead of the defaults: the background, and a
    // mask to load. One that fails to load is warned about and the window starts as without it.
    void setStartPictures(const QString& background, const QString& mask) {
        m_startBackground = background;
        m_startMask = mask;
    }
    // Where and how large the window opens: as it was left when it fits the screen, else at its default
    // size (smaller with a smaller picture box where that does not fit), centred.
    void placeOnScreen();

    void LoadBackground();
    void LoadMask();
    void SetPresetColor(double index, double red, double green, double blue);

    QString BackgroundPath;
    std::array<std::array<std::uint8_t, 3>, 10> PresetColors{};
    std::uint8_t PresetIndex = 0;

    CommonDialog CommonDialog1;
    CommonDialog saveDialog;  // its own, so saving leaves the open dialog's settings alone
    CommonDialog logDialog;   // where painting logs are saved
    CommonDialog glowsDialog;  // where "Save glows only..." writes
    WarningBox warningBox;
    void seedRandom(std::uint32_t seed) { m_random.seed(seed); }
    PaintingDocument& document() { return m_document; }
    const PaintingDocument& document() const { return m_document; }
    bool hasUnsavedPainting() const { return m_document.hasUnsavedPainting(); }
    // The session is ending (the session manager's commit request): whether it may end. With unsaved
    // painting the user is asked as a close asks, when `mayAsk` (the manager's leave to interact) says
    // the question may be put; where it may not, the painting is kept in a new file beside the save
    // proposal, as the manager may not be told to wait without the user's word.
    bool mayEndSession(const std::function<bool()>& mayAsk);
    // Asks whether to save painting not saved yet before it would be lost (`before`: "closing",
    // "opening Kite.jpg"): Save, Discard or Cancel. Tests put their own answer in.
    std::function<QMessageBox::StandardButton(QWidget*, const QString& before)> askToSave;
    // Asks whether to replace the existing file `name`; `detail` says what replacing it changes. True
    // to replace. Tests put their own answer in.
    std::function<bool(QWidget*, const QString& name, const QString& detail)> askToReplace;
    // Asks for the text of a text mask and its font, starting from `text` and `font`: nothing when the
    // user cancels. Tests put their own answer in.
    struct TextAnswer {
        QString text;
        QFont font;
    };
    std::function<std::optional<TextAnswer>(QWidget*, const QString& text, const QFont& font)> askForText;
    // Where Ctrl+S saves the picture shown: the file it was saved to last, empty when not saved yet.
    const QString& saveTarget() const { return m_savedFile; }
    // What the last save wrote, as the window says it.
    const QString& lastSaveReport() const { return m_lastSaveReport; }
    // The menus' actions by their names: "open", "save", "undo", "fit", "preview", "keys", ...
    QAction* action(const QString& name) const { return m_actions.value(name); }
    QList<QAction*> actions() const;
    // `report` as it fits in `width` pixels: whole, or as many of its whole words as fit, then "…".
    static QString shortForm(const QString& report, const QFontMetrics& metrics, int width);
    // The status bar's parts: zoom, the pointer's position, the picture, "Preview".
    QLabel* zoomStatus = nullptr;
    QLabel* positionStatus = nullptr;
    QLabel* pictureStatus = nullptr;
    QLabel* previewStatus = nullptr;
    // The area the design's controls lie in, inside a scroll area for screens too small for them.
    FormArea* formArea() const { return m_area; }
    // Where the controls stand while the window is wider than its default: a panel beside the picture,
    // right of it at first, movable to the left or below or floating; View > Panel (F9) shows and hides it.
    QDockWidget* panel() const { return m_panel; }
    bool controlsInPanel() const;
    // Beside the picture, the panel is as wide as the controls' design; in a maximised or full-screen
    // window only where that leaves the picture box this share of the window's width at least: where it
    // does not, the panel gives way to the box and the controls, laid out as ever, scroll sideways in it.
    // A width the user drags the panel to is kept.
    static constexpr double kPictureShare = 0.7;
    // The width the user dragged the panel to, kept with its place between runs; 0 while the window
    // chooses it.
    int userPanelWidth() const { return m_userPanelWidth; }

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
    // A press (or a left-button move) at (x, y): the fields read and the stamp handed to the document.
    void pointerAt(bool press, float x, float y);
    void cmdLoadImage_Click();
    void cmdMask_Click();
    void cmdRefreshPicture_Click();
    void cmdRndColors_Click();

    // Beyond the buttons: undo and redo of strokes and reloads, saving and copying the picture, and
    // picture files dropped on the two boxes.
    void Undo();
    void Redo();
    // Saves to the file this picture was saved to last, or asks for one the first time. True when the
    // picture was saved.
    bool SavePicture();
    // Always asks for the file. True when the picture was saved.
    bool SavePictureAs();
    // "Save glows only...": the glow layer alone, on black, for adding onto a picture elsewhere.
    void SaveGlowsOnly();
    void CopyPicture();
    // The live preview (P): while the pointer hovers over the picture, the box shows the glow a press
    // there would paint, over the view only. Off at start.
    void TogglePreview();
    // "Save painting log..." (Ctrl+Alt+S): the log as JSON, its masks in a folder beside it.
    void SavePaintingLog();
    bool previewOn() const { return m_preview; }
    void DropBackground(const QString& path);
    void DropMask(const QString& path);
    // Opens a picture the user chose (a dialog, a drop, the recent list): asked about unsaved painting
    // first, then shown fitted when larger than the box (or at actual size, as the View menu says).
    void OpenPicture(const QString& path);
    void ShowKeys();
    // "Text as mask..." (Ctrl+T): the mask becomes a text the user types, in the font chosen (the
    // program's font at 48 pixels, bold, at first), pure white on black; "Use the mask" is checked.
    void TextAsMask();
    // View > Glows (F7): the panel of the strokes painted, with the keyboard focus in it.
    void ShowGlows();
    GlowsPanel* glowsPanel() const { return m_glowsPanel; }
    QDockWidget* glowsDock() const { return m_glowsDock; }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void setTabOrders();
    void buildPanel();
    // The controls below the picture at the default width, in the panel when the window is wider.
    void arrangeControls();
    // The panel's width beside the picture (see kPictureShare), once the window's layout has settled.
    void fitPanelSoon();
    void fitPanel();
    bool panelBeside() const;
    // The size the window starts at within `room` (the screen's free area less the frame): the default,
    // else the panel beside a smaller picture box.
    QSize startSize(QSize room) const;
    // Once the window manager has framed the window: moved and shrunk where the frame passes the screen's
    // free area.
    void keepFrameOnScreen();
    // Sizes and centres the window in `free` (a screen's free area) for a frame of `margins`.
    void placeWithin(const QRect& free, const QMargins& margins);
    QMargins frame() const;
    void buildMenus();
    void buildStatusBar();
    void buildGlowsPanel();
    void connectControls();
    void setUpKeysAndDrops();
    // Names, descriptions and tooltips for screen readers and the mouse; captions as the fields' buddies.
    void describeControls();
    void previewAt(float x, float y);
    // A reload as one edit to undo (named `name` in Undo and Redo), after which the picture counts as
    // saved when shown plain.
    void reloadAsEdit(const QString& name, const std::function<void()>& reload);
    bool saveTo(const QString& file);
    // Whether the painting may go: nothing unsaved, or saved now, or discarded, as the user answers.
    bool mayLosePainting(const QString& before);
    // What the save dialog proposes for the picture shown.
    void proposeSaveName();
    // A new picture replaced the one shown: it has no save target yet.
    void newPictureShown();
    // The view a picture the user opened starts with: fitted when larger than the box, else actual size.
    void showOpened();
    // The picture the window starts with, beside the program.
    QString startPicture() const { return m_programFolder + QStringLiteral("/Geyser.jpg"); }
    void rememberRecent(const QString& path);
    void rebuildRecentMenu();
    void updateTitle();
    // Undo and Redo enabled while there is an edit to put back, and named after it.
    void updateUndoRedo();
    // The name of the file the picture shown is saved to, else the one it was read from.
    QString shownName() const;
    void updateStatus();
    void changeView(const std::function<void(class CanvasView&)>& change);
    void say(const QString& message);
    QSize defaultSize() const;

    PaintingDocument m_document;
    OffThreadRunner m_runner;  // reading and saving: one at a time, and never during a close
    std::unique_ptr<CloseRequests> m_closeRequests;
    bool m_askingToClose = false;  // the close's own question, or the save it leads to, is open
    SettingsFields* m_fields = nullptr;
    FormArea* m_area = nullptr;
    QScrollArea* m_scroll = nullptr;
    QDockWidget* m_panel = nullptr;
    QWidget* m_panelArea = nullptr;  // the controls' part of the design, in the panel
    QScrollArea* m_panelScroll = nullptr;  // round it, for a panel smaller than the controls
    int m_userPanelWidth = 0;
    int m_pressedPanelWidth = -1;  // the panel's width when a press on the window's own area began
    bool m_panelFitDue = false;
    KeysWindow* m_keys = nullptr;
    GlowsPanel* m_glowsPanel = nullptr;
    QDockWidget* m_glowsDock = nullptr;
    QMenu* m_recentMenu = nullptr;
    QMap<QString, QAction*> m_actions;
    QStringList m_recent;  // the pictures opened last, newest first
    QString m_programFolder;
    QString m_picturesFolder;  // where the first open and save dialogs start: the user's pictures, or home
    QString m_startBackground, m_startMask;
    std::mt19937 m_random;
    bool m_shownOnce = false;
    bool m_placed = false;  // placed on the screen by placeOnScreen(), and kept there once framed
    bool m_preview = false;
    bool m_newPicture = false;  // the last LoadBackground showed another picture
    bool m_layeredShown = false;  // and it was a layered file, shown with its glows
    FileStamp m_pictureStamp;     // the picture's file as it was when last read; none after an undo brings one back
    QString m_savedFile;        // where this picture was saved last
    QString m_firstProposal;    // the save dialog's proposal for the start-up picture
    QString m_lastSaveReport;
    QString m_maskText;  // the text mask's last text and font, offered again next time
    QFont m_maskFont;   // "Saved Kite-glow.jpg (2560 x 1600): JPEG, quality 90, 4:4:4"
};
