/*
 * Paints the Apps table's header and cells from what the model returns for each index.
 * AppsDelegate::paint does what all cells share, the highlight, the divider and the gap before a
 * fixed column, and passes the remaining box to the virtual paintCell, which the sparkline and
 * pill delegates replace. Painter state changed in paintCell is undone by the restore() in paint.
 * sizeHint and paint both ask DividerRole, so the extra point of height is the one the divider is
 * drawn in; the two must change together.
 */
#include "AppsDelegates.h"

#include "AppIconView.h"
#include "AppsTableModel.h"
#include "RulePill.h"
#include "Sparkline.h"
#include "Theme.h"

#include <QPainter>

namespace trevlin::ui {

namespace {

using Kind = AppsRow::Kind;
using Model = AppsTableModel;

constexpr double kIconSize = 20;
constexpr double kIconGap = 9;
/// Not-running rows are drawn at the opacity of a dimmed pill.
constexpr double kDimmed = 0.55;

// Undoes the cast to int with which the model's data() hands out the kind.
Kind kindOf(const QModelIndex& index) { return static_cast<Kind>(index.data(Model::KindRole).toInt()); }

/// A row's height without its divider: 6 points above and below a 22-point
/// line, more where a group's detail sits under its name.
int lineHeight(Kind kind, bool detail) {
    switch (kind) {
    case Kind::heading:
    case Kind::system: return 28;
    case Kind::status:
    case Kind::empty: return 30;
    case Kind::other: return 34;
    default: return detail ? 42 : 34;
    }
}

/// The table's own colours: a heading is not an item one can act on, but it
/// is not drawn as a disabled one.
const QPalette& paletteOf(const QStyleOptionViewItem& option) {
    return option.widget ? option.widget->palette() : option.palette;
}

// Shared by the column header and the heading rows, so that both kinds of label look the same.
QFont labelFont() {
    QFont f = Theme::font(11, QFont::Medium);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    return f;
}

// Headings, status lines and the empty line are text only and return early; the other kinds share
// one layout of icon, name, "front" tag and detail.
void paintAppCell(QPainter& p, const QRectF& box, const QModelIndex& index, const QPalette& pal) {
    const Kind kind = kindOf(index);
    const QColor primary = Theme::primary(pal), secondary = Theme::secondary(pal);
    const QString name = index.data().toString();
    switch (kind) {
    case Kind::heading:
        p.setFont(labelFont());
        p.setPen(secondary);
        // Moving only the top edge down by 8 lowers the centred text by 4: in a 28-point row its
        // middle is at 18 instead of 14, nearer the rows it heads.
        p.drawText(box.adjusted(0, 8, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, name);
        return;
    case Kind::status:
    case Kind::empty:
        p.setFont(Theme::font(11));
        p.setPen(secondary);
        p.drawText(box.adjusted(kIconSize + kIconGap, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, name);
        return;
    default: break;
    }

    // The icon and the name; system rows line up with the names.
    const double top = box.top(), h = box.height();
    const double nameX = box.left() + kIconSize + kIconGap;
    if (kind != Kind::system) {
        p.save();
        // The opacity covers the icon alone, hence the save and restore around it; the name of
        // such a row is toned down by its secondary colour below.
        if (kind == Kind::notRunning) p.setOpacity(kDimmed);
        // The "Other / system" row has no app, and an empty path makes paintIcon draw the
        // processor symbol.
        const QString path = kind == Kind::other ? QString() : index.data(Model::KeyRole).toString();
        AppIconView::paintIcon(p, path, QRectF(box.left(), top + (h - kIconSize) / 2, kIconSize, kIconSize), pal);
        p.restore();
    }
    const QFont nameFont = Theme::font(13, kind == Kind::system ? QFont::Normal : QFont::Medium);
    const QFontMetricsF nm(nameFont);
    const double nameW = box.right() - nameX;
    const QString tag = index.data(Model::FrontRole).toBool() ? QStringLiteral("front") : QString();
    const QFont tagFont = Theme::font(10);
    // The tag's width includes the 6 points before it, and the name is cut to what is left. With
    // 200 points for both and a 25-point tag, the name gets at most 169, so the tag starts by 175
    // and ends by 200.
    const double tagW = tag.isEmpty() ? 0 : QFontMetricsF(tagFont).horizontalAdvance(tag) + 6;
    const QString shown = nm.elidedText(name, Qt::ElideRight, nameW - tagW);
    const QString detail = index.data(Model::DetailRole).toString();
    // With a detail the two lines share the row's box, the name's centre 7 points up and the
    // detail's 8 down: 15 points apart, which is what the 42-point row makes room for.
    const double nameY = detail.isEmpty() ? top : top - 7;
    p.setFont(nameFont);
    p.setPen(kind == Kind::notRunning ? secondary : primary);
    p.drawText(QRectF(nameX, nameY, nameW, h), Qt::AlignLeft | Qt::AlignVCenter, shown);
    if (!tag.isEmpty()) {
        p.setFont(tagFont);
        p.setPen(secondary);
        p.drawText(QRectF(nameX + nm.horizontalAdvance(shown) + 6, nameY, tagW, h), Qt::AlignLeft | Qt::AlignVCenter,
                   tag);
    }
    if (!detail.isEmpty()) {
        const QFont df = Theme::font(11);
        p.setFont(df);
        p.setPen(secondary);
        p.drawText(QRectF(nameX, top + 8, nameW, h), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(df).elidedText(detail, Qt::ElideRight, nameW));
    }
}

void paintFigure(QPainter& p, const QRectF& box, const QModelIndex& index, const QPalette& pal) {
    const QString text = index.data().toString();
    if (text.isEmpty()) return;
    QColor color = Theme::primary(pal);
    QFont font = Theme::monospaceFont(13);
    // The dash stands for "no figure here". It is tested before the columns so that it never takes
    // a column's colour.
    if (text == "-") {
        color = Theme::secondary(pal);
    } else if (index.column() == Model::perfColumn) {
        color = Theme::color(ThemeColor::perf, pal);
    } else if (index.column() == Model::effColumn) {
        color = Theme::color(ThemeColor::eff, pal);
    } else if (index.column() == Model::savingColumn) {
        color = Theme::color(ThemeColor::saved, pal);
        // A system group's "0.42 now" is a caption rather than a column figure.
        if (kindOf(index) == Kind::system) font = Theme::font(12);
    }
    p.setFont(font);
    p.setPen(color);
    p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, text);
}

}  // namespace

// Header ---------------------------------------------------------------------------------

AppsHeader::AppsHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(false);
    setSectionsMovable(false);
    setHighlightSections(false);
    setStretchLastSection(false);
    // Lifts the style's minimum width, so a section can be as narrow as it is told to be.
    setMinimumSectionSize(0);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

QSize AppsHeader::sizeHint() const { return {QHeaderView::sizeHint().width(), AppsLayout::kHeaderHeight}; }

void AppsHeader::paintEvent(QPaintEvent*) {
    // The labels below are read through the model, so without one nothing is drawn.
    if (!model()) return;
    QPainter p(viewport());
    const QPalette& pal = palette();
    p.setFont(labelFont());
    p.setPen(Theme::secondary(pal));
    for (int i = 0; i < count(); ++i) {
        QRectF box(sectionViewportPosition(i), 0, sectionSize(i), AppsLayout::kHeaderLabels);
        Qt::Alignment align = Qt::AlignLeft;
        if (i != Model::appColumn) {
            // The same gap as in AppsDelegate::paint, which keeps each label over its column's
            // content.
            box.setLeft(box.left() + AppsLayout::kSpacing);
            // The recent-use and rule columns hold drawings and are centred; the columns before
            // them hold figures and align right like those.
            align = i >= Model::lastColumn ? Qt::AlignHCenter : Qt::AlignRight;
        }
        p.drawText(box, align | Qt::AlignVCenter, model()->headerData(i, Qt::Horizontal).toString().toUpper());
    }
    p.fillRect(QRectF(0, AppsLayout::kHeaderDivider, viewport()->width(), 1),
               Theme::withOpacity(Theme::primary(pal), 0.15));
}

// Delegates --------------------------------------------------------------------------------

QSize AppsDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const int h = lineHeight(kindOf(index), !index.data(Model::DetailRole).toString().isEmpty());
    // The width is left at 0, as only the height is worked out here: an app row with a detail and
    // a divider asks for 42 + 1 = 43.
    return {0, h + (index.data(Model::DividerRole).toBool() ? 1 : 0)};
}

void AppsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = Theme::primary(paletteOf(option));
    const bool divider = index.data(Model::DividerRole).toBool();
    const QRectF cell = option.rect;
    // The row without its divider. In a 35-point cell it is 34 high and the divider fills the last
    // point, so the highlight does not run under the divider and content is centred as in rows
    // without one.
    const QRectF line(cell.x(), cell.y(), cell.width(), cell.height() - (divider ? 1 : 0));
    if (index.data(Model::EditingRole).toBool()) p.fillRect(line, Theme::withOpacity(primary, 0.08));
    if (divider) p.fillRect(QRectF(cell.x(), line.bottom(), cell.width(), 1), Theme::withOpacity(primary, 0.1));
    QRectF box = line;
    // Only the content moves in; the highlight and divider above used the full cell, so they run
    // unbroken from column to column.
    if (index.column() != Model::appColumn) box.setLeft(box.left() + AppsLayout::kSpacing);
    paintCell(p, box, option, index);
    p.restore();
}

