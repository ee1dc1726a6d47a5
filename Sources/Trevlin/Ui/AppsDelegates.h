// How the Apps table draws: its column widths, a header of upper-cased labels
// over a divider, and one delegate for the figures and names, one for the
// sparkline and one for the rule pill. Every row's height comes from its kind;
// a divider under a row is drawn as the row's last line.
#pragma once

#include <QHeaderView>
#include <QStyledItemDelegate>

namespace trevlin::ui {

namespace AppsLayout {
/// The widths of the fixed columns, Total to Rule (the App column takes the rest).
inline constexpr int kWidths[] = {60, 92, 76, 84, 80, 104};
/// The gap before each fixed column, drawn as part of it.
inline constexpr int kSpacing = 8;
/// The header's labels, the space under them, its divider and the space to the first row.
inline constexpr int kHeaderLabels = 22;
inline constexpr int kHeaderDivider = 26;
inline constexpr int kHeaderHeight = 37;
}  // namespace AppsLayout

/// Labels upper-cased in 11-point medium type with 0.6 letter spacing, over
/// a divider; tooltips come from the model's header data.
class AppsHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit AppsHeader(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

/// The base of the three: the row's background (highlighted while its editor
/// is open), its divider, and its height.
class AppsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    /// Draws the cell's content into `box`: the row's own height, after the
    /// gap of a fixed column.
    virtual void paintCell(QPainter& painter, const QRectF& box, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const;
};

class SparklineDelegate : public AppsDelegate {
    Q_OBJECT
public:
    using AppsDelegate::AppsDelegate;

protected:
    void paintCell(QPainter& painter, const QRectF& box, const QStyleOptionViewItem& option,
                   const QModelIndex& index) const override;
};

class PillDelegate : public AppsDelegate {
    Q_OBJECT
public:
    using AppsDelegate::AppsDelegate;

protected:
    void paintCell(QPainter& painter, const QRectF& box, const QStyleOptionViewItem& option,
                   const QModelIndex& index) const override;
};

}  // namespace trevlin::ui
