/*
 * Lays out a sidebar beside a stack of pages and keeps two things in step with the model: the page
 * shown and whether the window can be seen. The section comes from the model through
 * sectionChanged to showSection. Visibility goes the other way: widget events and the native
 * window's expose events both end in reportVisibility. The panel button and its note stay hidden
 * until setPanelOpener gets a callable.
 */
#include "MainWindow.h"

#include "AppsView.h"
#include "AutomaticView.h"
#include "FocusRing.h"
#include "OverviewView.h"
#include "Sections.h"
#include "SettingsView.h"
#include "Sidebar.h"
#include "Symbols.h"
#include "TaskBarPresence.h"
#include "Theme.h"
#include "ToneLabel.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>

namespace trevlin::ui {

namespace {

/// The panel's way in when there is no tray: the gauge and the cores figure.
class PanelButton : public QAbstractButton {
public:
    PanelButton(AppModel& model, QWidget* parent) : QAbstractButton(parent), model_(model) {
        setFixedHeight(30);
        setCursor(Qt::PointingHandCursor);
        setToolTip("Trevlin");
        setAccessibleName("Trevlin");
        // The figure is read from the model at paint time, so a repaint is enough when it changes.
        // qOverload picks the update that takes no arguments.
        connect(&model_, &AppModel::labelChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF row = QRectF(rect()).adjusted(8, 2, -8, -2);
        if (isDown() || underMouse()) {
            QPainterPath bg;
            bg.addRoundedRect(row, 6, 6);
            p.fillPath(bg, Theme::withOpacity(Theme::primary(palette()), 0.08));
        }
        const QRectF gauge(row.left() + 8, row.center().y() - 8, 16, 16);
        Symbols::paintMenuBarIcon(p, gauge, Theme::primary(palette()));
        p.setPen(Theme::primary(palette()));
        p.setFont(Theme::monospaceFont(13, QFont::DemiBold));
        // The text starts 32 in: 8 before the gauge, 16 for it and 8 after.
        p.drawText(row.adjusted(32, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   QString::fromStdString(model_.labelText()));
        if (hasFocus()) paintFocusRing(p, row, 6, palette());
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (!clickOnEnter(*this, *event)) QAbstractButton::keyPressEvent(event);
    }

private:
    AppModel& model_;
};

}  // namespace

MainWindow::MainWindow(AppModel& model, QWidget* parent) : QWidget(parent, Qt::Window), model_(model) {
    setWindowTitle("Trevlin");
    setMinimumSize(kMinimumSize);
    resize(kInitialSize);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(1);
    layout->addWidget(splitter_);

    auto* side = new QWidget(splitter_);
    side->setMinimumWidth(Sidebar::kMinWidth);
    side->setMaximumWidth(Sidebar::kMaxWidth);
    auto* sideColumn = new QVBoxLayout(side);
    sideColumn->setContentsMargins(0, 0, 0, 8);
    sideColumn->setSpacing(0);
    sidebar_ = new Sidebar(model_, side);
    sideColumn->addWidget(sidebar_, 1);
    noTrayNote_ = new ToneLabel(tr("No system tray: Trevlin's panel opens from here."), side);
    noTrayNote_->setWordWrap(true);
    noTrayNote_->setFont(Theme::font(11));
    noTrayNote_->setContentsMargins(16, 0, 12, 4);
    noTrayNote_->hide();
    sideColumn->addWidget(noTrayNote_);
    panelButton_ = new PanelButton(model_, side);
    panelButton_->hide();
    sideColumn->addWidget(panelButton_);
    connect(panelButton_, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a click without an opener is ignored.
        if (!openPanel_) return;
        // The widget's position is relative to its parent; mapping its own corner gives the opener
        // a rectangle in screen coordinates.
        openPanel_(QRect(panelButton_->mapToGlobal(QPoint(0, 0)), panelButton_->size()));
    });

    pages_ = new QStackedWidget(splitter_);
    pages_->setAutoFillBackground(true);
    pages_->setBackgroundRole(QPalette::Base);
    // In the sidebar's order: a section's row is its page's index.
    for (Section s : kAllSections) pages_->addWidget(makePage(s));
    // The side column has to be index 0 and the pages index 1, because the stretch factors and
    // sizes below go by index. Extra width then goes to the pages.
    splitter_->addWidget(side);
    splitter_->addWidget(pages_);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({Sidebar::kIdealWidth, kInitialSize.width() - Sidebar::kIdealWidth});

    // Called once by hand, because the signal reports only later changes.
    showSection();
    connect(&model_.ui(), &UiState::sectionChanged, this, &MainWindow::showSection);
    TaskBarPresence::follow(this, model_);
}

MainWindow::~MainWindow() {
    // A window destroyed while on view may get no further event to report through, so the flag is
    // cleared here.
    if (model_.ui().windowVisible()) model_.ui().setWindowVisible(false);
}

QWidget* MainWindow::page(Section section) const { return pages_->widget(sidebar_->rowOf(section)); }

QWidget* MainWindow::makePage(Section section) {
    switch (section) {
        case Section::overview: return new OverviewView(model_);
        case Section::apps: return new AppsView(model_);
        case Section::automatic: return new AutomaticView(model_);
        case Section::settings: return new SettingsView(model_, AppUpdater::shared());
    }
    // A section without a case gets an empty page, which still takes up its index and keeps later
    // pages matched to their rows.
    return new QWidget;
}

void MainWindow::setPanelOpener(std::function<void(const QRect&)> open) {
    // An empty function takes the button and note away again, which is how Interface removes them
    // once a tray host appears.
    openPanel_ = std::move(open);
    panelButton_->setVisible(static_cast<bool>(openPanel_));
    noTrayNote_->setVisible(static_cast<bool>(openPanel_));
}

void MainWindow::showSection() { pages_->setCurrentIndex(sidebar_->rowOf(model_.ui().section())); }

bool MainWindow::event(QEvent* event) {
    const bool result = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Show:
        // The native window exists from the first show on: its exposure
        // (unmapped, minimised, on another desktop) counts too.
        if (!watchingHandle_ && windowHandle()) {
            windowHandle()->installEventFilter(this);
            watchingHandle_ = true;
        }
        reportVisibility();
        break;
    case QEvent::Hide:
    case QEvent::WindowStateChange:
        reportVisibility();
        break;
    default:
        break;
    }
    return result;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && event->type() == QEvent::Expose)
        // After the window has handled it, so `isExposed` is current.
        QMetaObject::invokeMethod(this, &MainWindow::reportVisibility, Qt::QueuedConnection);
    // The event is passed on and not consumed, since the native window still has to act on the
    // exposure.
    return QWidget::eventFilter(watched, event);
}

void MainWindow::reportVisibility() {
    // With no native window yet there is no exposure to ask about, so that alone does not make the
    // window count as unseen. Qt can call a minimised window visible, hence the separate check:
    // visible but minimised reports false.
    const bool exposed = !windowHandle() || windowHandle()->isExposed();
    model_.ui().setWindowVisible(isVisible() && !isMinimized() && exposed);
}

void MainWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
}

}  // namespace trevlin::ui
