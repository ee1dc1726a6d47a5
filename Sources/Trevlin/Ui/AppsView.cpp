/*
 * Shows the app rows in a flat tree view and opens the editors that belong to them. A click or
 * Enter becomes rowChosen, which the page turns into an editing key in the UI state rather than
 * opening a dialog itself. The change of that key comes back through editingChanged, which
 * creates, replaces or closes the editor, so a key set from elsewhere takes the same path. When an
 * editor is done it clears its key, and that closes it. The two checkboxes are kept equal to the
 * model in both directions.
 */
#include "AppsView.h"

#include "AppsDelegates.h"
#include "ChartPoints.h"
#include "PaneTitle.h"
#include "Theme.h"
#include "ToneLabel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace trevlin::ui {

namespace {

// QT_TRANSLATE_NOOP only marks the text for the translation tools; tr() in the page's constructor
// looks it up. The context given here has to stay the class's full name, or that lookup finds no
// translation.
const char* kSystemTip = QT_TRANSLATE_NOOP(
    "trevlin::ui::AppsView",
    "Break \"Other / system\" down into the processes using CPU. Reads them from /proc every 5 seconds while "
    "this page is open.");

}  // namespace

// Table ------------------------------------------------------------------------------------

AppsTable::AppsTable(AppsTableModel& rows, QWidget* parent) : QTreeView(parent), rows_(rows) {
    // The order matters: resize modes and widths are kept by the header object, so it has to be in
    // place before they are set, and its sections exist only once the model is attached.
    setHeader(new AppsHeader(this));
    setModel(&rows_);
    setRootIsDecorated(false);
    setIndentation(0);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(false);
    // Without selection the view still has a current row that the arrow keys move; drawRow
    // outlines it.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);

    header()->setSectionResizeMode(AppsTableModel::appColumn, QHeaderView::Stretch);
    for (int i = AppsTableModel::totalColumn; i < AppsTableModel::kColumns; ++i) {
        header()->setSectionResizeMode(i, QHeaderView::Fixed);
        // The app column stretches and has no entry in kWidths, hence the shift by one:
        // totalColumn (1) takes kWidths[0] and ruleColumn (6) takes kWidths[5].
        header()->resizeSection(i, AppsLayout::kWidths[i - 1] + AppsLayout::kSpacing);
    }
    setItemDelegate(new AppsDelegate(this));
    // A column's own delegate takes precedence over the general one set above, so these two
    // columns are never drawn by AppsDelegate.
    setItemDelegateForColumn(AppsTableModel::lastColumn, new SparklineDelegate(this));
    setItemDelegateForColumn(AppsTableModel::ruleColumn, new PillDelegate(this));

    // Headings and status lines run across the columns.
    spanLines(0, rows_.rowCount() - 1);
    // The view holds the spans, not the model, so new rows need theirs set as they arrive. Nothing
    // sets a span again later, which relies on a row keeping its kind for as long as it exists.
    // For an empty table the call above gets last = -1 and does nothing.
    connect(&rows_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { spanLines(first, last); });
    connect(this, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { emit rowChosen(index.row(), index.column()); });
}

void AppsTable::spanLines(int first, int last) {
    for (int i = first; i <= last; ++i) {
        const auto kind = rows_.row(i).kind;
        setFirstColumnSpanned(i, {}, kind == AppsRow::Kind::heading || kind == AppsRow::Kind::status ||
                                         kind == AppsRow::Kind::empty);
    }
}

std::optional<QPoint> AppsTable::rowCentre(const std::string& key) const {
    for (int i = 0; i < rows_.rowCount(); ++i) {
        const AppsRow& r = rows_.row(i);
        // System rows carry a process id as their key, so the key alone is not enough;
        // opensRuleEditor() limits the match to app and not-running rows. "Other / system" is
        // found by its kind.
        const bool hit = key.empty() ? r.kind == AppsRow::Kind::other : (r.key == key && r.opensRuleEditor());
        if (!hit) continue;
        return visualRect(rows_.index(i, AppsTableModel::appColumn)).center();
    }
    return std::nullopt;
}

void AppsTable::keyPressEvent(QKeyEvent* event) {
    // Enter is used up here and reported without a column, which choose() takes as meaning the
    // whole row. Other keys, and Enter with no current row, keep the tree view's own handling.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        emit rowChosen(currentIndex().row(), std::nullopt);
        return;
    }
    QTreeView::keyPressEvent(event);
}

void AppsTable::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The row is painted first so that the outline lies on top of its cells.
    QTreeView::drawRow(painter, option, index);
    // Comparing row numbers is enough because the table has no nested rows; with no current index
    // the number is -1, which matches no row.
    if (!hasFocus() || index.row() != currentIndex().row()) return;
    // The keyboard's place: an outline in the desktop's focus colour.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter->setBrush(Qt::NoBrush);
    const int divider = rows_.row(index.row()).divider ? 1 : 0;
    // The inset of 1 keeps the 2 pixel pen inside the row, and a divider takes one more pixel at
    // the bottom: in a row 40 pixels high the outline's rectangle is 38 high, or 37 above a
    // divider.
    painter->drawRoundedRect(QRectF(option.rect).adjusted(1, 1, -1, -1 - divider), 5, 5);
    painter->restore();
}

// Page ---------------------------------------------------------------------------------------

