#include "RuleEditor.h"

#include "AppIconView.h"
#include "AppKey.h"
#include "AutomaticViewControls.h"
#include "FocusRing.h"
#include "PanelTexts.h"
#include "RuleEditorTexts.h"
#include "Theme.h"
#include "ToneLabel.h"
#include "Utf8.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace trevlin::ui {

namespace {

constexpr Method kMethods[] = {Method::smart, Method::strict, Method::ecores, Method::pause};
constexpr RuleMode kModes[] = {RuleMode::off, RuleMode::automatic, RuleMode::custom};

/// What the sheet leaves of the screen's height: the window's title bar and
/// a little air above and below it.
constexpr int kScreenAllowance = 56;

template <class Label = QLabel>
Label* wrapped(Label* l, int pixels, QFont::Weight weight = QFont::Normal) {
    l->setWordWrap(true);
    l->setFont(Theme::font(pixels, weight));
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    return l;
}

QLabel* wrapped(const QString& text, int pixels, QWidget* parent, QFont::Weight weight = QFont::Normal) {
    return wrapped(new QLabel(text, parent), pixels, weight);
}

/// Secondary text that wraps (and follows the appearance).
ToneLabel* secondaryText(const QString& text, int pixels, QWidget* parent) {
    return wrapped(new ToneLabel(text, parent), pixels);
}

QLabel* caption(const QString& text, QWidget* parent) {
    auto* l = new ToneLabel(text.toUpper(), parent);
    QFont f = Theme::font(11, QFont::Medium);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    l->setFont(f);
    return l;
}

/// A checkbox whose words wrap: the box alone, and beside it a label that
/// toggles it when clicked (a QCheckBox's own text never wraps, so a long
/// one is cut at the sheet's edge).
class CheckRow : public QWidget {
public:
    CheckRow(const QString& text, QWidget* parent) : QWidget(parent) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        box_ = new QCheckBox(this);
        box_->setAccessibleName(text);
        label_ = wrapped(new Label(text, box_, this), 13);
        layout->addWidget(box_, 0, Qt::AlignTop);
        layout->addWidget(label_, 1);
    }
    QCheckBox* box() const { return box_; }

private:
    class Label : public QLabel {
    public:
        Label(const QString& text, QCheckBox* box, QWidget* parent) : QLabel(text, parent), box_(box) {
            setCursor(Qt::PointingHandCursor);
        }

    protected:
        void mouseReleaseEvent(QMouseEvent* event) override {
            if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) box_->click();
        }

    private:
        QCheckBox* box_;
    };

    QCheckBox* box_;
    QLabel* label_;
};

}  // namespace

// Option button -----------------------------------------------------------------------------

