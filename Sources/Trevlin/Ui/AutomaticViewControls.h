// The two small controls the Automatic and Settings pages share: a stepper
// (up and down arrows, no text of its own) and a segmented picker (a row of
// exclusive buttons, each tagged with a number or an enumerator).
#pragma once

#include <QString>
#include <QWidget>

#include <type_traits>
#include <vector>

class QAbstractButton;
class QEvent;
class QButtonGroup;
class QToolButton;

namespace trevlin::ui {

class Stepper : public QWidget {
    Q_OBJECT
public:
    Stepper(double minimum, double maximum, double step, QWidget* parent = nullptr);

    double value() const { return value_; }
    double minimum() const { return minimum_; }
    double maximum() const { return maximum_; }
    /// Clamped into the range; emits nothing.
    void setValue(double value);
    void setMaximum(double maximum);

    void stepUp();
    void stepDown();
    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

signals:
    /// The user moved the value.
    void valueChanged(double value);

private:
    void stepBy(double delta);
    void updateButtons();

    double minimum_;
    double maximum_;
    double step_;
    double value_;
    QToolButton* up_;
    QToolButton* down_;
};

class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        /// Tags are not negative.
        int tag;
        QString label;

        Segment(int t, QString l) : tag(t), label(std::move(l)) {}
        template <class Enum>
            requires std::is_enum_v<Enum>
        Segment(Enum t, QString l) : tag(static_cast<int>(t)), label(std::move(l)) {}
    };

    SegmentedPicker(const std::vector<Segment>& segments, QWidget* parent = nullptr);

    /// The picked segment's tag, -1 while none is picked.
    int selected() const;
    /// Emits nothing.
    void setSelected(int tag);
    void setLabel(int tag, const QString& label);
    QAbstractButton* segment(int tag) const;

    template <class Enum>
        requires std::is_enum_v<Enum>
    void setSelected(Enum tag) { setSelected(static_cast<int>(tag)); }
    template <class Enum>
        requires std::is_enum_v<Enum>
    void setLabel(Enum tag, const QString& label) { setLabel(static_cast<int>(tag), label); }
    template <class Enum>
        requires std::is_enum_v<Enum>
    QAbstractButton* segment(Enum tag) const { return segment(static_cast<int>(tag)); }

signals:
    /// The user picked a segment.
    void picked(int tag);

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyStyle();
    void placeFocusRing();

    std::vector<int> tags_;
    QButtonGroup* group_;
    /// Drawn over the segments: the one with the keyboard focus is ringed.
    QWidget* focusRing_ = nullptr;
};

}  // namespace trevlin::ui
