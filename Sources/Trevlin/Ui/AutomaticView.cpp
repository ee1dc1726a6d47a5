/*
 * Builds the settings page for Automatic mode once and then keeps it equal to the model's
 * settings. A control passes the user's change to a model setter; the model's settingsChanged
 * signal runs refresh(), which sets the controls from the settings again, so the page shows what
 * the model holds, not what was clicked. The list of remembered decisions is the one part that is
 * torn down and rebuilt, and only when the decisions differ from those last shown. The accessors
 * at the end read the page's state back from its widgets.
 */
#include "AutomaticView.h"

#include "AppIconView.h"
#include "AutomaticViewControls.h"
#include "AutomaticViewTexts.h"
#include "PaneTitle.h"
#include "RowGroup.h"
#include "SettingRow.h"
#include "Theme.h"
#include "ToggleSwitch.h"
#include "ToneLabel.h"
#include "Utf8.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <optional>

namespace trevlin::ui {

namespace {

QString numberText(double value) {
    char text[32];
    // "%g" drops trailing zeros, so 2.0 reads "2" and 0.5 reads "0.5".
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

/// A paragraph of text that wraps within the page's column.
ToneLabel* note(const QString& text, int pixels, QWidget* parent, std::optional<ThemeColor> color = {}) {
    auto* label = color ? new ToneLabel(text, *color, parent) : new ToneLabel(text, parent);
    label->setFont(Theme::font(pixels));
    label->setWordWrap(true);
    return label;
}

/// The trailing part of a stepper row: the value, its unit and the arrows.
QWidget* stepperTrailing(Stepper* stepper, QLabel* value, const QString& unit) {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    value->setFont(Theme::monospaceFont(13, QFont::DemiBold));
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Adding the label to the layout makes the box its parent, so the parentless labels the
    // constructor passes in are owned from here on. The box itself has no parent until the row it
    // goes into takes it.
    layout->addWidget(value);
    if (!unit.isEmpty()) {
        auto* unitLabel = new ToneLabel(unit, box);
        unitLabel->setFont(Theme::font(12));
        layout->addWidget(unitLabel);
    }
    stepper->setParent(box);
    layout->addWidget(stepper);
    return box;
}

/// A name on one line that gives way to the controls beside it: elided to
/// whatever width the row leaves it (the full name stays its text).
class ElidedName : public QLabel {
public:
    ElidedName(const QString& text, QWidget* parent) : QLabel(text, parent) {
        // Ignored makes the layout disregard the text's width. Together with the minimum width of
        // 0 below, a long name shrinks instead of pushing the answer and the Remove button out of
        // the row.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setToolTip(text);
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(foregroundRole()));
        p.setFont(font());
        // Shortened at each paint from the current width, so a resize needs no extra work. text()
        // is left whole, which decisionNames() relies on.
        p.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
    }
};

}  // namespace

AutomaticView::AutomaticView(AppModel& model, QWidget* parent) : QScrollArea(parent), model_(model) {
    // The content takes the viewport's width, which makes the notes wrap to it. With the
    // horizontal scroll bar off, anything wider could not be reached.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page's own background, wherever the page is shown.
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(22, 18, 22, 18);
    column->setSpacing(14);
    column->setAlignment(Qt::AlignTop);

    column->addWidget(new PaneTitle(tr("Automatic"), content));
    column->addWidget(note(tr("Automatic mode holds back a background app that has been using a lot of CPU for a while, "
                           "and lets go as soon as you switch to it or it calms down. The app you are using is never "
                           "touched, and nothing is ever limited while the main switch in the tray panel is off. "
                           "The first time it wants to limit an app it asks you."),
                           12, content));

    auto* modeGroup = new RowGroup(content);
    autoSwitch_ = new ToggleSwitch(tr("Automatic mode"));
    modeGroup->addRow(new SettingRow(tr("Automatic mode"), autoSwitch_));
    column->addWidget(modeGroup);
    // clicked is emitted for the user's action but not for setChecked(), so refresh() can set the
    // switch without writing to the model again.
    connect(autoSwitch_, &QAbstractButton::clicked, this, [this](bool on) { model_.setAutoEnabled(on); });

    warning_ = note(tr("The main switch in the tray panel is off, so nothing will be limited yet."), 11, content,
                    ThemeColor::cap);
    // Its place stays taken while it is hidden, so the page does not jump
    // under the pointer when the main switch changes.
    QSizePolicy keepPlace = warning_->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    warning_->setSizePolicy(keepPlace);
    column->addWidget(warning_);

    // One ceiling, taken from the number of logical cores, serves both the trigger and the limit
    // stepper.
    const double coresMax = coresStepperMaximum(model_.systemInfo().logicalCores);
    auto* trigger = new RowGroup(content);
    triggerGroup_ = trigger;
    coresStepper_ = new Stepper(0.5, coresMax, 0.5);
    coresValue_ = new QLabel;
    trigger->addRow(new SettingRow(tr("Background app above"), stepperTrailing(coresStepper_, coresValue_, tr("cores"))));
    trigger->addDivider();
    secondsStepper_ = new Stepper(5, 120, 5);
    secondsValue_ = new QLabel;
    trigger->addRow(new SettingRow("for at least", stepperTrailing(secondsStepper_, secondsValue_, "seconds")));
    trigger->addDivider();
    auto* then = new QWidget;
    auto* thenLayout = new QHBoxLayout(then);
    thenLayout->setContentsMargins(0, 0, 0, 0);
    thenLayout->setSpacing(8);
    // The 1 only fills the label until refresh(), at the end of this constructor, puts the
    // configured limit in its place.
    actionPicker_ = new SegmentedPicker({{AutoAction::slow, slowSegmentText(1)}, {AutoAction::pause, tr("Pause it")}}, then);
    limitStepper_ = new Stepper(0.5, coresMax, 0.5, then);
    actionPicker_->setAccessibleName(tr("Then"));
    thenLayout->addWidget(actionPicker_);
    thenLayout->addWidget(limitStepper_);
    trigger->addRow(new SettingRow(tr("Then"), then));
    column->addWidget(trigger);
    // The three steppers share one setter: each passes its value in its own position (trigger
    // cores, seconds, limit cores) and nothing in the other two.
    connect(coresStepper_, &Stepper::valueChanged, this,
            [this](double v) { model_.setAutoTrigger(v, std::nullopt, std::nullopt); });
    connect(secondsStepper_, &Stepper::valueChanged, this,
            [this](double v) { model_.setAutoTrigger(std::nullopt, v, std::nullopt); });
    connect(limitStepper_, &Stepper::valueChanged, this,
            [this](double v) { model_.setAutoTrigger(std::nullopt, std::nullopt, v); });
    // The tags are the AutoAction values the picker was built with above, so the cast back gives
    // one of those. An action added to the picker has to come from the same enumeration.
    connect(actionPicker_, &SegmentedPicker::picked, this, [this](int tag) { model_.setAutoAction(static_cast<AutoAction>(tag)); });

    pauseNote_ = note(tr("\"Pause it\" freezes the app until you switch to it. Music, messages and downloads in that app "
                      "stop meanwhile, except while it is playing audio or keeping the computer awake. Command-line "
                      "work is always slowed, never paused."),
                      11, content);
    column->addWidget(pauseNote_);

    // The checkbox and the note under it dim together.
    commandLineGroup_ = new QWidget(content);
    auto* commandLineColumn = new QVBoxLayout(commandLineGroup_);
    commandLineColumn->setContentsMargins(0, 0, 0, 0);
    commandLineColumn->setSpacing(6);
    auto* commandLineRows = new RowGroup(commandLineGroup_);
    commandLineBox_ = new QCheckBox;
    commandLineBox_->setAccessibleName(tr("Include command-line work"));
    commandLineRows->addRow(new SettingRow(tr("Include command-line work (builds, scripts)"), commandLineBox_));
    commandLineColumn->addWidget(commandLineRows);
    commandLineColumn->addWidget(note(tr("Off by default: builds and scripts are work you asked for. When on, Automatic "
                                      "may also hold back the programs a launcher such as node or a coding assistant "
                                      "started. The launcher itself is never paused."),
                                      11, commandLineGroup_));
    column->addWidget(commandLineGroup_);
    // clicked for the same reason as with the switch: refresh() sets this box too.
    connect(commandLineBox_, &QCheckBox::clicked, this, [this](bool on) { model_.setAutoIncludeCommandLine(on); });

    // refresh() casts and uses these effects without checking for null, so both groups need theirs
    // before it first runs. Each widget owns its effect.
    for (QWidget* dimmed : {triggerGroup_, commandLineGroup_}) dimmed->setGraphicsEffect(new QGraphicsOpacityEffect(dimmed));

    auto* heading = new QLabel(tr("Remembered decisions"), content);
    heading->setFont(Theme::font(13, QFont::DemiBold));
    column->addSpacing(4);
    column->addWidget(heading);
    noDecisions_ = note(tr("None yet. When Automatic asks about an app, \"Always limit\" and \"Never limit\" are "
                        "remembered here."),
                        12, content);
    column->addWidget(noDecisions_);
    // The holder keeps the list's place in the column while rebuildDecisions() replaces the group
    // inside it.
    decisionsHolder_ = new QWidget(content);
    auto* holderLayout = new QVBoxLayout(decisionsHolder_);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(decisionsHolder_);

    setWidget(content);
    // This has to come after all the controls exist, since it touches nearly every one of them.
    // The signal brings only later changes, so the first values are read here.
    refresh();
    connect(&model_, &AppModel::settingsChanged, this, &AutomaticView::refresh);
}

void AutomaticView::refresh() {
    const AppSettings& s = model_.settings();
    autoSwitch_->setChecked(s.autoEnabled);
    // Shown only in the one contradictory case: Automatic is on while the main switch is off.
    warning_->setVisible(s.autoEnabled && !s.masterEnabled);

    coresStepper_->setValue(s.autoTriggerCores);
    coresValue_->setText(numberText(s.autoTriggerCores));
    secondsStepper_->setValue(s.autoTriggerSeconds);
    secondsValue_->setText(numberText(s.autoTriggerSeconds));
    // The segment's label contains the limit, so it has to be renewed along with the stepper's
    // value.
    actionPicker_->setLabel(AutoAction::slow, slowSegmentText(s.autoLimitCores));
    actionPicker_->setSelected(s.autoAction.value);
    limitStepper_->setValue(s.autoLimitCores);
    // The limit means something only when the app is slowed, and the note only when it is paused,
    // so the choice of action swaps one for the other.
    limitStepper_->setVisible(s.autoAction.value == AutoAction::slow);
    pauseNote_->setVisible(s.autoAction.value == AutoAction::pause);
    commandLineBox_->setChecked(s.autoIncludeCommandLine);

    // Dimming changes only how the groups look. Their controls are not disabled, so the trigger
    // can be set up before Automatic is turned on.
    const double opacity = s.autoEnabled ? 1.0 : kDimmedOpacity;
    for (QWidget* dimmed : {triggerGroup_, commandLineGroup_}) {
        auto* effect = static_cast<QGraphicsOpacityEffect*>(dimmed->graphicsEffect());
        effect->setOpacity(opacity);
        // At full opacity the effect is off: it only costs, and drawing the
        // page into an image (render mode) misplaces what an effect covers.
        effect->setEnabled(opacity < 1.0);
    }

    // Comparing first keeps the rows, and the keyboard focus in them, when some other setting
    // changed. The flag covers the first call: an empty list would equal a remembered list that is
    // still empty, and the first build would be skipped.
    if (!decisionsShown_ || shownDecisions_ != s.autoDecisions) rebuildDecisions();
}

void AutomaticView::rebuildDecisions() {
    const auto& decisions = model_.settings().autoDecisions;
    shownDecisions_ = decisions;
    decisionsShown_ = true;
    if (decisions_) {
        // Later: a Remove click may be what brought us here.
        decisions_->hide();
        decisions_->deleteLater();
        // Cleared now because the old group exists until the event loop deletes it;
        // decisionNames() and removeButton() would otherwise go on reading it.
        decisions_ = nullptr;
    }
    noDecisions_->setVisible(decisions.empty());
    // With no decisions there is no group at all and decisions_ stays null, which both lookups
    // below test for.
    if (decisions.empty()) return;

    decisions_ = new RowGroup(decisionsHolder_);
    bool first = true;
    for (const DecisionRow& d : sortedDecisions(decisions)) {
        // A divider goes before each row except the first, so three decisions get two dividers and
        // none hangs at either end.
        if (!first) decisions_->addDivider();
        first = false;
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 6, 0, 6);
        layout->setSpacing(8);
        layout->addWidget(new AppIconView(QString::fromStdString(d.path), 22, row));
        // The recorded name has its control characters escaped before it is shown, so a line break
        // in it cannot disturb the single-line row.
        auto* name = new ElidedName(QString::fromStdString(escapeControls(d.record.name)), row);
        // decisionNames() finds the labels by this object name; change both together.
        name->setObjectName("decisionName");
        layout->addWidget(name, 1);
        layout->addStretch(1);
        // There are two texts only: an answer other than `always` reads "Never limit".
        const bool always = d.record.answer() == RememberedAnswer::always;
        auto* text = always ? new ToneLabel(tr("Always limit"), ThemeColor::cap, row) : new ToneLabel(tr("Never limit"), row);
        text->setFont(Theme::font(12));
        layout->addWidget(text);
        auto* remove = new QPushButton(tr("Remove"), row);
        remove->setFont(Theme::font(11));
        // The path is the decision's key, stored on the button so that removeButton() can find it;
        // names need not be unique.
        remove->setProperty("decisionPath", QString::fromStdString(d.path));
        layout->addWidget(remove);
        // The click comes long after the loop's row `d` is gone, so the lambda holds its own copy
        // of the path.
        const std::string path = d.path;
        connect(remove, &QPushButton::clicked, this, [this, path] { model_.removeDecision(path); });
        decisions_->addRow(row);
    }
    decisionsHolder_->layout()->addWidget(decisions_);
}

QStringList AutomaticView::decisionNames() const {
    QStringList names;
    if (!decisions_) return names;
    // Reads the labels, not the settings, so the result is what the page shows: escaped names, in
    // full even where the painted text is elided.
    for (const QLabel* label : decisions_->findChildren<QLabel*>("decisionName")) names << label->text();
    return names;
}

QAbstractButton* AutomaticView::removeButton(const std::string& path) const {
    if (!decisions_) return nullptr;
    // Looks through the buttons of the current list only; a path without a remembered decision
    // gives null.
    for (QPushButton* b : decisions_->findChildren<QPushButton*>())
        if (b->property("decisionPath").toString().toStdString() == path) return b;
    return nullptr;
}

double AutomaticView::opacityOf(const QWidget* group) {
    // The cast also gives null when the widget has no effect or one of another kind, and that
    // counts as fully opaque. A switched-off effect still reports its value, which refresh() has
    // set to 1.0 by then.
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(group->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

}  // namespace trevlin::ui
