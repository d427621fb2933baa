#include "frm_tavik.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSessionManager>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTime>
#include <QTimer>
#include <QWindow>
#include <cmath>
#include <cstring>
#include <tuple>

#include "canvas_view.h"
#include "close_requests.h"
#include "form_area.h"
#include "glows_panel.h"
#include "group_box_style.h"
#include "keys_window.h"
#include "layered_picture.h"
#include "painting_log_file.h"
#include "picture_box.h"
#include "picture_kind.h"
#include "picture_saver.h"
#include "program_font.h"
#include "settings_fields.h"
#include "text_mask_dialog.h"
#include "thread_count.h"

namespace {

// The window's design is kept in twips, as it was laid out.
constexpr int kTwipsPerPixel = 15;
QRect Twips(int left, int top, int width, int height) {
    return QRect(left / kTwipsPerPixel, top / kTwipsPerPixel, width / kTwipsPerPixel,
                 height / kTwipsPerPixel);
}

const char* const kBackgroundError = "There was an error displaying the image.";
const char* const kMaskError = "There was an error displaying the mask image.";
const char* const kTitle = "Tavik effect";
constexpr int kRecentFiles = 10;
// The design's margin round its controls, kept beside a control scrolled into view.
constexpr int kSeenMargin = 8;

template <class T>
T* Place(T* widget, const QRect& geometry) {
    widget->setGeometry(geometry);
    return widget;
}

// What the window keeps between runs: its size, place and state, the View menu's choice, the recent
// pictures and the folders the dialogs were used in last.
QSettings Settings() { return QSettings(QStringLiteral("Tavik"), QStringLiteral("Tavik")); }

// Scrolls `scroll` to show `control` whole, with the design's margin round it, or where it is larger than
// the scroll area, its top-left part.
void BringIntoView(QScrollArea& scroll, QWidget* control) {
    const QRect r = QRect(control->mapTo(scroll.widget(), QPoint(0, 0)), control->size())
                        .marginsAdded(QMargins(kSeenMargin, kSeenMargin, kSeenMargin, kSeenMargin));
    const auto bring = [](QScrollBar* bar, int start, int end, int seen) {
        if (end - start > seen || start < bar->value())
            bar->setValue(start);
        else if (end > bar->value() + seen)
            bar->setValue(end - seen);
    };
    bring(scroll.horizontalScrollBar(), r.left(), r.right() + 1, scroll.viewport()->width());
    bring(scroll.verticalScrollBar(), r.top(), r.bottom() + 1, scroll.viewport()->height());
}

QString SizeOf(QSize size) { return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()); }

}  // namespace

frmTavik::frmTavik(const QString& programFolder, QWidget* parent)
    : QMainWindow(parent), m_programFolder(programFolder) {
    UseProgramFont(*this);
    setWindowIcon(QIcon(QStringLiteral(":/tavik_icon.png")));
    m_area = new FormArea;
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // it shows no focus of its own, so it is no stop between the mask path and the picture
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setWidgetResizable(true);
    m_scroll->setWidget(m_area);
    setCentralWidget(m_scroll);
    buildControls();
    m_document.setMask(QImage(QStringLiteral(":/builtin_mask.bmp")));
    picImage->setSource(&m_document.canvas());
    // the black margin beside a picture smaller than the box, and what glows there
    picImage->setMargin([this] { return m_document.shownRect().size(); },
                        [this](int y, int x0, int x1, quint32* out) { m_document.marginRow(y, x0, x1, out); });
    picMask->setSource(&m_document.mask());
    m_fields = new SettingsFields(txtRed, txtGreen, txtBlue, txtRadius, chkUseMask, this);
    buildPanel();
    buildMenus();
    buildStatusBar();
    // Logging out: Qt 6 would end the program without a word, so the session's end asks about unsaved
    // painting as a close does, and Cancel keeps the session. Where the manager grants no interaction,
    // unsaved painting is an error worth telling (the manager's error interaction).
    connect(
        qGuiApp, &QGuiApplication::commitDataRequest, this,
        [this](QSessionManager& manager) {
            if (!mayEndSession(
                    [&manager] { return manager.allowsInteraction() || manager.allowsErrorInteraction(); }))
                manager.cancel();
            manager.release();
        },
        Qt::DirectConnection);
    connectControls();
    buildGlowsPanel();
    setUpKeysAndDrops();
    describeControls();
    resize(defaultSize());
    updateTitle();
    updateUndoRedo();
    m_closeRequests = std::make_unique<CloseRequests>(this, [this] { return m_askingToClose; });
}

frmTavik::~frmTavik() {
    // The Glows panel goes while the window is whole: hidden on its way out, it tells the window, whose
    // picture box and document are gone once the base class takes the children down.
    delete m_glowsDock;
    // and the controls' panel, hidden on its way out too, no longer asks for its width to be chosen
    disconnect(m_panel, nullptr, this, nullptr);
    mdlTavik::SetParallelPixels(0);
}