OptionButton::OptionButton(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void OptionButton::setTexts(const QString& title, const QString& detail) {
    title_ = title;
    detail_ = detail;
    setText(title);
    setAccessibleDescription(detail);
    updateGeometry();
    update();
}

int OptionButton::heightForWidth(int width) const {
    const double pad = boxed_ ? 10 : 3;
    const double textW = width - 26 - 2 * pad;
    QFontMetricsF tm(Theme::font(13, QFont::Medium)), dm(Theme::font(11));
    const QRectF d = dm.boundingRect(QRectF(0, 0, std::max(40.0, textW), 1000), Qt::TextWordWrap, detail_);
    return static_cast<int>(std::ceil(tm.height() + 2 + d.height() + 2 * pad));
}

QSize OptionButton::sizeHint() const { return {380, heightForWidth(380)}; }

void OptionButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const QColor primary = Theme::primary(pal), secondary = Theme::secondary(pal);
    const double pad = boxed_ ? 10 : 3;
    if (boxed_) {
        p.setPen(QPen(Theme::withOpacity(primary, 0.15), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
    const double opacity = isEnabled() ? 1.0 : 0.45;
    // The selection mark: a ring, with a dot when chosen.
    const QRectF mark(pad, pad + 1, 16, 16);
    const QColor markColor = isChecked() ? Theme::color(ThemeColor::perf, pal) : secondary;
    p.setPen(QPen(Theme::withOpacity(markColor, opacity), 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(mark.adjusted(1, 1, -1, -1));
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(markColor);
        p.drawEllipse(mark.center(), 4, 4);
    }
    const double x = pad + 26;
    const double w = width() - x - pad;
    QFont tf = Theme::font(13, QFont::Medium);
    QFontMetricsF tm(tf);
    p.setFont(tf);
    p.setPen(Theme::withOpacity(primary, opacity));
    p.drawText(QRectF(x, pad, w, tm.height()), Qt::AlignLeft | Qt::AlignVCenter, title_);
    p.setFont(Theme::font(11));
    p.setPen(Theme::withOpacity(secondary, opacity));
    p.drawText(QRectF(x, pad + tm.height() + 2, w, height()), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
               detail_);
    if (hasFocus()) paintFocusRing(p, rect(), boxed_ ? 8 : 6, pal);
}

// Editor ---------------------------------------------------------------------------------------

RuleEditor::RuleEditor(AppModel& model, std::string path, std::string name, QWidget* parent)
    : QDialog(parent), model_(model), path_(std::move(path)), name_(escapeControls(name)), group_(AppKey::isGroupKey(path_)) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QString::fromStdString(name_));
    setFixedWidth(kWidth);
    const QString shown = QString::fromStdString(name_);

    // Everything but "Done" scrolls, for a screen too small for all of it.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    content_ = new QWidget(scroll_);
    content_->setAutoFillBackground(false);
    scroll_->setWidget(content_);
    outer->addWidget(scroll_, 1);

    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(18, 18, 18, 6);
    layout->setSpacing(12);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* icon = new AppIconView(QString::fromStdString(path_), 32, content_);
    header->addWidget(icon, 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(wrapped(shown, 15, content_, QFont::DemiBold));
    if (group_) {
        const auto row = model_.app(path_);
        groupLine_ = secondaryText(QString::fromStdString(groupHeaderLine(row ? row->detail : "")), 12, content_);
        groupNote_ = wrapped(QString::fromStdString(groupHeaderNote(name_)), 11, content_);
        names->addWidget(groupLine_);
        names->addWidget(groupNote_);
    }
    names->addStretch(1);
    header->addLayout(names, 1);
    layout->addLayout(header);
    if (const auto note = shellGroupNote(path_)) {
        shellNote_ = wrapped(new ToneLabel(QString::fromStdString(*note), ThemeColor::cap, content_), 11);
        layout->addWidget(shellNote_);
    }

    // Mode picker: one capsule of three segments across the sheet.
    modes_ = new SegmentedPicker(
        {{RuleMode::off, tr("Off")}, {RuleMode::automatic, tr("Automatic")}, {RuleMode::custom, tr("Custom")}}, content_);
    modes_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    modes_->setAccessibleName(tr("Rule"));
    for (RuleMode mode : kModes)
        modes_->segment(mode)->setAccessibleName(tr("Rule: %1").arg(modes_->segment(mode)->text()));
    layout->addWidget(modes_);
    connect(modes_, &SegmentedPicker::picked, this, [this](int mode) {
        const auto held = model_.autoLimits().find(path_);
        write(withMode(model_.rule(path_), static_cast<RuleMode>(mode), model_.systemInfo().logicalCores,
                       held == model_.autoLimits().end() ? std::nullopt : std::optional(held->second.maxCores)));
    });

    modeText_ = wrapped("", 12, content_);
    layout->addWidget(modeText_);

    // Custom section.
    custom_ = new QWidget(content_);
    auto* cl = new QVBoxLayout(custom_);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(8);

    sliderBox_ = new QWidget(custom_);
    auto* sl = new QVBoxLayout(sliderBox_);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(2);
    auto* capRow = new QHBoxLayout;
    capCaption_ = caption(tr("Maximum cores"), sliderBox_);
    capValue_ = new QLabel(sliderBox_);
    capValue_->setFont(Theme::monospaceFont(13, QFont::DemiBold));
    capRow->addWidget(capCaption_);
    capRow->addStretch(1);
    capRow->addWidget(capValue_);
    sl->addLayout(capRow);
    slider_ = new QSlider(Qt::Horizontal, sliderBox_);
    slider_->setAccessibleName(tr("Maximum cores"));
    slider_->setMinimum(1);  // steps of 0.5 core
    slider_->setMaximum(std::max(1, model_.systemInfo().logicalCores * 2));
    slider_->setPageStep(1);
    sl->addWidget(slider_);
    auto* ends = new QHBoxLayout;
    auto* low = new ToneLabel("0.5", sliderBox_);
    sliderHigh_ = new ToneLabel(QString::number(model_.systemInfo().logicalCores), sliderBox_);
    for (QLabel* l : {static_cast<QLabel*>(low), sliderHigh_}) l->setFont(Theme::monospaceFont(10));
    ends->addWidget(low);
    ends->addStretch(1);
    ends->addWidget(sliderHigh_);
    sl->addLayout(ends);
    cl->addWidget(sliderBox_);
    pauseCaption_ = caption(tr("How to hold it back"), custom_);
    cl->addWidget(pauseCaption_);
    connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        if (refreshing_) return;
        StoredRule r = model_.rule(path_);
        r.maxCores = v * 0.5;
        write(r);
    });

    cl->addWidget(caption(tr("When it goes over"), custom_));
    methods_ = new QButtonGroup(this);
    methods_->setExclusive(true);
    for (int i = 0; i < 4; ++i) {
        const MethodWording w = methodWording(kMethods[i], group_);
        auto* b = new OptionButton(custom_);
        b->setTexts(QString::fromStdString(w.title), QString::fromStdString(w.detail));
        b->setEnabled(w.enabled);
        methods_->addButton(b, i);
        cl->addWidget(b);
    }
    connect(methods_, &QButtonGroup::idClicked, this, [this](int id) {
        StoredRule r = model_.rule(path_);
        r.method = kMethods[id];
        write(r);
    });

    auto* efficiency = new CheckRow(group_ ? tr("Always keep these programs on efficiency cores")
                                           : tr("Always keep this app on efficiency cores"),
                                    custom_);
    efficiencyBox_ = efficiency->box();
    cl->addWidget(efficiency);
    cl->addWidget(secondaryText(tr("Efficiency cores slow an app by an amount that varies with how busy they are. They "
                                "are not a precise cap."),
                                11, custom_));
    connect(efficiencyBox_, &QCheckBox::clicked, this, [this](bool on) {
        StoredRule r = model_.rule(path_);
        r.alwaysEfficiency = on;
        write(r);
    });

    pauseDetails_ = new QWidget(custom_);
    auto* pl = new QVBoxLayout(pauseDetails_);
    pl->setContentsMargins(0, 4, 0, 0);
    pl->setSpacing(6);
    auto* catchUp = new CheckRow(tr("Let it catch up for a few seconds every 5 minutes"), pauseDetails_);
    auto* spares = new CheckRow(tr("Don't pause it while it's playing audio or keeping the computer awake"), pauseDetails_);
    catchUpBox_ = catchUp->box();
    sparesBox_ = spares->box();
    pl->addWidget(catchUp);
    pl->addWidget(spares);
    pl->addWidget(secondaryText(
        tr("Silent audio counts as playing. Browsers' main processes are never paused, only their tabs."), 11,
        pauseDetails_));
    pl->addWidget(wrapped(tr("While %1 is in the background it will not:\n• play sound or video\n• receive messages or "
                             "notifications\n• sync, upload or download\n• finish exports or other work in "
                             "progress\nIt picks up where it left off when you switch to it.")
                              .arg(shown),
                          11, pauseDetails_));
    cl->addWidget(pauseDetails_);
    connect(catchUpBox_, &QCheckBox::clicked, this, [this](bool on) {
        StoredRule r = model_.rule(path_);
        r.pauseCatchUp = on;
        write(r);
    });
    connect(sparesBox_, &QCheckBox::clicked, this, [this](bool on) {
        StoredRule r = model_.rule(path_);
        r.pauseSparesBusy = on;
        write(r);
    });

    // The status block belongs to the custom section.
    auto* status = new QVBoxLayout;
    status->setContentsMargins(0, 6, 0, 0);
    status->setSpacing(2);
    statusTitle_ = wrapped("", 12, custom_, QFont::Medium);
    statusDetail_ = secondaryText("", 11, custom_);
    statusNote_ = wrapped(new ToneLabel("", ThemeColor::cap, custom_), 11);
    status->addWidget(statusTitle_);
    status->addWidget(statusDetail_);
    status->addWidget(statusNote_);
    cl->addLayout(status);
    layout->addWidget(custom_);

    // Whatever the mode: while the desktop does not tell which app is in
    // front, the one line that says what that means for this rule.
    frontNote_ = secondaryText("", 11, content_);
    layout->addWidget(frontNote_);
    layout->addStretch(1);

    footer_ = new QWidget(this);
    auto* buttons = new QHBoxLayout(footer_);
    buttons->setContentsMargins(18, 6, 18, 18);
    buttons->addStretch(1);
    done_ = new QPushButton(tr("Done"), footer_);
    done_->setDefault(true);
    done_->setAutoDefault(true);
    buttons->addWidget(done_);
    outer->addWidget(footer_);
    connect(done_, &QPushButton::clicked, this, &RuleEditor::finish);
    connect(this, &QDialog::rejected, this, [this] {
        if (onDone_) onDone_();
    });

    connect(&model_, &AppModel::settingsChanged, this, &RuleEditor::refresh);
    connect(&model_, &AppModel::statusTickChanged, this, &RuleEditor::refresh);
    connect(&model_, &AppModel::automaticChanged, this, &RuleEditor::refresh);
    refresh();
}

QAbstractButton* RuleEditor::modeButton(RuleMode mode) const {
    return modes_->segment(mode);
}

OptionButton* RuleEditor::methodButton(Method method) const {
    for (int i = 0; i < 4; ++i)
        if (kMethods[i] == method) return static_cast<OptionButton*>(methods_->button(i));
    return nullptr;
}

void RuleEditor::write(StoredRule rule) { model_.setStoredRule(path_, rule); }

void RuleEditor::finish() {
    hide();
    if (onDone_) onDone_();
}

void RuleEditor::refresh() {
    refreshing_ = true;
    const StoredRule rule = model_.rule(path_);
    const AppSettings& settings = model_.settings();
    const Method method = rule.method.value;

    modes_->setSelected(rule.mode);
    const bool custom = rule.mode == RuleMode::custom;
    modeText_->setVisible(!custom);
    modeText_->setText(QString::fromStdString(modeText(rule.mode, name_, group_, settings)));
    custom_->setVisible(custom);

    const bool pause = method == Method::pause;
    sliderBox_->setVisible(!pause);
    pauseCaption_->setVisible(pause);
    capValue_->setText(QString::fromStdString(capFigure(rule.maxCores)));
    slider_->setValue(static_cast<int>(std::lround(rule.maxCores * 2)));
    for (int i = 0; i < 4; ++i) methods_->button(i)->setChecked(kMethods[i] == method);
    efficiencyBox_->setChecked(rule.alwaysEfficiency);
    pauseDetails_->setVisible(pause);
    catchUpBox_->setChecked(rule.pauseCatchUp);
    sparesBox_->setChecked(rule.pauseSparesBusy);

    const StatusBlock block = statusBlock(model_.status(path_), settings.masterEnabled);
    statusTitle_->setText(QString::fromStdString(block.title));
    savedTone_ = block.savedTone;
    applyStatusTone();
    statusDetail_->setText(QString::fromStdString(block.detail));
    statusDetail_->setVisible(!block.detail.empty());
    statusNote_->setText(QString::fromStdString(block.note));
    statusNote_->setVisible(!block.note.empty());
    const auto frontNote = PanelTexts::frontUnknownLine(model_.frontAppKnown(), model_.frontUnknownReason());
    frontNote_->setText(QString::fromStdString(frontNote.value_or("")));
    frontNote_->setVisible(frontNote.has_value());
    fitHeight();
    refreshing_ = false;
}

void RuleEditor::applyStatusTone() {
    QPalette p = statusTitle_->palette();
    p.setColor(QPalette::WindowText,
               savedTone_ ? Theme::color(ThemeColor::saved, palette()) : Theme::primary(palette()));
    statusTitle_->setPalette(p);
}

int RuleEditor::naturalHeight() const {
    // Measured at the width the content is laid out at, now, rather than
    // remembered: what is shown changes with the mode and the method. It
    // is exact once the sheet has been shown (the sheet fits itself again then).
    QLayout* content = content_->layout();
    const int contentHeight = content->hasHeightForWidth() ? content->totalHeightForWidth(kWidth)
                                                           : content->totalSizeHint().height();
    return contentHeight + footer_->sizeHint().height();
}

void RuleEditor::fitHeight() {
    int height = naturalHeight();
    // Drawn into an image there is no screen to fit: all of it is shown.
    if (!testAttribute(Qt::WA_DontShowOnScreen)) {
        QScreen* on = screen();
        if (parentWidget() && parentWidget()->window()->screen()) on = parentWidget()->window()->screen();
        if (on) height = std::min(height, on->availableGeometry().height() - kScreenAllowance);
    }
    setFixedHeight(std::max(height, footer_->sizeHint().height() + 80));
}

void RuleEditor::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only now is the screen the sheet opens on known.
    fitHeight();
}

void RuleEditor::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyStatusTone();
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fitHeight();
}

}  // namespace trevlin::ui
