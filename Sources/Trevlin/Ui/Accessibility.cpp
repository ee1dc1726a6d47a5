/*
 * Tells Qt's accessibility layer how to describe widgets that paint themselves.
 * installAccessibility registers one factory, drawnWidgets; Qt calls it with a class name and an
 * object, and it answers with a matching interface or null. The interfaces keep no figures of
 * their own: each reads its widget when asked, so an answer is as current as the widget. What an
 * interface does not override falls back to QAccessibleWidget, which uses the widget's accessible
 * name and description.
 */
#include "Accessibility.h"

#include "AutomaticViewControls.h"
#include "CoreSplitBar.h"
#include "HistoryChart.h"
#include "Legend.h"
#include "OverviewView.h"
#include "RulePill.h"
#include "Sparkline.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>

namespace trevlin::ui {

namespace {

/// A drawn widget with a fixed role; its name and description are the
/// widget's accessible name and description, kept up to date by the widget.
class DrawnAccessible : public QAccessibleWidget {
public:
    DrawnAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}
};

/// A segment of a picker: one of a set of radio buttons.
class SegmentAccessible : public QAccessibleWidget {
public:
    explicit SegmentAccessible(QAbstractButton* segment) : QAccessibleWidget(segment, QAccessible::RadioButton) {}

    QString text(QAccessible::Text t) const override {
        // A name set on the button wins; its visible label stands in only when that name is empty.
        const QString own = QAccessibleWidget::text(t);
        return t == QAccessible::Name && own.isEmpty() ? segment()->text() : own;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // The base class treats the button as a plain widget and reports neither flag, so a reader
        // would not hear which segment is picked.
        s.checkable = true;
        s.checked = segment()->isChecked();
        return s;
    }
    QStringList actionNames() const override { return QStringList(pressAction()) + QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override {
        // click() takes the same path as a mouse click, signals included, and does nothing on a
        // disabled button.
        if (action == pressAction()) segment()->click();
        else QAccessibleWidget::doAction(action);
    }

private:
    // The cast holds because the constructor accepts nothing but a QAbstractButton.
    QAbstractButton* segment() const { return static_cast<QAbstractButton*>(widget()); }
};

/// The segmented picker: a group whose value is the picked segment.
class PickerAccessible : public QAccessibleWidget {
public:
    explicit PickerAccessible(SegmentedPicker* picker) : QAccessibleWidget(picker, QAccessible::Grouping) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            const auto* picker = static_cast<const SegmentedPicker*>(widget());
            const QAbstractButton* picked = picker->segment(picker->selected());
            // With no segment for the selected value, the picker reads as having an empty value.
            return picked ? picked->text() : QString();
        }
        return QAccessibleWidget::text(t);
    }
};

/// The bar of cores in use: a gauge of the cores busy out of all of them.
class CoreSplitBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit CoreSplitBarAccessible(CoreSplitBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The result travels as void*, so the cast to the second base must happen here: that base
        // sits at another address than the object's start.
        return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this)
                                                   : QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        // Rounded for reading: a sum of 2.34 is spoken as "2.3", while currentValue() hands out
        // the unrounded number.
        if (t == QAccessible::Value) return QString::number(busy(), 'f', 1);
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return busy(); }
    void setCurrentValue(const QVariant&) override {}  // shows a figure; nobody sets it
    QVariant maximumValue() const override { return bar()->total(); }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 0.0; }

private:
    const CoreSplitBar* bar() const { return static_cast<const CoreSplitBar*>(widget()); }
    double busy() const { return bar()->p() + bar()->e(); }
};

/// A chart whose description is worked out when asked for: what the
/// history chart's hover card says, the per-core loads.
template <class Widget>
class ChartAccessible : public QAccessibleWidget {
public:
    explicit ChartAccessible(Widget* chart) : QAccessibleWidget(chart, QAccessible::Chart) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Description) return static_cast<const Widget*>(widget())->figuresText();
        return QAccessibleWidget::text(t);
    }
};

template <class Widget>
bool is(const QString& className, QObject* object) {
    // Qt asks for the object's own class first and then for its base classes, so a subclass of
    // Widget matches too, once its base's name comes round. That match is also what makes the
    // static_casts in drawnWidgets valid.
    return object && object->isWidgetType() && className == QLatin1String(Widget::staticMetaObject.className());
}

QAccessibleInterface* drawnWidgets(const QString& className, QObject* object) {
    if (is<SegmentedPicker>(className, object)) return new PickerAccessible(static_cast<SegmentedPicker*>(object));
    auto* button = qobject_cast<QAbstractButton*>(object);
    // Segments are told by their parent, not by class name, so a button of whatever class directly
    // inside a picker is caught on Qt's first question, before Qt's own button interface is
    // chosen.
    if (button && qobject_cast<SegmentedPicker*>(button->parent())) return new SegmentAccessible(button);
    if (is<CoreSplitBar>(className, object)) return new CoreSplitBarAccessible(static_cast<CoreSplitBar*>(object));
    if (is<HistoryChart>(className, object))
        return new ChartAccessible<HistoryChart>(static_cast<HistoryChart*>(object));
    if (is<CoreBars>(className, object)) return new ChartAccessible<CoreBars>(static_cast<CoreBars*>(object));
    if (is<Sparkline>(className, object))
        return new DrawnAccessible(static_cast<QWidget*>(object), QAccessible::Graphic);
    if (is<RulePill>(className, object) || is<Legend>(className, object))
        return new DrawnAccessible(static_cast<QWidget*>(object), QAccessible::StaticText);
    // Null means "not ours": Qt goes on with its other factories and the next base class.
    return nullptr;
}

}  // namespace

void installAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(drawnWidgets);
        return true;
    }();
    (void)installed;
}

}  // namespace trevlin::ui