QSize frmTavik::defaultSize() const {
    // the design's area, with the menu bar above and the status bar below
    return FormArea::kDesignSize + QSize(0, menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
}

void frmTavik::buildControls() {
    // The group boxes only group visually and lie behind the controls within them.
    Frame1 = m_area->place(new QGroupBox(QStringLiteral("Mask"), m_area), Twips(120, 5520, 6255, 1575));
    Frame2 = m_area->place(new QGroupBox(QStringLiteral("Effect settings"), m_area), Twips(120, 4320, 6255, 1095));
    Frame3 = m_area->place(new QGroupBox(QStringLiteral("Background"), m_area), Twips(120, 7200, 6255, 735));

    txtMaskPath = m_area->place(new QLineEdit(m_area), Twips(240, 6480, 3015, 285));
    chkUseMask = m_area->place(new QCheckBox(QStringLiteral("Use the mask"), m_area), Twips(240, 6120, 2895, 255));
    chkUseMask->setChecked(true);
    picMask = m_area->place(new PictureBox(m_area), Twips(3480, 5760, 2655, 855));
    picMask->setBackColor(palette().color(QPalette::Button));
    picMask->setAutoSize(true);
    // the room right of the mask buttons, up to the Mask group's right edge and the Background group
    picMask->setAutoSizeLimit(
        QSize(Frame1->geometry().right() + 1 - picMask->x(), Frame3->y() - picMask->y()));
    cmdMask = m_area->place(new QPushButton(QStringLiteral("Choose a mask ..."), m_area), Twips(240, 5760, 3015, 375));
    cmdRefreshPicture =
        m_area->place(new QPushButton(QStringLiteral("Refresh picture"), m_area), Twips(3360, 7440, 2895, 375));
    chkRefresh =
        m_area->place(new QCheckBox(QStringLiteral("Refresh on each click"), m_area), Twips(240, 5040, 2055, 255));
    cmdLoadImage = m_area->place(new QPushButton(QStringLiteral("Change background picture..."), m_area),
                         Twips(240, 7440, 2895, 375));
    cmdRndColors = m_area->place(new QPushButton(QStringLiteral("Randomly get a pre-defined cool color"), m_area),
                         Twips(240, 4560, 3015, 375));
    txtBlue = m_area->place(new QLineEdit(QStringLiteral("40"), m_area), Twips(4680, 4800, 495, 285));
    txtGreen = m_area->place(new QLineEdit(QStringLiteral("15"), m_area), Twips(4080, 4800, 495, 285));
    txtRed = m_area->place(new QLineEdit(QStringLiteral("5"), m_area), Twips(3480, 4800, 495, 285));
    txtRadius = m_area->place(new QLineEdit(QStringLiteral("7"), m_area), Twips(5400, 4800, 495, 285));
    picImage = m_area->place(new PictureBox(m_area), Twips(120, 120, 6225, 4140), true);
    picImage->setBackColor(Qt::black);

    Label4 = Place(new QLabel(QStringLiteral("Blue"), Frame2), Twips(4560, 240, 615, 255));
    Label3 = Place(new QLabel(QStringLiteral("Green"), Frame2), Twips(3960, 240, 615, 255));
    Label2 = Place(new QLabel(QStringLiteral("Red"), Frame2), Twips(3360, 240, 615, 255));
    Label1 = Place(new QLabel(QStringLiteral("Radius"), Frame2), Twips(5280, 240, 615, 255));
    for (QLabel* caption : {Label1, Label2, Label3, Label4}) {
        // captions in the colour of selected items
        QPalette p = caption->palette();
        p.setColor(QPalette::WindowText, p.color(QPalette::Highlight));
        caption->setPalette(p);
    }

    Line1 = m_area->place(new QFrame(m_area), QRect(120 / kTwipsPerPixel, 8040 / kTwipsPerPixel - 1,
                                          (6360 - 120) / kTwipsPerPixel + 1, 2));
    Line1->setFrameShape(QFrame::HLine);
    Line1->setFrameShadow(QFrame::Sunken);

    Label14 =
        m_area->place(new QLabel(
                  QStringLiteral("Remember that too high values will make the light a white circle! To see a "
                                 "light with no color (white), just make all values the same. Also, the "
                                 "effects don't look very good on bright backgrounds (like the sky here)."),
                  m_area),
              Twips(3720, 8160, 2655, 1215));
    Label6 =
        m_area->place(new QLabel(
                  QStringLiteral(
                      "Then, you can play around with them, clicking the picture again to see it in action!"),
                  m_area),
              Twips(120, 8640, 3615, 495));
    Label5 = m_area->place(
        new QLabel(QStringLiteral("Click the picture to see the effect with the default values."), m_area),
        Twips(120, 8160, 3495, 375));
    for (QLabel* text : {Label14, Label6, Label5}) {
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    // titles on the frame line, as the layout was made for
    auto* groupStyle = new GroupBoxStyle;
    groupStyle->setParent(this);
    for (QGroupBox* frame : {Frame3, Frame2, Frame1}) {
        frame->setStyle(groupStyle);
        frame->lower();
    }

    setTabOrders();
    for (QWidget* w :
         {static_cast<QWidget*>(Frame1), static_cast<QWidget*>(Frame2), static_cast<QWidget*>(Frame3)})
        w->setFocusPolicy(Qt::NoFocus);
}

void frmTavik::setTabOrders() {
    QWidget* order[] = {picImage,     txtRadius,    txtRed,     txtGreen,          txtBlue,
                        cmdRndColors, cmdLoadImage, chkRefresh, cmdRefreshPicture, cmdMask,
                        picMask,      chkUseMask,   txtMaskPath};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
}

void frmTavik::buildPanel() {
    m_panel = new QDockWidget(QStringLiteral("Controls"), this);
    m_panel->setObjectName(QStringLiteral("controlsPanel"));  // its place is kept by this name
    m_panel->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
    // shown and hidden from the View menu, so that its own state and the menu's never differ
    m_panel->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    m_panelArea = new QWidget;
    m_panelArea->setFixedSize(m_area->controlsSize());
    // its contents scroll only where the screen leaves too little room for them, or the picture box
    m_panelScroll = new QScrollArea;
    m_panelScroll->setFrameShape(QFrame::NoFrame);
    m_panelScroll->setWidget(m_panelArea);
    m_panelScroll->setMinimumSize(FormArea::kLeastBoxHeight, FormArea::kLeastBoxHeight);
    m_panel->setWidget(m_panelScroll);
    addDockWidget(Qt::RightDockWidgetArea, m_panel);
    m_panel->hide();
    // moved to the other side, below, floated or docked again: its width is chosen again for its place
    connect(m_panel, &QDockWidget::dockLocationChanged, this, &frmTavik::fitPanelSoon);
    connect(m_panel, &QDockWidget::topLevelChanged, this, &frmTavik::fitPanelSoon);
    connect(m_panel, &QDockWidget::visibilityChanged, this, &frmTavik::fitPanelSoon);
}

bool frmTavik::controlsInPanel() const { return m_area->controlsPanel() != nullptr; }

void frmTavik::arrangeControls() {
    const bool wide = width() > defaultSize().width();
    QAction* shown = action(QStringLiteral("panel"));
    if (shown) shown->setEnabled(wide);
    const bool visible = wide && (!shown || shown->isChecked());
    if (m_panel->isVisibleTo(this) != visible) m_panel->setVisible(visible);
    if (wide != controlsInPanel()) {
        m_area->setControlsPanel(wide ? m_panelArea : nullptr);
        setTabOrders();
        // the area's least size changed: the scroll area sizes it again to its room
        m_area->resize(m_scroll->viewport()->size().expandedTo(m_area->minimumSize()));
    }
    if (wide) fitPanelSoon();
}

void frmTavik::fitPanelSoon() {
    if (m_panelFitDue) return;
    m_panelFitDue = true;
    // once the window's layout has taken the panel in
    QTimer::singleShot(0, this, [this] {
        m_panelFitDue = false;
        fitPanel();
    });
}

bool frmTavik::panelBeside() const {
    const Qt::DockWidgetArea area = dockWidgetArea(m_panel);
    return controlsInPanel() && m_panel->isVisible() && !m_panel->isFloating() &&
           (area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea);
}

void frmTavik::fitPanel() {
    // floating, the panel shows the controls whole where the screen has room for them, however narrow it
    // was beside the picture
    if (controlsInPanel() && m_panel->isVisible() && m_panel->isFloating()) {
        const QSize whole = (m_panelArea->size() + m_panel->size() - m_panelScroll->size())
                                .boundedTo(m_panel->screen()->availableGeometry().size());
        if (m_panel->width() < whole.width() || m_panel->height() < whole.height())
            m_panel->resize(m_panel->size().expandedTo(whole));
    }
    // below the picture, the panel takes the room its place gives it
    if (!panelBeside()) return;
    const int separator = style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, this);
    int width = m_userPanelWidth;
    if (width == 0) {
        // the controls' width, and their scroll bar's where the window is too short for them
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        width = m_panelArea->width() + (m_panelScroll->height() < m_panelArea->height() ? bar : 0);
    }
    // Maximised or full screen, as far as the picture box keeps its share of the window, within its
    // margins, beside the panel and any other panel on the picture's other side. A window of any other
    // size was made or left that size for the controls beside the picture: there they scroll only where
    // the window leaves the box too little room.
    if (m_userPanelWidth == 0 && (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        int others = 0;
        for (QDockWidget* dock : findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (dock != m_panel && dock->isVisible() && !dock->isFloating() &&
                (dockWidgetArea(dock) & (Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea)) &&
                dockWidgetArea(dock) != dockWidgetArea(m_panel))
                others += dock->width() + separator;
        const int margins = m_area->width() - picImage->width();
        width = std::min(width, this->width() - others - separator - margins -
                                    int(std::ceil(kPictureShare * this->width())));
    }
    // and never so wide that the picture box is squeezed below its least size: the panel scrolls first
    width = std::min(width, this->width() - m_area->minimumWidth() - separator);
    if (width != m_panel->width()) resizeDocks({m_panel}, {width}, Qt::Horizontal);
}

bool frmTavik::event(QEvent* event) {
    // A press on the window's own area, outside every control, is on a separator between the picture
    // and the docks: a panel beside the picture that is another width when the button is let go was
    // dragged to it, and keeps it from then on.
    if (event->type() == QEvent::MouseButtonPress) m_pressedPanelWidth = m_panel->width();
    const bool done = QMainWindow::event(event);
    if (event->type() == QEvent::MouseButtonRelease && m_pressedPanelWidth >= 0) {
        if (m_panel->width() != m_pressedPanelWidth && panelBeside()) m_userPanelWidth = m_panel->width();
        m_pressedPanelWidth = -1;
    }
    return done;
}

void frmTavik::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    arrangeControls();
}

void frmTavik::buildMenus() {
    auto add = [this](QMenu* menu, const QString& name, const QString& text, QList<QKeySequence> keys,
                      auto slot) {
        QAction* a = menu->addAction(text);
        a->setShortcuts(keys);
        // the picture's keys act wherever the focus is, but a text field keeps the keys it types
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, slot);
        m_actions.insert(name, a);
        return a;
    };
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    add(file, "open", QStringLiteral("&Open picture..."), {QKeySequence(Qt::CTRL | Qt::Key_O)},
        [this] { cmdLoadImage_Click(); });
    m_recentMenu = file->addMenu(QStringLiteral("Open &recent"));
    file->addSeparator();
    add(file, "save", QStringLiteral("&Save"), {QKeySequence(Qt::CTRL | Qt::Key_S)}, [this] { SavePicture(); });
    add(file, "saveAs", QStringLiteral("Save &as..."), {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        [this] { SavePictureAs(); });
    add(file, "saveGlows", QStringLiteral("Save &glows only..."), {}, [this] { SaveGlowsOnly(); });
    add(file, "saveLog", QStringLiteral("Save painting &log..."), {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S)},
        [this] { SavePaintingLog(); });
    file->addSeparator();
    add(file, "close", QStringLiteral("&Close"), {QKeySequence(Qt::CTRL | Qt::Key_W)}, [this] { close(); });
    add(file, "quit", QStringLiteral("&Quit"), {QKeySequence(Qt::CTRL | Qt::Key_Q)}, [this] { close(); });

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    add(edit, "undo", QStringLiteral("&Undo"), {QKeySequence(Qt::CTRL | Qt::Key_Z)}, [this] { Undo(); });
    add(edit, "redo", QStringLiteral("&Redo"),
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)}, [this] { Redo(); });
    edit->addSeparator();
    add(edit, "copy", QStringLiteral("&Copy picture"), {QKeySequence(Qt::CTRL | Qt::Key_C)},
        [this] { CopyPicture(); });
    add(edit, "textMask", QStringLiteral("&Text as mask..."), {QKeySequence(Qt::CTRL | Qt::Key_T)},
        [this] { TextAsMask(); });

    // The controls' actions: each presses its button, or is checked with its box, so both do the same
    // and stay in step.
    QMenu* picture = menuBar()->addMenu(QStringLiteral("&Picture"));
    add(picture, "refresh", QStringLiteral("&Refresh picture"), {QKeySequence(Qt::Key_F5)},
        [this] { cmdRefreshPicture->click(); });
    add(picture, "chooseMask", QStringLiteral("Choose a &mask..."), {}, [this] { cmdMask->click(); });
    add(picture, "preset", QStringLiteral("Random &preset colour"), {}, [this] { cmdRndColors->click(); });
    picture->addSeparator();
    for (const auto& [name, text, box] : {std::tuple{"refreshEachClick", "Refresh on each &click", chkRefresh},
                                          std::tuple{"useMask", "&Use the mask", chkUseMask}}) {
        QAction* a = add(picture, name, QString::fromLatin1(text), {}, [](bool) {});
        a->setCheckable(true);
        a->setChecked(box->isChecked());
        connect(a, &QAction::toggled, box, &QCheckBox::setChecked);
        connect(box, &QCheckBox::toggled, a, &QAction::setChecked);
    }

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    auto centre = [](const CanvasView& v) { return QPointF(v.boxSize().width() / 2.0, v.boxSize().height() / 2.0); };
    add(view, "zoomIn", QStringLiteral("Zoom &in"),
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
        [this, centre] { changeView([centre](CanvasView& v) { v.zoomStep(1, centre(v)); }); });
    add(view, "zoomOut", QStringLiteral("Zoom &out"), {QKeySequence(Qt::CTRL | Qt::Key_Minus)},
        [this, centre] { changeView([centre](CanvasView& v) { v.zoomStep(-1, centre(v)); }); });
    add(view, "fit", QStringLiteral("&Fit"), {QKeySequence(Qt::CTRL | Qt::Key_0)},
        [this] { changeView([](CanvasView& v) { v.fit(); }); });
    add(view, "actualSize", QStringLiteral("&Actual size"), {QKeySequence(Qt::CTRL | Qt::Key_1)},
        [this] { changeView([](CanvasView& v) { v.reset(); }); });
    view->addSeparator();
    QAction* preview = add(view, "preview", QStringLiteral("Live &preview"), {QKeySequence(Qt::Key_P)},
                           [this] { TogglePreview(); });
    preview->setCheckable(true);
    add(view, "glows", QStringLiteral("&Glows"), {QKeySequence(Qt::Key_F7)}, [this] { ShowGlows(); });
    QAction* actual = add(view, "openActual", QStringLiteral("Open pictures at actual &size"), {}, [this](bool on) {
        Settings().setValue(QStringLiteral("view/openAtActualSize"), on);
    });
    actual->setCheckable(true);
    actual->setChecked(Settings().value(QStringLiteral("view/openAtActualSize"), false).toBool());
    QAction* panel = add(view, "panel", QStringLiteral("Pa&nel"), {QKeySequence(Qt::Key_F9)}, [this](bool on) {
        Settings().setValue(QStringLiteral("view/panel"), on);
        if (controlsInPanel()) m_panel->setVisible(on);
    });
    panel->setCheckable(true);
    panel->setChecked(Settings().value(QStringLiteral("view/panel"), true).toBool());
    panel->setEnabled(false);  // at the default width the controls stand below the picture

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    add(help, "keys", QStringLiteral("&Keys and mouse"), {QKeySequence(Qt::Key_F1)}, [this] { ShowKeys(); });
    add(help, "about", QStringLiteral("&About Tavik"), {}, [this] {
        QMessageBox::about(this, QStringLiteral("About Tavik"),
                           QStringLiteral("<h3>Tavik %1</h3><p>Paints glowing spots onto a picture with the mouse: "
                                          "round, stepped glows, or glows in the shape of the pure-white pixels of a "
                                          "mask picture.</p><p>Licence: proprietary; all rights reserved by the Tavik "
                                          "developers.</p>")
                               .arg(QStringLiteral(TAVIK_VERSION)));
    });
    // what the status bar said last, whole, to be read again after it went
    help->addSeparator();
    QAction* last = add(help, "lastReport", QStringLiteral("&Last report"), {},
                        [this] { say(action("lastReport")->data().toString()); });
    last->setEnabled(false);
    m_recent = Settings().value(QStringLiteral("files/recent")).toStringList().mid(0, kRecentFiles);
    rebuildRecentMenu();
}

