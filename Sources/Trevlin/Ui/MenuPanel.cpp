/*
 * Lays out a fixed-width column of blocks once, then refills it from the model whenever one of
 * four model signals arrives. Actions go the other way: the widgets' signals call model
 * operations, and those that lead to the main window first ask the popup to close. App rows are
 * reused, so refreshApps() grows or trims the list to the model's length and rewrites each row in
 * place. The popup wraps this content, places it against an anchor rectangle and tells the model
 * when it is shown or hidden.
 */
#include "MenuPanel.h"

#include "AppIconView.h"
#include "CoreSplitBar.h"
#include "FooterButton.h"
#include "Legend.h"
#include "PanelTexts.h"
#include "Pill.h"
#include "QuestionRow.h"
#include "RowGroup.h"
#include "RulePill.h"
#include "Theme.h"
#include "ToggleSwitch.h"
#include "ToneLabel.h"
#include "Utf8.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace trevlin::ui {

namespace {

// Both the blocks' margins and the room left for app names are worked out from this, so the two
// stay in step.
constexpr int kSideInset = 14;
constexpr int kPillWidth = 96;
constexpr int kRowIcon = 18;

QString qs(const std::string& s) { return QString::fromStdString(s); }

/// A block with the panel's side insets and the given vertical padding.
QVBoxLayout* block(QWidget* w, int top, int bottom, int spacing = 0) {
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(kSideInset, top, kSideInset, bottom);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

// refresh() writes to widgets from every block, so it runs last, once all of them exist.
MenuPanelView::MenuPanelView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    quit = [] { QCoreApplication::quit(); };
    setFixedWidth(kWidth);
    setFont(Theme::font(13));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 4);
    column->setSpacing(0);

    // 1. The pending question.
    auto* questionBox = new QWidget(this);
    block(questionBox, 0, 0)->addWidget(question_ = new QuestionRow(questionBox));
    column->addWidget(questionBox);
    column->addWidget(questionDivider_ = new Divider(this));
    // The box has no vertical padding, so with the question hidden it adds no gap above the
    // header.
    question_->hide();
    questionDivider_->hide();
    connect(question_, &QuestionRow::answered, this, [this](const AutoQuestion& q, AutoAnswer a) {
        // q is a reference held by the emitter, and answering may lead to refresh(), which puts
        // another question into the same row. The copies stay valid throughout.
        const std::string path = q.path, name = q.name;
        model_.answer(path, name, a);
    });

