/*
 * Turns the chosen appearance into a palette for the whole application. The choice is kept in a
 * function-local static, because the desktop's scheme may change long after it was made; a
 * listener connected by the first successful apply then installs the palette again, but only while
 * the system's appearance is chosen. Both palettes come from one builder, so they fill the same
 * roles.
 */
#include "Appearance.h"

#include "DesktopColorScheme.h"
#include "Ui/ControlStyle.h"

#include <QApplication>

namespace trevlin::Appearance {

namespace {

/// The appearance last applied, so that a change of the desktop's colour
/// scheme can apply the system's again.
AppearanceChoice& current() {
    static AppearanceChoice appearance = AppearanceChoice::system;
    return appearance;
}

void install(AppearanceChoice appearance) {
    // An unknown desktop scheme ends up light, as only an explicit dark one counts.
    const bool dark = appearance == AppearanceChoice::dark ||
                      (appearance == AppearanceChoice::system &&
                       DesktopColorScheme::shared().scheme() == ColorScheme::dark);
    QApplication::setPalette(dark ? darkPalette() : lightPalette());
}

QPalette make(QColor window, QColor base, QColor alternate, QColor text, QColor button, QColor mid,
              QColor highlight, QColor disabledText) {
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, alternate);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Mid, mid);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, highlight);
    // The calls above set a colour for all groups, disabled included, so these overrides have to
    // come after them.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

}  // namespace

QPalette lightPalette() {
    return make(QColor(0xec, 0xec, 0xec), Qt::white, QColor(0xf5, 0xf5, 0xf5), QColor(0x1d, 0x1d, 0x1f),
                QColor(0xf7, 0xf7, 0xf7), QColor(0xc8, 0xc8, 0xc8), QColor(0x0a, 0x84, 0xff),
                QColor(0x9a, 0x9a, 0x9e));
}

QPalette darkPalette() {
    return make(QColor(0x2a, 0x2a, 0x2c), QColor(0x1e, 0x1e, 0x1e), QColor(0x26, 0x26, 0x28),
                QColor(0xf2, 0xf2, 0xf7), QColor(0x3a, 0x3a, 0x3c), QColor(0x55, 0x55, 0x58),
                QColor(0x0a, 0x84, 0xff), QColor(0x8e, 0x8e, 0x93));
}

void apply(AppearanceChoice appearance) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return;
    // The initialiser of a static runs once, so repeated calls of apply do not pile up
    // connections.
    static const bool following = [] {
        QObject::connect(&DesktopColorScheme::shared(), &DesktopColorScheme::changed, [] {
            if (current() == AppearanceChoice::system) install(current());
        });
        return true;
    }();
    (void)following;
    // The style first: setting one resets the palette to the style's own.
    ui::ControlStyle::install();
    // Recorded for the listener, which reads it at each later change of the desktop's scheme.
    current() = appearance;
    install(appearance);
}

bool isDark() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    const QPalette p = QApplication::palette();
    // Judged by the palette in effect, not by the choice, so it also answers for the system's
    // appearance: a window darker than its text means dark.
    return p.color(QPalette::Window).lightness() < p.color(QPalette::WindowText).lightness();
}

}  // namespace trevlin::Appearance