void AppsDelegate::paintCell(QPainter& p, const QRectF& box, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    if (index.column() == Model::appColumn) paintAppCell(p, box, index, paletteOf(option));
    else paintFigure(p, box, index, paletteOf(option));
}

void SparklineDelegate::paintCell(QPainter& p, const QRectF& box, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    // Other kinds keep the background and divider that paint() has already drawn.
    if (kindOf(index) != Kind::app) return;
    const QList<float> series = index.data(Model::SeriesRole).value<QList<float>>();
    // The drawing area has a fixed size, at the left of the cell and centred in its height.
    const QRectF area(box.left(), box.top() + (box.height() - Sparkline::kHeight) / 2, Sparkline::kWidth,
                      Sparkline::kHeight);
    paintSparkline(p, area, std::vector<float>(series.begin(), series.end()), Theme::secondary(paletteOf(option)));
}

void PillDelegate::paintCell(QPainter& p, const QRectF& box, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const QVariant v = index.data(Model::PillRole);
    // The model returns an invalid value for a row without a pill, such as a heading.
    if (!v.isValid()) return;
    const Pill pill = v.value<Pill>();
    RulePill::paintPill(p, box, QString::fromStdString(pill.text), pill.style, pill.dimmed, false, paletteOf(option));
}

}  // namespace trevlin::ui
