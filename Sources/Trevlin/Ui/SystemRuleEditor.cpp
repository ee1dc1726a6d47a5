/*
 * Builds a dialog whose controls edit one group's helper rule directly in the model, with no local
 * draft to accept or discard. A user's change is passed to setHelperRule, and the model's
 * helperChanged signal leads to refresh(), which sets the controls again from the model's rules,
 * status and write error. The refreshing_ flag keeps the slider from answering that update with
 * another write. Done and rejecting the dialog both end in the onDone_ callback, if one is set.
 */
#include "SystemRuleEditor.h"

#include "AutomaticViewControls.h"
#include "RuleEditor.h"
#include "SystemLimitsTexts.h"
#include "Theme.h"
#include "ToneLabel.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace trevlin::ui {

namespace {

// Word wrap makes a label's height depend on its width, which is why refresh() measures the layout
// at the dialog's width instead of relying on a plain size hint.
QLabel* text(const QString& s, int pixels, QWidget* parent, QFont::Weight weight = QFont::Normal) {
    auto* l = new QLabel(s, parent);
    l->setWordWrap(true);
    l->setFont(Theme::font(pixels, weight));
    return l;
}

/// The group's picture: a magnifying glass for the indexer, a clock with a
/// turning arrow for backups.
class GroupIcon : public QWidget {
public:
    GroupIcon(HelperGroup group, QWidget* parent) : QWidget(parent), group_(group) { setFixedSize(32, 32); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(Theme::primary(palette()), 2.2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        if (group_ == HelperGroup::spotlight) {
            p.drawEllipse(QRectF(5, 5, 16, 16));
            p.drawLine(QPointF(19, 19), QPointF(27, 27));
        } else {
            // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three
            // o'clock. The arc starts at 100 degrees and spans 300, ending at 40, which leaves a
            // 60 degree gap at the upper right. The last two lines below meet at (13, 6.5), near
            // the arc's start, and form the arrow head.
            p.drawArc(QRectF(5, 5, 22, 22), 100 * 16, 300 * 16);
            p.drawLine(QPointF(16, 10), QPointF(16, 16));
            p.drawLine(QPointF(16, 16), QPointF(20, 19));
            p.drawLine(QPointF(9.5, 4.5), QPointF(13, 6.5));
            p.drawLine(QPointF(13, 6.5), QPointF(11.5, 10));
        }
    }

private:
    HelperGroup group_;
};

}  // namespace

SystemRuleEditor::SystemRuleEditor(AppModel& model, HelperGroup group, QWidget* parent)
    : QDialog(parent), model_(model), group_(group) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QString::fromStdString(systemGroupTitle(group_)));
    setFixedWidth(RuleEditor::kWidth);
    const Tone secondary = Tone::secondary;
    const int cores = model_.systemInfo().logicalCores;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new GroupIcon(group_, this), 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(text(QString::fromStdString(systemGroupTitle(group_)), 15, this, QFont::DemiBold));
    auto* sub = text(tr("System process · needs the Trevlin helper · experimental"), 11, this);
    setTone(sub, secondary);
    names->addWidget(sub);
    names->addStretch(1);
    header->addLayout(names, 1);
    layout->addLayout(header);

    auto* stateRow = new QHBoxLayout;
    stateRow->addWidget(text(tr("Rule"), 12, this));
    stateRow->addStretch(1);
    states_ = new SegmentedPicker({{RuleMode::off, tr("Off")}, {RuleMode::custom, tr("Custom")}}, this);
    states_->setAccessibleName(tr("Rule"));
    stateRow->addWidget(states_);
    layout->addLayout(stateRow);
    // Off passes nullopt to clear the rule. Custom passes the rule already in the model, or the 1
    // core strict default when the group has none, so picking the selected segment again leaves
    // cap and method as they were.
    connect(states_, &SegmentedPicker::picked, this, [this](int picked) {
        const int id = picked == static_cast<int>(RuleMode::custom) ? 1 : 0;
        const auto& rules = model_.helperRules();
        auto it = rules.find(group_);
        std::optional<HelperRule> existing;
        if (it != rules.end()) existing = it->second;
        model_.setHelperRule(group_, id == 1 ? std::optional<HelperRule>(customHelperRule(existing)) : std::nullopt);
    });

    offText_ = text(QString::fromStdString(systemGroupTitle(group_)) + " is not limited.", 12, this);
    setTone(offText_, secondary);
    layout->addWidget(offText_);

    ruleBox_ = new QWidget(this);
    auto* rl = new QVBoxLayout(ruleBox_);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(6);
    auto* capRow = new QHBoxLayout;
    auto* capCaption = text(tr("MAXIMUM CORES"), 11, ruleBox_, QFont::Medium);
    // Kept in a variable because the second caption further down takes the same letter-spaced
    // font.
    QFont cf = capCaption->font();
    cf.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    capCaption->setFont(cf);
    setTone(capCaption, secondary);
    coresValue_ = new QLabel(ruleBox_);
    coresValue_->setFont(Theme::monospaceFont(13, QFont::DemiBold));
    capRow->addWidget(capCaption);
    capRow->addStretch(1);
    capRow->addWidget(coresValue_);
    rl->addLayout(capRow);
    slider_ = new QSlider(Qt::Horizontal, ruleBox_);
    slider_->setAccessibleName(tr("Maximum cores"));
    slider_->setMinimum(1);  // steps of 0.25 core
    // One step is a quarter core, so 8 logical cores give a maximum of 32. The lower bound of 1
    // keeps the range valid if the core count is reported as 0.
    slider_->setMaximum(std::max(1, cores * 4));
    slider_->setPageStep(1);
    rl->addWidget(slider_);
    auto* ends = new QHBoxLayout;
    auto* low = new QLabel("0.25", ruleBox_);
    char high[32];
    std::snprintf(high, sizeof high, "%lld", static_cast<long long>(cores));
    sliderHigh_ = new QLabel(high, ruleBox_);
    for (QLabel* l : {low, sliderHigh_}) {
        l->setFont(Theme::monospaceFont(10));
        setTone(l, secondary);
    }
    ends->addWidget(low);
    ends->addStretch(1);
    ends->addWidget(sliderHigh_);
    rl->addLayout(ends);
    connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        // setValue() in refresh() also emits valueChanged. Without this check, a stored cap that
        // is not a multiple of 0.25 would be overwritten just by being shown: 1.3 lands on step 5
        // and would be written back as 1.25.
        if (refreshing_) return;
        auto it = model_.helperRules().find(group_);
        if (it == model_.helperRules().end()) return;
        // Works on a copy of the whole rule, so that changing the cap keeps the chosen method.
        // Step 6 becomes 1.5 cores.
        HelperRule r = it->second;
        r.cores = v * 0.25;
        model_.setHelperRule(group_, r);
    });

    auto* howCaption = text(tr("HOW TO HOLD IT BACK"), 11, ruleBox_, QFont::Medium);
    howCaption->setFont(cf);
    setTone(howCaption, secondary);
    rl->addSpacing(4);
    rl->addWidget(howCaption);
    // The button ids carry the meaning: 0 is strict and 1 is efficiency cores. The order of the
    // two text arrays, the click handler and refresh() must agree on this.
    methods_ = new QButtonGroup(this);
    methods_->setExclusive(true);
    const char* titles[] = {QT_TR_NOOP("Strict"), QT_TR_NOOP("Move to efficiency cores")};
    const char* details[] = {QT_TR_NOOP("Briefly pause it, many times a second, so it averages the cap."),
                             QT_TR_NOOP("Nothing is paused. The heaviest part runs slower until usage drops.")};
    for (int i = 0; i < 2; ++i) {
        auto* b = new OptionButton(ruleBox_);
        b->setBoxed(true);
        b->setTexts(tr(titles[i]), tr(details[i]));
        methods_->addButton(b, i);
        rl->addWidget(b);
    }
    // idClicked is emitted for clicks and not for setChecked(), so refresh() can check a button
    // without causing a write, and no refreshing_ test is needed here.
    connect(methods_, &QButtonGroup::idClicked, this, [this](int id) {
        auto it = model_.helperRules().find(group_);
        if (it == model_.helperRules().end()) return;
        HelperRule r = it->second;
        r.method = id == 0 ? HelperMethod::strict : HelperMethod::ecores;
        model_.setHelperRule(group_, r);
    });
    auto* note = text(QString::fromStdString(systemGroupNote(group_)), 11, ruleBox_);
    setTone(note, secondary);
    rl->addWidget(note);
    layout->addWidget(ruleBox_);

    auto* status = new QVBoxLayout;
    status->setSpacing(2);
    statusTitle_ = text("", 12, this, QFont::Medium);
    statusDetail_ = text("", 11, this);
    setTone(statusDetail_, secondary);
    writeError_ = text("", 11, this);
    setTone(writeError_, Tone::cap);
    status->addWidget(statusTitle_);
    status->addWidget(statusDetail_);
    status->addWidget(writeError_);
    layout->addLayout(status);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* done = new QPushButton(tr("Done"), this);
    done->setDefault(true);
    buttons->addWidget(done);
    layout->addLayout(buttons);
    connect(done, &QPushButton::clicked, this, &SystemRuleEditor::finish);
    // Escape closes a QDialog through reject() and so bypasses finish(). Done only hides the
    // dialog, which emits no rejected signal, so the callback runs once for either way out.
    connect(this, &QDialog::rejected, this, [this] {
        if (onDone_) onDone_();
    });

    connect(&model_, &AppModel::helperChanged, this, &SystemRuleEditor::refresh);
    // Has to come after the controls are built: refresh() uses nearly all of the widget pointers,
    // and the header gives them no initial value.
    refresh();
}