AppsView::AppsView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model), rows_(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->setSpacing(10);

    auto* titleBar = new QHBoxLayout;
    titleBar->addWidget(new PaneTitle(tr("Apps"), this));
    titleBar->addStretch(1);
    systemBox_ = new QCheckBox(tr("Show system processes"), this);
    systemBox_->setFont(Theme::font(12));
    systemBox_->setToolTip(tr(kSystemTip));
    backgroundBox_ = new QCheckBox(tr("Show background apps"), this);
    backgroundBox_->setFont(Theme::font(12));
    titleBar->addWidget(systemBox_);
    titleBar->addSpacing(12);
    titleBar->addWidget(backgroundBox_);
    layout->addLayout(titleBar);
    // In render mode the rows' history is drawn from a seed, as the
    // Overview's chart is, and says so the same way.
    auto* sampleMark = new ToneLabel({}, ThemeColor::cap, this);
    sampleMark->setFont(Theme::font(10, QFont::Medium));
    layout->addWidget(sampleMark);
    auto markSample = [this, sampleMark] {
        // Marketing renders leave the mark out even when the history is sample data.
        const bool sample = model_.chartData().sample && !model_.renderMarketing();
        sampleMark->setText(sample ? QString::fromStdString(chartCaption(0, 0, true, false)) : QString());
        sampleMark->setVisible(sample);
    };
    // Called once by hand, since the signal reports only later changes. The label is the
    // connection's context, so the connection ends with it.
    markSample();
    connect(&model_, &AppModel::chartChanged, sampleMark, markSample);

    table_ = new AppsTable(rows_, this);
    layout->addWidget(table_, 1);

    // The boxes get their state before toggled is connected, so building the page writes nothing
    // back to the model. Later a change goes from box to model and back to setChecked, where it
    // stops, because toggled is not emitted when the state stays the same.
    systemBox_->setChecked(model_.settings().showSystemProcesses);
    backgroundBox_->setChecked(model_.ui().showBackgroundApps());
    connect(systemBox_, &QCheckBox::toggled, this, [this](bool on) { model_.setShowSystemProcesses(on); });
    connect(backgroundBox_, &QCheckBox::toggled, this, [this](bool on) { model_.ui().setShowBackgroundApps(on); });
    connect(&model_.ui(), &UiState::showBackgroundAppsChanged, this,
            [this] { backgroundBox_->setChecked(model_.ui().showBackgroundApps()); });
    connect(&model_, &AppModel::settingsChanged, this,
            [this] { systemBox_->setChecked(model_.settings().showSystemProcesses); });
    connect(&model_.ui(), &UiState::editingChanged, this, &AppsView::editingChanged);
    connect(table_, &AppsTable::rowChosen, this, &AppsView::choose);
    // A rule edit asked for before the page existed (from the panel, with no
    // window yet) opens once the page is in its window.
    if (model_.ui().editingPath() || model_.ui().editingSystemGroup())
        QMetaObject::invokeMethod(this, &AppsView::editingChanged, Qt::QueuedConnection);
}

AppsView::~AppsView() = default;

void AppsView::choose(int row, std::optional<int> column) {
    // Protects row(), which indexes the vector without a check of its own.
    if (row < 0 || row >= rows_.rowCount()) return;
    const AppsRow& r = rows_.row(row);
    if (r.opensRuleEditor()) {
        // App and not-running rows react in whichever column they are clicked. A system row needs
        // a group, and then reacts to Enter or to a click in the rule column only.
        model_.ui().setEditingPath(r.key);
    } else if (r.kind == AppsRow::Kind::system && r.group && (!column || *column == AppsTableModel::ruleColumn)) {
        model_.ui().setEditingSystemGroup(r.group);
    }
    // "Other / system" and the rest do not react.
}

void AppsView::editingChanged() {
    // The rule editor follows the model's editing key.
    const auto& path = model_.ui().editingPath();
    // An editor already open for this path is left alone, so a repeated signal does not throw away
    // what is being entered. A different path replaces the editor.
    if (path && (!ruleEditor_ || ruleEditor_->path() != *path)) {
        if (ruleEditor_) ruleEditor_->deleteLater();
        // The top-level window is the parent, not the page, so the window may destroy the editor
        // first; the QPointer then reads as null.
        ruleEditor_ = new RuleEditor(model_, *path, model_.displayName(*path), window());
        ruleEditor_->setOnDone([this] { model_.ui().setEditingPath(std::nullopt); });
        ruleEditor_->open();
    } else if (!path && ruleEditor_) {
        ruleEditor_->hide();
        // The editor's own done callback can lead here, so it must not be destroyed while its code
        // is still running. The pointer is cleared at once because the editor lives until the
        // event loop returns, and asking for the same path before then would otherwise find it and
        // open nothing.
        ruleEditor_->deleteLater();
        ruleEditor_ = nullptr;
    }
    const auto& group = model_.ui().editingSystemGroup();
    // The same three cases for the system-limit editor, driven by its own key and independent of
    // the rule editor above.
    if (group && (!systemEditor_ || systemEditor_->group() != *group)) {
        if (systemEditor_) systemEditor_->deleteLater();
        systemEditor_ = new SystemRuleEditor(model_, *group, window());
        systemEditor_->setOnDone([this] { model_.ui().setEditingSystemGroup(std::nullopt); });
        systemEditor_->open();
    } else if (!group && systemEditor_) {
        systemEditor_->hide();
        systemEditor_->deleteLater();
        systemEditor_ = nullptr;
    }
}

}  // namespace trevlin::ui