QList<QAction*> frmTavik::actions() const {
    QList<QAction*> all;
    for (QMenu* menu : menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        for (QAction* a : menu->actions())
            if (m_actions.values().contains(a)) all << a;
    return all;
}

void frmTavik::buildStatusBar() {
    auto label = [this](const QString& name) {
        auto* l = new QLabel(this);
        l->setAccessibleName(name);
        statusBar()->addPermanentWidget(l);
        return l;
    };
    previewStatus = label(QStringLiteral("Preview"));
    positionStatus = label(QStringLiteral("Pointer position"));
    pictureStatus = label(QStringLiteral("Picture"));
    zoomStatus = label(QStringLiteral("Zoom"));
    statusBar()->setSizeGripEnabled(true);
    connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString& shown) {
        if (shown.isEmpty()) statusBar()->setToolTip(QString());
    });
}

void frmTavik::buildGlowsPanel() {
    m_glowsPanel = new GlowsPanel(m_document);
    m_glowsDock = new QDockWidget(QStringLiteral("Glows"), this);
    m_glowsDock->setObjectName(QStringLiteral("glowsPanel"));
    m_glowsDock->setWidget(m_glowsPanel);
    addDockWidget(Qt::RightDockWidgetArea, m_glowsDock);
    m_glowsDock->hide();
    // the stroke the panel has selected is outlined on the picture while the panel shows
    auto outline = [this] {
        const int index = m_glowsPanel->selectedStroke();
        picImage->setOutline(index >= 0 && m_glowsDock->isVisible() ? m_document.strokes()[index].reach() : QRect());
    };
    connect(m_glowsPanel, &GlowsPanel::selectionChanged, this, outline);
    connect(&m_document, &PaintingDocument::strokesChanged, this, outline);
    connect(m_glowsDock, &QDockWidget::visibilityChanged, this, outline);
    auto warn = [this](const QString& problem) {
        if (!problem.isEmpty()) warningBox.show(this, problem);
    };
    connect(m_glowsPanel, &GlowsPanel::editFailed, this, warn);
    connect(m_glowsPanel, &GlowsPanel::restyleAsked, this, [this, warn](int index) {
        // the four fields and the mask check box, as a press would read them
        const std::optional<GlowSettings> glow = m_fields->read();
        QString problem;
        if (glow && !m_document.restyleStroke(index, *glow, &problem)) warn(problem);
    });
    connect(picImage, &PictureBox::outlineDragged, this, [this, warn](int dx, int dy) {
        const int index = m_glowsPanel->selectedStroke();
        QString problem;
        if (index >= 0 && !m_document.moveStroke(index, dx, dy, &problem)) warn(problem);
    });
    connect(m_glowsPanel, &GlowsPanel::done, this, [this] { picImage->setFocus(Qt::ShortcutFocusReason); });
}