    // 2. Header: the name, what limiting does, the main switch.
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(kSideInset, 12, kSideInset, 12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = new QLabel("Trevlin", header);
    title_->setFont(Theme::font(13, QFont::DemiBold));
    summary_ = new ToneLabel({}, header);
    summary_->setFont(Theme::font(11));
    // Where the desktop does not tell which app is in front, one line says so.
    frontNote_ = new ToneLabel({}, header);
    frontNote_->setFont(Theme::font(11));
    frontNote_->setWordWrap(true);
    frontNote_->hide();
    titles->addWidget(title_);
    titles->addWidget(summary_);
    titles->addWidget(frontNote_);
    headerRow->addLayout(titles, 1);
    masterSwitch_ = new ToggleSwitch(tr("Limiting enabled"), header);
    headerRow->addWidget(masterSwitch_, 0, Qt::AlignVCenter);
    // The click only tells the model. refreshHeader() sets the switch again from the settings, so
    // the model has the last word on its position.
    connect(masterSwitch_, &ToggleSwitch::clicked, this, [this](bool on) { model_.setMaster(on); });
    column->addWidget(header);

    // 3. Load: the figure, the savings, the cores bar and its legend.
    load_ = new QWidget(this);
    auto* loadColumn = block(load_, 0, 12, 6);
    auto* figureRow = new QHBoxLayout;
    figureRow->setSpacing(5);
    loadFigure_ = new QLabel(load_);
    loadFigure_->setFont(Theme::monospaceFont(15, QFont::DemiBold));
    loadCaption_ = new ToneLabel({}, load_);
    figureRow->addWidget(loadFigure_, 0, Qt::AlignBaseline);
    figureRow->addWidget(loadCaption_, 0, Qt::AlignBaseline);
    figureRow->addStretch(1);
    loadColumn->addLayout(figureRow);
    savings_ = new ToneLabel({}, ThemeColor::saved, load_);
    savings_->setFont(Theme::font(12));
    savings_->setToolTip(PanelTexts::kSavingsTooltip);
    loadColumn->addWidget(savings_);
    bar_ = new CoreSplitBar(load_, 8);
    loadColumn->addWidget(bar_);
    legend_ = new Legend(load_);
    loadColumn->addWidget(legend_);
    column->addWidget(load_);
    column->addWidget(new Divider(this));

    // 4. The busiest apps.
    apps_ = new QWidget(this);
    appsLayout_ = block(apps_, 4, 4, 2);
    measuring_ = new ToneLabel(tr("Measuring…"), apps_);
    measuring_->setContentsMargins(0, 4, 0, 4);
    appsLayout_->addWidget(measuring_);
    column->addWidget(apps_);
    column->addWidget(new Divider(this));

    // 5. The Automatic switch and the footer.
    auto* bottom = new QWidget(this);
    auto* bottomColumn = new QVBoxLayout(bottom);
    // The margin here is 14 - 6 = 8 and the Automatic row adds 6 back, so its text lines up with
    // the other blocks at 14, while the footer buttons reach 6 further out on each side.
    bottomColumn->setContentsMargins(kSideInset - 6, 4, kSideInset - 6, 0);
    bottomColumn->setSpacing(0);
    auto* autoRow = new QHBoxLayout;
    autoRow->setContentsMargins(6, 4, 6, 4);
    autoRow->addWidget(new QLabel(tr("Automatic mode"), bottom));
    autoRow->addStretch(1);
    autoSwitch_ = new ToggleSwitch(tr("Automatic mode"), bottom);
    autoRow->addWidget(autoSwitch_);
    connect(autoSwitch_, &ToggleSwitch::clicked, this, [this](bool on) { model_.setAutoEnabled(on); });
    bottomColumn->addLayout(autoRow);
    open_ = new FooterButton(tr("Open Trevlin…"), {}, bottom);
    quitButton_ = new FooterButton(tr("Quit"), tr("restores every app"), bottom);
    bottomColumn->addWidget(open_);
    bottomColumn->addWidget(quitButton_);
    connect(open_, &FooterButton::clicked, this, [this] {
        // The popup is hidden by this signal before the main window is asked for. The callback may
        // be unset, and calling an empty std::function would throw.
        emit dismissRequested();
        if (openMainWindow) openMainWindow();
    });
    connect(quitButton_, &FooterButton::clicked, this, [this] {
        // Every held process is let go before the application ends.
        model_.shutdownEngine();
        if (quit) quit();
    });
    column->addWidget(bottom);

    // The braces deduce a single type for the whole list, so a signal with a different signature
    // needs its own connect().
    for (auto signal : {&AppModel::snapshotChanged, &AppModel::savingsChanged, &AppModel::settingsChanged,
                        &AppModel::automaticChanged})
        connect(&model_, signal, this, &MenuPanelView::refresh);
    refresh();
}

// The header only forward-declares ToneLabel, and turning it into a QLabel pointer needs its
// definition, so these getters are defined here.
QLabel* MenuPanelView::summaryLabel() const { return summary_; }
QLabel* MenuPanelView::frontNoteLabel() const { return frontNote_; }
QLabel* MenuPanelView::loadCaptionLabel() const { return loadCaption_; }
QLabel* MenuPanelView::savingsLabel() const { return savings_; }

std::vector<PillButton*> MenuPanelView::pillButtons() const {
    std::vector<PillButton*> pills;
    for (const auto& row : rows_) pills.push_back(row.pill);
    return pills;
}

// Gives the text as displayed, so a long name comes back shortened with its ellipsis.
// AppRow::displayName keeps the full one.
std::vector<QString> MenuPanelView::rowNames() const {
    std::vector<QString> names;
    for (const auto& row : rows_) names.push_back(row.name->text());
    return names;
}

void MenuPanelView::refresh() {
    refreshQuestion();
    refreshHeader();
    refreshLoad();
    refreshApps();
}

// Only the first pending question is shown; the others wait until it leaves the model's list. With
// none left the row keeps its old content, hidden.
void MenuPanelView::refreshQuestion() {
    const auto& questions = model_.pendingQuestions();
    const bool asking = !questions.empty();
    if (asking)
        question_->setQuestion(questions.front(), model_.settings().autoTriggerCores, model_.settings().autoAction.value);
    question_->setVisible(asking);
    questionDivider_->setVisible(asking);
}

void MenuPanelView::refreshHeader() {
    const AppSettings& s = model_.settings();
    summary_->setText(qs(PanelTexts::limitingSummary(s.masterEnabled, s.autoEnabled)));
    masterSwitch_->setChecked(s.masterEnabled);
    autoSwitch_->setChecked(s.autoEnabled);
}

// The front-app note does not depend on a snapshot, so it is set before the early return. Without
// a snapshot the whole load block, savings included, is hidden and its labels are left as they
// were.
void MenuPanelView::refreshLoad() {
    const auto& snapshot = model_.snapshot();
    const auto frontNote = PanelTexts::frontUnknownLine(model_.frontAppKnown(), model_.frontUnknownReason());
    frontNote_->setVisible(frontNote.has_value());
    if (frontNote) frontNote_->setText(qs(*frontNote));
    load_->setVisible(snapshot.has_value());
    if (!snapshot) return;
    const int cores = model_.systemInfo().logicalCores;
    loadFigure_->setText(qs(PanelTexts::loadFigure(snapshot->totalCores)));
    loadCaption_->setText(qs(PanelTexts::loadCaption(cores)));
    const auto savings = PanelTexts::savingsLine(model_.savings());
    savings_->setVisible(savings.has_value());
    if (savings) savings_->setText(qs(*savings));
    bar_->setValues(snapshot->pCores, snapshot->eCores, cores);
    legend_->setValues(snapshot->pCores, snapshot->eCores);
}

// Builds an empty row, which refreshApps() then adds to the layout and fills. It has to run before
// the row is pushed onto rows_, because the size at that moment is the new row's index.
MenuPanelView::AppRow MenuPanelView::makeRow() {
    AppRow row;
    row.widget = new QWidget(apps_);
    auto* layout = new QHBoxLayout(row.widget);
    layout->setContentsMargins(0, 3, 0, 3);
    layout->setSpacing(8);
    row.icon = new AppIconView({}, kRowIcon, row.widget);
    row.name = new QLabel(row.widget);
    // Ignored keeps a long name from widening the row through its size hint; the label takes the
    // stretch the layout gives it.
    row.name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row.cores = new QLabel(row.widget);
    row.cores->setFont(Theme::monospaceFont(12));
    row.cores->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row.pill = new PillButton(kPillWidth, row.widget);
    layout->addWidget(row.icon);
    layout->addWidget(row.name, 1);
    layout->addWidget(row.cores);
    layout->addWidget(row.pill);
    // The row's current app, read at the click: rows are reused as the list changes.
    const size_t index = rows_.size();
    connect(row.pill, &PillButton::clicked, this, [this, index] {
        // A row that was just trimmed lives until the event loop deletes it, and its index may by
        // then be past the end.
        if (index >= rows_.size()) return;
        // Copied because the calls below may lead to refreshApps(), which overwrites or drops this
        // entry.
        const std::string path = rows_[index].path;
        emit dismissRequested();
        model_.editRule(path);
    });
    return row;
}

// Rows match apps by position, not by identity: row i shows apps[i], so an app that climbs in the
// list moves to another row. Going from three apps to five makes two rows, and going back to three
// drops the last two.
void MenuPanelView::refreshApps() {
    const std::vector<AppUsage> apps = model_.topApps();
    measuring_->setVisible(apps.empty());
    // The wording depends on whether a snapshot has arrived, so an empty list can read differently
    // before the first sample and after it.
    measuring_->setText(qs(PanelTexts::noAppsText(model_.snapshot().has_value())));
    while (rows_.size() < apps.size()) {
        rows_.push_back(makeRow());
        appsLayout_->addWidget(rows_.back().widget);
    }
    // Trimming from the back keeps the indexes captured by the remaining pills correct.
    while (rows_.size() > apps.size()) {
        // Later: the click that led here may still be on its way out of this row.
        rows_.back().widget->hide();
        rows_.back().widget->deleteLater();
        rows_.pop_back();
    }
    for (size_t i = 0; i < apps.size(); ++i) {
        const AppUsage& app = apps[i];
        AppRow& row = rows_[i];
        row.path = app.bundlePath;
        row.displayName = app.name;
        row.icon->setPath(qs(app.bundlePath));
        // The figure and the pill are set before the name's room is worked out, because that sum
        // reads their widths.
        row.cores->setText(qs(PanelTexts::appCores(app.cores)));
        row.pill->setPill(pill(model_, app.bundlePath));
        // The panel's width is fixed: the name gets what the other parts leave.
        const int room = kWidth - 2 * kSideInset - kRowIcon - row.pill->width() - row.cores->sizeHint().width() - 3 * 8;
        // The escaped form serves the label and both tooltips; displayName keeps the name as the
        // model gave it.
        const std::string name = escapeControls(app.name);
        // With a pill 96 wide and a figure 40 wide, the room is 330 - 28 - 18 - 96 - 40 - 24 =
        // 124, the last 24 being the three gaps between the four parts. The floor of 40 keeps a
        // negative or tiny width out of elidedText().
        row.name->setText(row.name->fontMetrics().elidedText(qs(name), Qt::ElideRight, std::max(40, room)));
        row.name->setToolTip(qs(name));
        // Why the limiter holds nothing new, where it cannot write its journal.
        std::string pillTip = PanelTexts::editRuleTooltip(name);
        // No status and an empty reason both leave the tooltip as it is; otherwise the reason goes
        // on a line of its own.
        if (auto status = model_.liveStatus(app.bundlePath); status && !status->notHolding.empty())
            pillTip += "\n" + status->notHolding;
        row.pill->setToolTip(qs(pillTip));
        row.widget->show();
    }
}

// The popup ---------------------------------------------------------------------------

QPoint panelPosition(const QRect& anchor, const QSize& panel, const QRect& screen) {
    constexpr int kGap = 4;
    const bool above = anchor.center().y() > screen.center().y();
    // QRect::bottom() is top + height - 1, hence the + 1. An icon 24 high at the top of the screen
    // has its bottom at 23, so the panel starts at 23 + 1 + 4 = 28.
    int y = above ? anchor.top() - kGap - panel.height() : anchor.bottom() + 1 + kGap;
    int x = anchor.center().x() - panel.width() / 2;
    // On a screen 1920 wide a panel of 330 may start at 1590 at most, so one centred at 1811 moves
    // from 1646 to 1590. The inner max keeps the upper limit from falling below the lower one,
    // which std::clamp() does not allow; a panel wider than the screen starts at its left edge.
    x = std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - panel.width()));
    y = std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - panel.height()));
    return {x, y};
}

