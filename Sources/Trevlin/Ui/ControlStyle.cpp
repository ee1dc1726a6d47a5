/*
 * Wraps the base style and repaints a few elements from the option's palette, passing everything
 * else through. Check and radio indicators are drawn by the base and then outlined, while arrows
 * and the enabled default button's bevel are painted here entirely. That button's label still goes
 * to the base, with a changed palette. Nothing is stored between calls, so a new palette takes
 * effect at the next paint; install puts the style on the application.
 */
#include "ControlStyle.h"

#include "Theme.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>

namespace trevlin::ui {

// Without a base style given, QProxyStyle wraps the application's default one.
ControlStyle::ControlStyle() : QProxyStyle() {}

void ControlStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const {
    const bool enabled = option->state & State_Enabled;
    const QColor text = option->palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    switch (element) {
    case PE_IndicatorCheckBox:
    case PE_IndicatorRadioButton: {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        // Checked and partly checked indicators keep the base drawing as it is; only the empty
        // state gets the extra outline.
        if (option->state & (State_On | State_NoChange)) return;
        // An empty box or circle needs an edge of its own against any page.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(Theme::withOpacity(Theme::primary(option->palette), enabled ? 0.5 : 0.25), 1));
        const QRectF r = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
        if (element == PE_IndicatorRadioButton) painter->drawEllipse(r);
        else painter->drawRoundedRect(r, 2, 2);
        painter->restore();
        return;
    }
    case PE_IndicatorArrowUp:
    case PE_IndicatorArrowDown:
    case PE_IndicatorArrowLeft:
    case PE_IndicatorArrowRight: {
        // Full strength when the arrow does something, faint when it does not.
        const QRectF r = option->rect;
        // The arrow spans half the shorter side and is half as deep as it is wide: a 20 by 12
        // rectangle gives size 6 and h 3, so an up arrow is 6 wide and 3 high, centred.
        const qreal size = std::min(r.width(), r.height()) * 0.5;
        if (size <= 0) return;
        const QPointF c = r.center();
        const qreal h = size / 2;
        QPainterPath arrow;
        switch (element) {
        case PE_IndicatorArrowUp:
            arrow.moveTo(c.x() - h, c.y() + h / 2);
            arrow.lineTo(c.x() + h, c.y() + h / 2);
            arrow.lineTo(c.x(), c.y() - h / 2);
            break;
        case PE_IndicatorArrowDown:
            arrow.moveTo(c.x() - h, c.y() - h / 2);
            arrow.lineTo(c.x() + h, c.y() - h / 2);
            arrow.lineTo(c.x(), c.y() + h / 2);
            break;
        case PE_IndicatorArrowLeft:
            arrow.moveTo(c.x() + h / 2, c.y() - h);
            arrow.lineTo(c.x() + h / 2, c.y() + h);
            arrow.lineTo(c.x() - h / 2, c.y());
            break;
        default:
            arrow.moveTo(c.x() - h / 2, c.y() - h);
            arrow.lineTo(c.x() - h / 2, c.y() + h);
            arrow.lineTo(c.x() + h / 2, c.y());
            break;
        }
        arrow.closeSubpath();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // An enabled arrow takes the theme's primary colour, a disabled one the Disabled group's
        // button text at 0.45 opacity.
        painter->fillPath(arrow, enabled ? Theme::primary(option->palette) : Theme::withOpacity(text, 0.45));
        painter->restore();
        return;
    }
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void ControlStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    // The cast yields null for options of another type, so button is tested before its features
    // are read. Flat and disabled default buttons keep the base look.
    const bool prominent = button && (button->features & QStyleOptionButton::DefaultButton) &&
                           (option->state & State_Enabled) && !(button->features & QStyleOptionButton::Flat);
    // Bevel and label arrive as separate elements and both test prominent; they must agree, or
    // accent lettering would land on the base's bevel or the other way round.
    if (prominent && element == CE_PushButtonBevel) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QColor accent = option->palette.color(QPalette::Active, QPalette::Highlight);
        painter->setPen(Qt::NoPen);
        painter->setBrush(option->state & State_Sunken ? accent.darker(115) : accent);
        painter->drawRoundedRect(QRectF(option->rect).adjusted(1, 1, -1, -1), 5, 5);
        // The focus ring is a translucent stroke 2 wide, drawn after the fill so that it lies over
        // the button's edge.
        if (option->state & State_HasFocus) {
            painter->setBrush(Qt::NoBrush);
            painter->setPen(QPen(Theme::withOpacity(accent, 0.5), 2));
            painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        }
        painter->restore();
        return;
    }
    if (prominent && element == CE_PushButtonLabel) {
        // The option is const, so the text colour is changed in a copy. The base style still lays
        // out the text and icon, and the caller's palette stays untouched.
        QStyleOptionButton lettered = *button;
        lettered.palette.setColor(QPalette::ButtonText, option->palette.color(QPalette::HighlightedText));
        QProxyStyle::drawControl(element, &lettered, painter, widget);
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void ControlStyle::install() {
    // Widget styles need a QApplication; with no application, or only a core or GUI one, the cast
    // gives null and nothing is installed.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    // A repeated call leaves the ControlStyle already in place instead of replacing it.
    if (qobject_cast<ControlStyle*>(QApplication::style())) return;
    // QApplication takes ownership of the style, so it is not deleted here.
    QApplication::setStyle(new ControlStyle);
}

}  // namespace trevlin::ui