void frmTavik::ShowGlows() {
    if (!m_glowsDock->isVisible() && !m_glowsDock->isFloating() && !controlsInPanel() &&
        !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        // The panel stands beside the picture: the window grows by the controls' width, which moves them
        // into their own panel there, the Glows panel below them, and the picture box keeps at least its
        // size (more where the panel gives way to it).
        const int room = m_area->controlsSize().width() +
                         style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, this);
        // as far as the screen's free area allows, moving left where the right has no room
        const QRect free = screen() ? screen()->availableGeometry() : QRect();
        const int grow = free.isEmpty() ? room : std::clamp(free.width() - frameGeometry().width(), 0, room);
        const int overflow = free.isEmpty() ? 0 : frameGeometry().right() + grow - free.right();
        if (overflow > 0) move(x() - overflow, y());
        resize(width() + grow, height());
    }
    m_glowsDock->show();
    m_glowsDock->raise();
    m_glowsPanel->takeFocus();
}

void frmTavik::ShowKeys() {
    if (!m_keys) m_keys = new KeysWindow(actions(), this);
    m_keys->show();
    m_keys->raise();
}

void frmTavik::rememberRecent(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    m_recent.removeAll(absolute);
    m_recent.prepend(absolute);
    m_recent = m_recent.mid(0, kRecentFiles);
    Settings().setValue(QStringLiteral("files/recent"), m_recent);
    rebuildRecentMenu();
}

void frmTavik::rebuildRecentMenu() {
    m_recentMenu->clear();
    for (int i = 0; i < m_recent.size(); ++i) {
        const QString path = m_recent[i];
        QAction* a = m_recentMenu->addAction(QStringLiteral("&%1 %2").arg((i + 1) % 10).arg(QFileInfo(path).fileName()));
        a->setToolTip(path);
        connect(a, &QAction::triggered, this, [this, path] { OpenPicture(path); });
    }
    m_recentMenu->setEnabled(!m_recent.isEmpty());
}

void frmTavik::updateUndoRedo() {
    // named after what they would put back, as editors do ("Undo Stroke")
    const EditHistory& history = m_document.history();
    for (const auto& [name, text, what] : {std::tuple{"undo", "&Undo", history.undoName()},
                                           std::tuple{"redo", "&Redo", history.redoName()}}) {
        QAction* a = action(QString::fromLatin1(name));
        a->setEnabled(!what.isEmpty());
        a->setText(what.isEmpty() ? QString::fromLatin1(text) : QStringLiteral("%1 %2").arg(QString::fromLatin1(text), what));
    }
}

QString frmTavik::shownName() const {
    const QString path = m_savedFile.isEmpty() ? m_document.picturePath() : m_savedFile;
    return path.isEmpty() ? QString() : QFileInfo(path).fileName();
}

void frmTavik::updateTitle() {
    // the file Ctrl+S writes, once the picture was saved: after Save As, the new one
    const QString name = shownName();
    // Qt's modified mark stands where [*] is, while painting is not saved
    setWindowTitle(name.isEmpty() ? QStringLiteral("%1[*]").arg(QString::fromLatin1(kTitle))
                                  : QStringLiteral("%1[*] \u2013 %2").arg(name, QString::fromLatin1(kTitle)));
    setWindowModified(hasUnsavedPainting());
}

void frmTavik::updateStatus() {
    zoomStatus->setText(CanvasView::zoomText(picImage->view().zoom()));
    pictureStatus->setText(m_document.picture().isNull()
                               ? QString()
                               : QStringLiteral("%1, %2").arg(shownName(), SizeOf(m_document.picture().size())));
    previewStatus->setText(m_preview ? QStringLiteral("Preview") : QString());
}

QString frmTavik::shortForm(const QString& report, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(report) <= width) return report;
    // as many whole words as fit before the ellipsis
    const QString more = QStringLiteral("\u2026");
    QString fits;
    for (qsizetype end = report.indexOf(u' '); end > 0; end = report.indexOf(u' ', end + 1)) {
        const QString words = report.left(end);
        if (metrics.horizontalAdvance(words + QLatin1Char(' ') + more) > width) break;
        fits = words;
    }
    return fits.isEmpty() ? more : fits + QLatin1Char(' ') + more;
}

void frmTavik::say(const QString& message) {
    // The status bar's message has the room its permanent parts leave; a longer report shows shortened
    // there, and whole in its tooltip and in the Help menu.
    // (as QStatusBar lays it out: from 6 pixels in up to 2 before the first permanent part, or 12 before
    // the right edge)
    int right = statusBar()->width() - 12;
    for (QLabel* part : {previewStatus, positionStatus, pictureStatus, zoomStatus})
        if (part->isVisible()) right = std::min(right, part->x() - 2);
    const int room = right - 6;
    statusBar()->showMessage(shortForm(message, statusBar()->fontMetrics(), room), 6000);
    statusBar()->setToolTip(message);
    QAction* last = action("lastReport");
    last->setText(QStringLiteral("&Last report: %1").arg(QString(message).replace(u'&', QStringLiteral("&&"))));
    last->setData(message);
    last->setEnabled(true);
}