QAbstractButton* SystemRuleEditor::offButton() const { return states_->segment(RuleMode::off); }
QAbstractButton* SystemRuleEditor::customButton() const { return states_->segment(RuleMode::custom); }

void SystemRuleEditor::finish() {
    hide();
    if (onDone_) onDone_();
}

void SystemRuleEditor::refresh() {
    refreshing_ = true;
    const auto& rules = model_.helperRules();
    auto it = rules.find(group_);
    const bool hasRule = it != rules.end();
    states_->setSelected(hasRule ? RuleMode::custom : RuleMode::off);
    offText_->setVisible(!hasRule);
    ruleBox_->setVisible(hasRule);
    if (hasRule) {
        coresValue_->setText(QString::asprintf("%.2f", it->second.cores));
        // The inverse of the slider handler: 1.5 cores become step 6. Rounding picks the nearest
        // quarter, and QSlider clamps a result outside its range, while the label above still
        // shows the stored cap to two decimals.
        slider_->setValue(static_cast<int>(std::lround(it->second.cores * 4)));
        methods_->button(it->second.method == HelperMethod::strict ? 0 : 1)->setChecked(true);
    }
    // No status report yet is treated like a report without this group: entry is null, and the
    // status text then depends on the helper state and on whether a rule exists.
    const HelperGroupStatus* entry = model_.helperStatus() ? model_.helperStatus()->group(group_) : nullptr;
    const HelperStatusLines lines = helperStatusLines(model_.helperState(), entry, hasRule);
    statusTitle_->setText(QString::fromStdString(lines.title));
    setTone(statusTitle_, lines.running ? Tone::saved : Tone::cap);
    statusDetail_->setText(QString::fromStdString(lines.detail));
    statusDetail_->setVisible(!lines.detail.empty());
    const auto& error = model_.helperWriteError();
    writeError_->setText(error ? QString::fromStdString(*error) : QString());
    writeError_->setVisible(error.has_value());
    // The sheet keeps its width; its height follows the sections shown.
    if (QLayout* l = layout()) {
        // Redoes the layout after the visibility changes above, so the measured height counts the
        // sections now shown. The minimum height is a floor, so that the fixed height cannot
        // squeeze the contents.
        l->activate();
        const int h = l->hasHeightForWidth() ? l->totalHeightForWidth(width()) : l->totalSizeHint().height();
        setFixedHeight(std::max(h, l->totalMinimumSize().height()));
    }
    refreshing_ = false;
}

}  // namespace trevlin::ui
