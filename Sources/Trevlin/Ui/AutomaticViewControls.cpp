#include "AutomaticViewControls.h"

#include "FocusRing.h"
#include "Theme.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace trevlin::ui {

namespace {

/// The ring around the focused segment, a layer over the segments: they sit
/// edge to edge, so a segment has no room to draw one round itself, and a
/// style sheet's border would take the room of its text.
class SegmentFocusRing : public QWidget {
public:
    explicit SegmentFocusRing(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }
    QPointer<QWidget> target;

protected:
    void paintEvent(QPaintEvent*) override {
        // In the picker's palette: a segment's own is remade by its style sheet.
        if (!target || !target->hasFocus()) return;
        QPainter p(this);
        paintFocusRing(p, rect(), 6, palette());
    }
};

/// Room on both sides of a segment's text: the style's own margin leaves
/// the longer labels ("Slow it to 1.5 cores") touching the edges.
void padWidth(QAbstractButton* button) {
    button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 24);
}

}  // namespace

Stepper::Stepper(double minimum, double maximum, double step, QWidget* parent)
    : QWidget(parent),
      minimum_(minimum),
      maximum_(std::max(minimum, maximum)),
      step_(step),
      value_(minimum),
      up_(new QToolButton(this)),
      down_(new QToolButton(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    up_->setAccessibleName(tr("Increment"));
    down_->setAccessibleName(tr("Decrement"));
    for (QToolButton* b : {up_, down_}) {
        b->setFixedSize(20, 12);
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::TabFocus);
        layout->addWidget(b);
    }
    connect(up_, &QToolButton::clicked, this, &Stepper::stepUp);
    connect(down_, &QToolButton::clicked, this, &Stepper::stepDown);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateButtons();
}

void Stepper::setValue(double value) {
    value_ = std::clamp(value, minimum_, maximum_);
    updateButtons();
}

void Stepper::setMaximum(double maximum) {
    maximum_ = std::max(minimum_, maximum);
    setValue(value_);
}

void Stepper::stepUp() { stepBy(step_); }
void Stepper::stepDown() { stepBy(-step_); }

void Stepper::stepBy(double delta) {
    // Onto the step grid, so a value stored off it (hand-edited settings)
    // comes back to whole steps.
    double next = std::round((value_ + delta) / step_) * step_;
    next = std::clamp(next, minimum_, maximum_);
    if (next == value_) return;
    value_ = next;
    updateButtons();
    emit valueChanged(value_);
}

void Stepper::updateButtons() {
    up_->setEnabled(value_ < maximum_);
    down_->setEnabled(value_ > minimum_);
}

SegmentedPicker::SegmentedPicker(const std::vector<Segment>& segments, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    group_->setExclusive(true);
    for (size_t i = 0; i < segments.size(); ++i) {
        auto* button = new QPushButton(segments[i].label, this);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::TabFocus);
        button->setFont(Theme::font(12));
        padWidth(button);
        layout->addWidget(button);
        group_->addButton(button, static_cast<int>(i));
        tags_.push_back(segments[i].tag);
    }
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) { emit picked(tags_[static_cast<size_t>(id)]); });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    applyStyle();
    focusRing_ = new SegmentFocusRing(this);
    for (QAbstractButton* button : group_->buttons()) button->installEventFilter(this);
}

bool SegmentedPicker::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        // Tab comes into the picker on the picked segment, as into a group of
        // radio buttons; the arrows move from there.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        QAbstractButton* picked = group_->checkedButton();
        if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && picked && picked != watched &&
            picked->isVisible() && picked->isEnabled()) {
            picked->setFocus(reason);
            return false;
        }
    }
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Hide:
        // After the event has taken effect on the segment.
        QMetaObject::invokeMethod(this, &SegmentedPicker::placeFocusRing, Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void SegmentedPicker::placeFocusRing() {
    auto* ring = static_cast<SegmentFocusRing*>(focusRing_);
    QAbstractButton* focused = nullptr;
    for (QAbstractButton* button : group_->buttons())
        if (button->hasFocus() && button->isVisible()) focused = button;
    ring->target = focused;
    ring->setVisible(focused != nullptr);
    if (!focused) return;
    ring->setGeometry(focused->geometry());
    ring->raise();
    ring->update();
}

void SegmentedPicker::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyStyle();
}

void SegmentedPicker::applyStyle() {
    // One capsule split into segments; the picked one in the accent colour,
    // as the switches show "on". The colours come from the palette, so the
    // style is made again when the appearance changes.
    const QPalette& pal = palette();
    const QString text = Theme::primary(pal).name(QColor::HexArgb);
    const QString fill = Theme::withOpacity(Theme::primary(pal), 0.06).name(QColor::HexArgb);
    const QString line = Theme::withOpacity(Theme::primary(pal), 0.2).name(QColor::HexArgb);
    const QString accent = pal.color(QPalette::Highlight).name(QColor::HexArgb);
    const QString accentText = pal.color(QPalette::HighlightedText).name(QColor::HexArgb);
    const int count = static_cast<int>(tags_.size());
    for (int i = 0; i < count; ++i) {
        QString corners;
        if (i == 0) corners += "border-top-left-radius: 6px; border-bottom-left-radius: 6px;";
        if (i == count - 1) corners += "border-top-right-radius: 6px; border-bottom-right-radius: 6px;";
        // Neighbours share one line: every segment but the first has no left border.
        const QString left = i == 0 ? QString() : QString("border-left: none;");
        group_->button(i)->setStyleSheet(
            QString("QPushButton { color: %1; background: %2; border: 1px solid %3; %4 %5 padding: 3px 10px; }"
                    "QPushButton:checked { color: %6; background: %7; border-color: %7; }")
                .arg(text, fill, line, left, corners, accentText, accent));
    }
}

int SegmentedPicker::selected() const {
    const int id = group_->checkedId();
    return id < 0 ? -1 : tags_[static_cast<size_t>(id)];
}

void SegmentedPicker::setSelected(int tag) {
    for (size_t i = 0; i < tags_.size(); ++i)
        if (tags_[i] == tag) {
            group_->button(static_cast<int>(i))->setChecked(true);
            return;
        }
    // A tag of none of the segments: nothing shows as picked.
    if (QAbstractButton* b = group_->checkedButton()) {
        group_->setExclusive(false);
        b->setChecked(false);
        group_->setExclusive(true);
    }
}

void SegmentedPicker::setLabel(int tag, const QString& label) {
    if (QAbstractButton* b = segment(tag)) {
        b->setText(label);
        padWidth(b);
    }
}

QAbstractButton* SegmentedPicker::segment(int tag) const {
    for (size_t i = 0; i < tags_.size(); ++i)
        if (tags_[i] == tag) return group_->button(static_cast<int>(i));
    return nullptr;
}

}  // namespace trevlin::ui
