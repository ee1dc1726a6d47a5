/*
 * Draws the tray icon and answers clicks on it. Each change of the model's label or of the
 * desktop's colour scheme leads to a redraw, which turns the label into a short figure and paints
 * it under the gauge at several sizes. The menu and the panel are reached from the same icon, and
 * everything outside is called through the model, the panel or the two optional callbacks.
 */
#include "TrayItem.h"

#include "MenuPanel.h"
#include "PanelTexts.h"
#include "Symbols.h"
#include "Theme.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

namespace trevlin::ui {

QImage trayImage(const QString& figure, const QColor& color, int size, qreal devicePixelRatio) {
    // The pixel buffer is scaled by the ratio, while the painter keeps working in logical units:
    // size 22 at ratio 2 gives 44 by 44 pixels, still drawn as 22 by 22.
    QImage image(QSize(size, size) * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // The gauge takes the upper part; the figure, as large as fits, the rest.
    const qreal gauge = size * 0.5;
    Symbols::paintMenuBarIcon(p, QRectF((size - gauge) / 2, 0, gauge, gauge), color);
    // The box starts above the gauge's lower edge, so the two overlap slightly: at size 22 the
    // gauge ends at 11 and the box runs from 9.68 to 22.
    const QRectF textBox(0, size * 0.44, size, size * 0.56);
    QFont font = Theme::font(qMax(6, qRound(textBox.height())), QFont::Bold);
    font.setStretch(QFont::Condensed);
    font.setLetterSpacing(QFont::PercentageSpacing, 94);
    // Steps down from the box height until width and cap height both fit. Size 16 starts at 9 px
    // and stops at 6 at the latest, where a long figure may still be wider than the image.
    for (int px = font.pixelSize(); px > 5; --px) {
        font.setPixelSize(px);
        QFontMetricsF m(font);
        if (m.horizontalAdvance(figure) <= size && m.capHeight() <= textBox.height() * 0.92) break;
    }
    p.setFont(font);
    p.setPen(color);
    QFontMetricsF m(font);
    // Digits sit on the baseline: centre their cap height in the box.
    const qreal baseline = textBox.center().y() + m.capHeight() / 2;
    p.drawText(QPointF((size - m.horizontalAdvance(figure)) / 2, baseline), figure);
    return image;
}

QImage trayImage(const QString& figure, ColorScheme tray, int size, qreal devicePixelRatio) {
    const QColor dark(0x1d, 0x1d, 0x1f);
    const QColor light(0xf2, 0xf2, 0xf7);
    if (tray == ColorScheme::light) return trayImage(figure, dark, size, devicePixelRatio);
    if (tray == ColorScheme::dark) return trayImage(figure, light, size, devicePixelRatio);
    // The outline: the drawing in the dark ink, laid one pixel out in every
    // direction under the light one.
    const QImage ink = trayImage(figure, light, size, devicePixelRatio);
    const QImage edge = trayImage(figure, dark, size, devicePixelRatio);
    QImage image(ink.size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // One device pixel in logical units, so 0.5 at ratio 2.
    const qreal step = 1.0 / devicePixelRatio;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (dx || dy) p.drawImage(QPointF(dx * step, dy * step), edge);
    p.drawImage(QPointF(0, 0), ink);
    return image;
}

TrayItem::TrayItem(AppModel& model, MenuPanel& panel, QObject* parent)
    : QObject(parent), model_(model), panel_(panel), icon_(new QSystemTrayIcon(this)), menu_(new QMenu) {
    // Both callbacks may be empty, and are looked up at the click, so they can be set after
    // construction.
    menu_->addAction(tr("Open Trevlin…"), this, [this] {
        if (openMainWindow) openMainWindow();
    });
    menu_->addAction(tr("Quit"), this, [this] {
        model_.shutdownEngine();
        if (quit) quit();
    });
    icon_->setContextMenu(menu_);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger) return;
        // Hosts that tell no geometry (StatusNotifierItem): the click's position.
        QRect anchor = icon_->geometry();
        if (!anchor.isValid() || anchor.isEmpty()) anchor = QRect(QCursor::pos(), QSize(1, 1));
        panel_.toggle(anchor);
    });
    connect(&model_, &AppModel::labelChanged, this, &TrayItem::redraw);
    connect(&DesktopColorScheme::shared(), &DesktopColorScheme::changed, this, &TrayItem::redraw);
    // Drawn once before showing, so the icon never appears without an image.
    redraw();
    icon_->show();
}

// The menu has no parent and the tray icon does not take ownership of it, so it is deleted here.
TrayItem::~TrayItem() { delete menu_; }

void TrayItem::redraw() {
    const QString figure = QString::fromStdString(PanelTexts::trayFigure(model_.labelText()));
    const ColorScheme tray = DesktopColorScheme::shared().scheme();
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) icon.addPixmap(QPixmap::fromImage(trayImage(figure, tray, size)));
    icon_->setIcon(icon);
    icon_->setToolTip(QString::fromStdString(PanelTexts::trayTooltip(model_.labelText())));
}

}  // namespace trevlin::ui