void frmTavik::changeView(const std::function<void(CanvasView&)>& change) {
    change(picImage->view());
    picImage->viewChanged();
}

void frmTavik::connectControls() {
    // the boxes show the document
    connect(&m_document, &PaintingDocument::canvasChanged, picImage, &PictureBox::sourceChanged);
    connect(&m_document, &PaintingDocument::canvasReplaced, this, [this] {
        // the picture's values shown through its own colour profile
        picImage->setPictureProfile(PictureFile::of(m_document.pictureFile()).iccProfile);
        picImage->sourceReplaced();
        updateTitle();
        updateStatus();
    });
    connect(&m_document, &PaintingDocument::maskChanged, picMask, &PictureBox::sourceReplaced);
    connect(&m_document, &PaintingDocument::pictureRestored, this,
            [this] {
                BackgroundPath = m_document.picturePath();
                m_pictureStamp = {};  // the next refresh reads the file again
            });
    connect(&m_document, &PaintingDocument::stateChanged, this, &frmTavik::updateTitle);
    connect(&m_document, &PaintingDocument::stateChanged, this, &frmTavik::updateUndoRedo);
    connect(&m_document, &PaintingDocument::canvasReplaced, this, &frmTavik::updateUndoRedo);
    connect(picImage, &PictureBox::viewMoved, this, [this] {
        mdlTavik::SetParallelPixels(picImage->view().zoom() < 1.0 ? kZoomedOutParallelPixels : 0);
        updateStatus();
    });

    // the pointer on the picture; the document makes the strokes of it
    connect(picImage, &PictureBox::mouseDown, this, &frmTavik::picImage_MouseDown);
    connect(picImage, &PictureBox::mouseMove, this, &frmTavik::picImage_MouseMove);
    connect(picImage, &PictureBox::mouseUp, &m_document, &PaintingDocument::release);
    connect(cmdLoadImage, &QPushButton::clicked, this, &frmTavik::cmdLoadImage_Click);
    connect(cmdMask, &QPushButton::clicked, this, &frmTavik::cmdMask_Click);
    connect(cmdRefreshPicture, &QPushButton::clicked, this,
            [this] { reloadAsEdit(QStringLiteral("Reload"), [this] { cmdRefreshPicture_Click(); }); });
    connect(cmdRndColors, &QPushButton::clicked, this, &frmTavik::cmdRndColors_Click);
    // Enter in the mask path loads that file as the mask
    connect(txtMaskPath, &QLineEdit::returnPressed, this, &frmTavik::LoadMask);
}

bool frmTavik::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason)
        if (auto* control = qobject_cast<QWidget*>(watched);
            control && control->window() == this && control != picImage) {
            // The keys never go to a control scrolled out of sight, however the focus came to it: from
            // the picture into the panel, by a shortcut, back from a menu. (A click finds it in sight; the
            // picture box takes whatever room the window has, and is not scrolled to.)
            // The whole control where it fits, else its start; once the focus has moved, after the scroll
            // area's own Tab handling (which centres a control wider than the panel, and shows no more of
            // a text field than its text cursor).
            QTimer::singleShot(0, control, [control] {
                for (QWidget* up = control->parentWidget(); up; up = up->parentWidget())
                    if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                        if (scroll->widget() && scroll->widget()->isAncestorOf(control))
                            BringIntoView(*scroll, control);
                        break;
                    }
            });
        }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return QMainWindow::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus->window() != this) return QMainWindow::eventFilter(watched, event);
    // Escape in a field gives the keys back to the picture
    if (key->key() == Qt::Key_Escape && event->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(focus)) {
        picImage->setFocus(Qt::ShortcutFocusReason);
        return true;
    }
    // Space held moves the picture with a left drag while it is the picture's: the pointer over it or the
    // focus in it; elsewhere it presses a focused button as usual, and a text field types it
    if (key->key() == Qt::Key_Space && !qobject_cast<QLineEdit*>(focus)) {
        const bool picturesSpace = focus == picImage || picImage->underMouse();
        if (event->type() == QEvent::KeyRelease && !key->isAutoRepeat()) picImage->setPanMode(false);
        if (!picturesSpace) return QMainWindow::eventFilter(watched, event);
        if (event->type() == QEvent::KeyPress && !key->isAutoRepeat()) picImage->setPanMode(true);
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void frmTavik::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!m_shownOnce) {
        picImage->setFocus(Qt::OtherFocusReason);
        // the window manager frames the window after it is shown, at once or a moment later
        if (m_placed) {
            QTimer::singleShot(0, this, &frmTavik::keepFrameOnScreen);
            QTimer::singleShot(400, this, &frmTavik::keepFrameOnScreen);
        }
    }
    m_shownOnce = true;
}

QMargins frmTavik::frame() const {
    // the frame the window manager puts round the window: known once it is shown, else as it was last
    QMargins margins = isVisible() && windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QVariantList kept = Settings().value(QStringLiteral("window/frame")).toList();
    if (margins.isNull() && kept.size() == 4)
        margins = QMargins(kept[0].toInt(), kept[1].toInt(), kept[2].toInt(), kept[3].toInt());
    return margins;
}

QSize frmTavik::startSize(QSize room) const {
    const QSize design = defaultSize();
    if (design.width() <= room.width() && design.height() <= room.height()) return design;
    // the panel beside a picture box as wide as the design's where the screen allows, with room for the
    // panel's scroll bar where the screen is too short for it
    const int panel = m_area->controlsSize().width() +
                      style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, this) +
                      style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return QSize(std::min(room.width(), design.width() + panel), std::min(room.height(), design.height()));
}

void frmTavik::placeWithin(const QRect& free, const QMargins& margins) {
    resize(startSize(free.size() - QSize(margins.left() + margins.right(), margins.top() + margins.bottom())));
    QRect outer = geometry().marginsAdded(margins);
    outer.moveCenter(free.center());
    move(std::max(outer.left(), free.left()), std::max(outer.top(), free.top()));
    arrangeControls();
}

void frmTavik::placeOnScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    m_placed = true;
    const QMargins margins = frame();
    // as the user left it, when that still fits a screen, frame and all
    const QByteArray kept = Settings().value(QStringLiteral("window/geometry")).toByteArray();
    if (!kept.isEmpty() && restoreGeometry(kept)) {
        restoreState(Settings().value(QStringLiteral("window/panel")).toByteArray());
        m_userPanelWidth = Settings().value(QStringLiteral("window/panelWidth"), 0).toInt();
        const QRect outer = isVisible() ? frameGeometry() : geometry().marginsAdded(margins);
        for (const QScreen* s : QGuiApplication::screens())
            if (s->availableGeometry().contains(outer)) return arrangeControls();
    }
    setWindowState(Qt::WindowNoState);
    placeWithin(screen->availableGeometry(), margins);
}

void frmTavik::keepFrameOnScreen() {
    if (!isVisible() || !windowHandle() || !screen()) return;
    const QMargins margins = windowHandle()->frameMargins();
    Settings().setValue(QStringLiteral("window/frame"),
                        QVariantList{margins.left(), margins.top(), margins.right(), margins.bottom()});
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    const QRect free = screen()->availableGeometry();
    if (!free.contains(frameGeometry())) placeWithin(free, margins);
}