MenuPanel::MenuPanel(AppModel& model, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), model_(model), view_(new MenuPanelView(model, this)) {
    setWindowTitle("Trevlin");
    auto* layout = new QVBoxLayout(this);
    // Leaves one pixel on each side for the outline drawn in paintEvent().
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(view_);
    // The window follows its layout's size hint, so it grows and shrinks as a refresh adds or
    // hides parts while it is open.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(view_, &MenuPanelView::dismissRequested, this, &QWidget::hide);
}

void MenuPanel::toggle(const QRect& anchor) {
    if (isVisible()) {
        hide();
        return;
    }
    // The click on the icon that closed the popup arrives right after it.
    if (QDateTime::currentMSecsSinceEpoch() - hiddenAt_ < 250) return;
    // If the popup hid at 1000 ms, a toggle at 1080 is taken for the same click and dropped, while
    // one at 1300 gets here. hiddenAt_ starts at 0, so the first toggle passes.
    showAt(anchor);
}

void MenuPanel::showAt(const QRect& anchor) {
    // The order matters: the content decides the size, the size decides the position, and the move
    // comes before show() so that the panel does not appear in its old place first.
    view_->refresh();
    adjustSize();
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    // screenAt() gives null for a point that lies on no screen. With no primary screen either, the
    // panel is shown without being moved.
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) move(panelPosition(anchor, size(), screen->availableGeometry()));
    show();
    raise();
    activateWindow();
}

// Reporting from the show and hide events keeps the model's flag right however the popup was
// opened or closed, including a close by the window system.
void MenuPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.ui().setPanelVisible(true);
}

void MenuPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Recorded for every kind of hide, which is what toggle() compares against.
    hiddenAt_ = QDateTime::currentMSecsSinceEpoch();
    model_.ui().setPanelVisible(false);
}

void MenuPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.setPen(Theme::withOpacity(Theme::primary(palette()), 0.2));
    // A one-pixel outline is drawn one past the rectangle's width and height, so it is shrunk by
    // one to keep the right and bottom edges visible.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace trevlin::ui