void frmTavik::Load() {
    const float secondsSinceMidnight = float(QTime::currentTime().msecsSinceStartOfDay()) / 1000.0f;
    std::uint32_t seed;
    std::memcpy(&seed, &secondsSinceMidnight, sizeof seed);
    m_random.seed(seed);

    BackgroundPath = startPicture();
    txtMaskPath->setText(m_programFolder + QStringLiteral("/Mask_2.bmp"));

    static constexpr int kPresets[10][3] = {{25, 15, 50}, {50, 20, 10}, {15, 40, 5},  {10, 20, 60},
                                            {5, 15, 40},  {60, 15, 35}, {30, 20, 15}, {15, 0, 60},
                                            {60, 15, 0},  {7, 20, 0}};
    for (int i = 0; i < 10; ++i) SetPresetColor(i, kPresets[i][0], kPresets[i][1], kPresets[i][2]);

    if (!m_startMask.isEmpty()) {
        const QString defaultPath = txtMaskPath->text();
        txtMaskPath->setText(m_startMask);
        const qint64 before = m_document.mask().cacheKey();
        LoadMask();
        if (m_document.mask().cacheKey() == before) txtMaskPath->setText(defaultPath);
    }
    if (!m_startBackground.isEmpty()) {
        const QString defaultPath = BackgroundPath;
        BackgroundPath = m_startBackground;
        LoadBackground();
        if (!m_document.picture().isNull()) {
            // a picture the user named opens as one opened from the menu
            showOpened();
            rememberRecent(BackgroundPath);
            return m_document.markSaved();
        }
        BackgroundPath = defaultPath;
    }
    LoadBackground();
    m_document.markSaved();
}

void frmTavik::SetPresetColor(double index, double red, double green, double blue) {
    const double i = std::nearbyint(index);
    if (!(i >= 0 && i <= 9)) return;
    auto channel = [](double v) { return std::uint8_t(std::clamp(std::nearbyint(v), 0.0, 255.0)); };
    PresetColors[std::size_t(i)] = {channel(red), channel(green), channel(blue)};
}

void frmTavik::LoadBackground() {
    m_newPicture = false;
    m_layeredShown = false;
    if (m_runner.isBusy()) return;
    // The picture shown is a decoded copy of the file: while the file on disk is the same, a reload
    // restores it from that copy, so a drag with "Refresh on each click" decodes nothing.
    const FileStamp stamp = FileStamp::of(BackgroundPath);
    if (!m_document.picture().isNull() && BackgroundPath == m_document.picturePath() && m_pictureStamp.exists &&
        stamp == m_pictureStamp)
        return m_document.refresh();
    LoadedPicture loaded = m_runner.read(this, BackgroundPath);
    if (!loaded.ok()) {
        warningBox.show(this, QString::fromLatin1(kBackgroundError), loaded.problem);
        m_document.refresh();
        return;
    }
    // a layered file of Tavik's: the photo as the picture, its glows as the layer over it
    const bool layered = !loaded.layerGlows.isNull();
    QString problem;
    const PaintingDocument::Change change =
        m_document.setPicture(layered ? loaded.layerPicture : std::move(loaded.picture), BackgroundPath,
                              loaded.file, &problem);
    if (change == PaintingDocument::Change::Refused) {
        warningBox.show(this, QString::fromLatin1(kBackgroundError), problem);
        m_document.refresh();
        return;
    }
    m_pictureStamp = stamp;
    if (layered && !layered_picture::Restore(m_document, loaded, &problem))
        warningBox.show(this, QString::fromLatin1(kBackgroundError), problem);
    m_layeredShown = layered;
    // a refresh of a changed file keeps the view; a new background starts at the default one, and has
    // no file to save to yet
    if (change == PaintingDocument::Change::NewPicture) {
        newPictureShown();
        m_newPicture = true;
        if (!picImage->view().isDefault()) changeView([](CanvasView& v) { v.reset(); });
    }
}

void frmTavik::LoadMask() {
    if (m_runner.isBusy()) return;
    const LoadedPicture loaded = m_runner.read(this, txtMaskPath->text());
    if (!loaded.ok()) return warningBox.show(this, QString::fromLatin1(kMaskError), loaded.problem);
    m_document.setMask(loaded.picture);
}

void frmTavik::picImage_MouseDown(int, int, float X, float Y) { pointerAt(true, X, Y); }

void frmTavik::picImage_MouseMove(int Button, int, float X, float Y) {
    if (Button == 1) pointerAt(false, X, Y);
}

void frmTavik::pointerAt(bool press, float x, float y) {
    // a press whose release went elsewhere (a warning box) ends its stroke here
    if (press) m_document.release();
    picImage->clearOverlay();  // a press paints for real
    // Fields are checked first, so bad text neither paints nor erases anything.
    const std::optional<GlowSettings> glow = m_fields->read();
    const auto reload = [this] {
        if (chkRefresh->isChecked()) LoadBackground();
    };
    QString problem;
    const bool painted = press ? m_document.press(glow, x, y, reload, &problem)
                               : m_document.moveTo(glow, x, y, reload, &problem);
    if (!painted) warningBox.show(this, problem);
}

void frmTavik::TogglePreview() {
    m_preview = !m_preview;
    action("preview")->setChecked(m_preview);
    if (!m_preview) {
        picImage->clearOverlay();
        m_document.releasePreview();
    }
    updateStatus();
}

void frmTavik::previewAt(float x, float y) {
    positionStatus->setText(QStringLiteral("%1, %2").arg(std::floor(x)).arg(std::floor(y)));
    if (!m_preview) return;
    // what a press here would paint, over a copy of the part of the canvas the view shows it from
    const std::optional<GlowSettings> glow = m_fields->read(false);
    const QRect reach = glow ? m_document.reachOf(*glow, x, y) & m_document.shownRect() : QRect();
    const QRect box = picImage->view().boxRectOf(reach);
    if (!glow || box.isEmpty()) return picImage->clearOverlay();
    const QRect from = picImage->view().footprint(box);
    picImage->setOverlay(m_document.stampedCopy(*glow, x, y, from), from.topLeft(), box);
}

void frmTavik::cmdLoadImage_Click() {
    // the user's pictures folder at first, then the one chosen from last
    CommonDialog1.InitDir = CommonDialog1.lastFolder().isEmpty() ? m_picturesFolder : CommonDialog1.lastFolder();
    CommonDialog1.Flags = CommonDialog::kFileMustExist;
    // A cancelled dialog ends here, silently; so does a cancelled question about unsaved painting.
    if (!CommonDialog1.ShowOpen(this)) return;
    OpenPicture(CommonDialog1.FileName);
}

void frmTavik::OpenPicture(const QString& path) {
    if (m_runner.isBusy()) return;
    if (!mayLosePainting(QStringLiteral("opening %1").arg(QFileInfo(path).fileName()))) return;
    reloadAsEdit(QStringLiteral("Open"), [this, path] {
        BackgroundPath = path;
        LoadBackground();
    });
    if (!m_newPicture) return;
    showOpened();
    rememberRecent(path);
    say(QStringLiteral("Opened %1 (%2)").arg(QFileInfo(path).fileName(), SizeOf(m_document.picture().size())));
}

void frmTavik::showOpened() {
    const bool actual = action("openActual")->isChecked();
    changeView([actual](CanvasView& v) {
        v.reset();
        // larger than the box: fitted (never above actual size) and centred; smaller: at the top-left
        if (!actual && v.fitZoom() < 1.0) v.fit();
    });
}

void frmTavik::cmdMask_Click() {
    const QString defaultMask = m_programFolder + QStringLiteral("/Mask_1.bmp");
    CommonDialog1.FileName = defaultMask;
    CommonDialog1.ShowOpen(this);
    txtMaskPath->setText(CommonDialog1.FileName.isEmpty() ? defaultMask : CommonDialog1.FileName);
    LoadMask();
}

void frmTavik::TextAsMask() {
    m_document.endEdit();
    if (m_runner.isBusy()) return;
    const std::optional<TextAnswer> answer = askForText(this, m_maskText, m_maskFont);
    if (!answer) return;
    const QImage mask = TextMaskDialog::render(answer->text, answer->font);
    if (mask.isNull()) return;
    m_maskText = answer->text;
    m_maskFont = answer->font;
    // the mask is no file's now; the log keeps it as it keeps any mask a stamp used
    txtMaskPath->clear();
    m_document.setMask(mask);
    chkUseMask->setChecked(true);
    say(QStringLiteral("The mask is the text \u201c%1\u201d (%2)").arg(m_maskText, SizeOf(mask.size())));
}

void frmTavik::cmdRefreshPicture_Click() { LoadBackground(); }

void frmTavik::cmdRndColors_Click() {
    double u = std::uniform_real_distribution<double>(0.0, 1.0)(m_random);
    if (u >= 1.0) u = std::nextafter(1.0, 0.0);  // the distribution may round up to its bound
    PresetIndex = std::uint8_t(std::nearbyint(u * 9.0));
    txtRed->setText(QString::number(PresetColors[PresetIndex][0]));
    txtGreen->setText(QString::number(PresetColors[PresetIndex][1]));
    txtBlue->setText(QString::number(PresetColors[PresetIndex][2]));
}

void frmTavik::describeControls() {
    Label2->setBuddy(txtRed);
    Label3->setBuddy(txtGreen);
    Label4->setBuddy(txtBlue);
    Label1->setBuddy(txtRadius);
    const struct {
        QWidget* control;
        const char* name;
        const char* description;
        bool tooltip;
    } controls[] = {
        {picImage, "Picture", "The picture to paint on: click or drag to add glows.", false},
        {picMask, "Mask", "The mask: the masked glow takes the shape of its pure-white pixels.", false},
        {txtRed, "Red", "Red added per step of the glow, a number from 0 to 255.", true},
        {txtGreen, "Green", "Green added per step of the glow, a number from 0 to 255.", true},
        {txtBlue, "Blue", "Blue added per step of the glow, a number from 0 to 255.", true},
        {txtRadius, "Radius",
         "Radius of the glow in pixels: from 0 to 32767 with the mask, to 2147483647 without.", true},
        {txtMaskPath, "Mask file", "The mask picture's file; press Enter to load the file typed here.", true},
        {cmdRndColors, "Random colour", "Puts one of ten preset colours into the colour fields.", true},
        {chkRefresh, "Refresh on each click",
         "Reloads the picture before every glow, so only the newest shows.", true},
        {cmdMask, "Choose a mask", "Chooses the mask picture from a file.", true},
        {chkUseMask, "Use the mask", "Paints glows in the shape of the mask instead of round ones.", true},
        {cmdLoadImage, "Change background picture", "Chooses the picture to paint on from a file.", true},
        {cmdRefreshPicture, "Refresh picture", "Reloads the picture, taking away every glow.", true},
    };
    for (const auto& c : controls) {
        c.control->setAccessibleName(QString::fromUtf8(c.name));
        c.control->setAccessibleDescription(QString::fromUtf8(c.description));
        if (c.tooltip) c.control->setToolTip(QString::fromUtf8(c.description));
    }
}

void frmTavik::setUpKeysAndDrops() {
    // the first save offers the user's pictures folder; later ones the last name chosen
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty() || !QDir(pictures).exists()) pictures = QDir::homePath();
    m_picturesFolder = pictures;
    m_firstProposal = QDir(pictures).filePath(QStringLiteral("glow.png"));
    saveDialog.FileName = m_firstProposal;
    saveDialog.DefaultExt = QStringLiteral("png");
    saveDialog.Filters = {PictureKind::filter(true), QStringLiteral("All files (*)")};
    glowsDialog.FileName = QDir(pictures).filePath(QStringLiteral("glows.png"));
    glowsDialog.DefaultExt = QStringLiteral("png");
    glowsDialog.Title = QStringLiteral("Save Glows Only");
    glowsDialog.Filters = {QStringLiteral("PNG pictures (*.png)"), QStringLiteral("All files (*)")};
    logDialog.FileName = QDir(pictures).filePath(QStringLiteral("glow-log.json"));
    logDialog.DefaultExt = QStringLiteral("json");
    logDialog.Title = QStringLiteral("Save Painting Log");
    logDialog.Filters = {QStringLiteral("Painting logs (*.json)"), QStringLiteral("All files (*)")};
    CommonDialog1.Filters = {PictureKind::filter(false), QStringLiteral("All files (*)")};
    askToSave = [](QWidget* parent, const QString& before) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Tavik"),
                        QStringLiteral("The picture has painting that is not saved."),
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
        box.setInformativeText(QStringLiteral("Save it before %1?").arg(before));
        // answered from the keyboard as desktop questions are: Alt+S, Alt+D, Escape
        box.button(QMessageBox::Save)->setText(QStringLiteral("&Save"));
        box.button(QMessageBox::Discard)->setText(QStringLiteral("&Discard"));
        box.setDefaultButton(QMessageBox::Save);
        return QMessageBox::StandardButton(box.exec());
    };
    m_maskFont = TextMaskDialog::defaultFont(font());
    askForText = [](QWidget* parent, const QString& text, const QFont& font) -> std::optional<TextAnswer> {
        TextMaskDialog dialog(text, font, parent);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return TextAnswer{dialog.text(), dialog.chosenFont()};
    };
    askToReplace = [](QWidget* parent, const QString& name, const QString& detail) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Tavik"),
                        QStringLiteral("%1 already exists.").arg(QFileInfo(name).fileName()),
                        QMessageBox::Yes | QMessageBox::Cancel, parent);
        box.setInformativeText(detail.isEmpty() ? QStringLiteral("Do you want to replace it?")
                                                : detail + QStringLiteral(" Do you want to replace it?"));
        box.button(QMessageBox::Yes)->setText(QStringLiteral("&Replace"));
        box.setDefaultButton(QMessageBox::Cancel);
        return box.exec() == QMessageBox::Yes;
    };
    picImage->setMouseTracking(true);
    connect(picImage, &PictureBox::mouseHover, this, &frmTavik::previewAt);
    connect(picImage, &PictureBox::mouseLeft, this, [this] {
        picImage->clearOverlay();
        positionStatus->clear();
    });
    qApp->installEventFilter(this);
    picImage->setAcceptsPictureDrops(true);
    picMask->setAcceptsPictureDrops(true);
    connect(picImage, &PictureBox::pictureDropped, this, &frmTavik::DropBackground);
    connect(picMask, &PictureBox::pictureDropped, this, &frmTavik::DropMask);
    // the list of keys is the Help menu's; the picture only says where it is
    picImage->setToolTip(QStringLiteral("Click or drag to paint; F1 lists the keys"));
    picMask->setToolTip(QStringLiteral("Drop a picture file here to make it the mask."));
}

void frmTavik::reloadAsEdit(const QString& name, const std::function<void()>& reload) {
    m_document.endEdit();
    m_document.beginEdit(name);
    reload();
    m_document.endEdit();
    // the picture shown plain, or a layered file with its glows, as on disk: nothing is lost by closing now
    if (m_document.paintedArea().isEmpty() || m_layeredShown) m_document.markSaved();
}

void frmTavik::Undo() {
    QString problem;
    if (!m_document.undo(&problem) && !problem.isEmpty()) warningBox.show(this, problem);
}

void frmTavik::Redo() {
    QString problem;
    if (!m_document.redo(&problem) && !problem.isEmpty()) warningBox.show(this, problem);
}

void frmTavik::SavePaintingLog() {
    m_document.endEdit();
    if (!logDialog.ShowSave(this)) return;
    if (QFileInfo(logDialog.FileName).isFile() && !askToReplace(this, logDialog.FileName, QString())) return;
    const QString problem = PaintingLogFile::save(m_document.log(), logDialog.FileName);
    if (!problem.isEmpty()) return warningBox.show(this, problem);
    say(QStringLiteral("Saved the painting log %1").arg(QFileInfo(logDialog.FileName).fileName()));
}

bool frmTavik::saveTo(const QString& file) {
    m_document.endEdit();
    // the picture as painted now, at its own size (the box's margin is no part of it), with what the
    // picture's file held; the user's input waits meanwhile
    QString report, problem;
    // a layered kind keeps the picture and the glows apart, and the strokes; a 16-bit picture kept at 16
    // bits takes its glows apart, to add them to its own values
    const PictureSaver::Layers layers =
        layered_picture::LayersToSave(m_document, PictureSaver::formatFor(file), &problem);
    if (problem.isEmpty())
        problem = m_runner.save(this, m_document.ownSize(), file, PictureFile::of(m_document.pictureFile()), &report,
                                layers);
    if (!problem.isEmpty()) {
        warningBox.show(this, problem);
        return false;
    }
    m_document.markSaved();
    rememberRecent(file);
    m_lastSaveReport = QStringLiteral("Saved %1 (%2): %3")
                           .arg(QFileInfo(file).fileName(), SizeOf(m_document.pictureRect().size()), report);
    say(m_lastSaveReport);
    return true;
}

bool frmTavik::SavePicture() {
    if (m_savedFile.isEmpty()) return SavePictureAs();
    return saveTo(m_savedFile);
}

void frmTavik::proposeSaveName() {
    if (!m_savedFile.isEmpty()) {
        saveDialog.FileName = m_savedFile;
        return;
    }
    const QString picture = m_document.picturePath();
    if (picture.isEmpty() || picture == startPicture()) {
        // the start-up picture: the user's pictures folder, then the name chosen last
        if (saveDialog.FileName.isEmpty()) saveDialog.FileName = m_firstProposal;
        saveDialog.DefaultExt = QStringLiteral("png");
        return;
    }
    // in the picture's own folder, after its own name, in its own kind where the program writes it
    const QFileInfo info(picture);
    const QString extension = PictureSaver::extensionFor(PictureFile::of(m_document.pictureFile()).format);
    saveDialog.FileName = info.dir().filePath(info.completeBaseName() + QStringLiteral("-glow.") + extension);
    saveDialog.DefaultExt = extension;
}

bool frmTavik::SavePictureAs() {
    m_document.endEdit();
    if (m_runner.isBusy()) return false;
    proposeSaveName();
    if (!saveDialog.ShowSave(this)) return false;
    const QString name = saveDialog.FileName;
    if (PictureSaver::refusal(name).isEmpty() && QFileInfo(name).isFile()) {
        // what replacing a deeper picture with an 8-bit one loses is said before it is replaced; a save
        // that keeps 16 bits loses nothing of it, and a reduction elsewhere is said in the save's report
        const QImageReader existing(name);
        const int depth = QImage(1, 1, existing.imageFormat()).depth();
        const bool deeper = depth > 32 || existing.imageFormat() == QImage::Format_Grayscale16;
        const QString detail =
            deeper &&
                    PictureSaver::bitsWritten(PictureSaver::formatFor(name), PictureFile::of(m_document.pictureFile())) == 8
                ? QStringLiteral("It holds 16 bits per channel; the picture is painted and saved with 8.")
                : QString();
        if (!askToReplace(this, name, detail)) return false;
    }
    if (!saveTo(name)) return false;
    m_savedFile = name;
    updateTitle();
    updateStatus();
    return true;
}

void frmTavik::SaveGlowsOnly() {
    m_document.endEdit();
    if (m_runner.isBusy() || !glowsDialog.ShowSave(this)) return;
    const QString name = glowsDialog.FileName;
    if (PictureSaver::refusal(name).isEmpty() && QFileInfo(name).isFile() && !askToReplace(this, name, QString()))
        return;
    QString problem;
    const QImage glows = m_document.glowsImage(&problem);
    if (glows.isNull() && problem.isEmpty()) problem = QStringLiteral("The glows are not kept apart from this picture.");
    // the glows alone on black, in the picture's profile, to be added onto a picture elsewhere
    QString report;
    if (problem.isEmpty()) {
        PictureFile profile;
        profile.iccProfile = PictureFile::of(m_document.pictureFile()).iccProfile;
        problem = m_runner.save(this, glows, name, profile, &report);
    }
    if (!problem.isEmpty()) return warningBox.show(this, problem);
    say(QStringLiteral("Saved the glows as %1 (%2): %3").arg(QFileInfo(name).fileName(), SizeOf(glows.size()), report));
}

bool frmTavik::mayLosePainting(const QString& before) {
    m_document.endEdit();  // a stroke whose release went elsewhere counts
    if (!hasUnsavedPainting()) return true;
    const QMessageBox::StandardButton answer = askToSave(this, before);
    return answer == QMessageBox::Discard || (answer == QMessageBox::Save && SavePicture());
}

bool frmTavik::mayEndSession(const std::function<bool()>& mayAsk) {
    m_document.endEdit();
    if (!hasUnsavedPainting()) return true;
    if (mayAsk()) return mayLosePainting(QStringLiteral("the session ends"));
    const QFileInfo proposal(saveDialog.FileName.isEmpty() ? m_firstProposal : saveDialog.FileName);
    QString copy;
    for (int n = 1; copy.isEmpty() || QFileInfo::exists(copy); ++n)
        copy = proposal.dir().filePath(
            QStringLiteral("%1 (not saved at session end%2).png")
                .arg(proposal.completeBaseName(), n == 1 ? QString() : QStringLiteral(" %1").arg(n)));
    saveTo(copy);
    return true;
}

void frmTavik::newPictureShown() {
    m_savedFile.clear();
    updateTitle();
    updateStatus();
}

void frmTavik::closeEvent(QCloseEvent* event) {
    // a picture being read or saved is finished first
    if (m_runner.isBusy()) return event->ignore();
    const QScopedValueRollback asking(m_askingToClose, true);
    if (!mayLosePainting(QStringLiteral("closing"))) return event->ignore();
    Settings().setValue(QStringLiteral("window/geometry"), saveGeometry());
    Settings().setValue(QStringLiteral("window/panel"), saveState());
    Settings().setValue(QStringLiteral("window/panelWidth"), m_userPanelWidth);
    event->accept();
}

void frmTavik::CopyPicture() {
    // as it is seen: pictures on the clipboard carry no profile, so the values go as sRGB
    QImage copy = m_document.ownSize();
    picImage->displayTransform().apply(copy, copy.rect());
    QApplication::clipboard()->setImage(
        copy.convertToFormat(m_document.hasAlpha() ? QImage::Format_ARGB32 : QImage::Format_RGB32));
    say(QStringLiteral("Copied the picture (%1)").arg(SizeOf(copy.size())));
}

void frmTavik::DropBackground(const QString& path) { OpenPicture(path); }

void frmTavik::DropMask(const QString& path) {
    if (m_runner.isBusy()) return;
    txtMaskPath->setText(path);
    LoadMask();
}
