// Text in one of the theme's colours (secondary text, or a theme colour such
// as the savings line's) that follows the appearance: the colour is kept as
// a role, not as a value, and taken again from the inherited palette
// whenever that changes. A label whose colour was copied once would keep the
// light value after a switch to dark.
#pragma once

#include "Theme.h"

#include <QLabel>

#include <optional>

namespace trevlin::ui {

/// The colour roles a label's text can take.
enum class Tone { primary, secondary, perf, eff, saved, cap };

/// The tone of a theme colour.
Tone toneOf(ThemeColor color);

/// The colour of `tone` in `palette` (the palette the widget inherits).
QColor toneColor(Tone tone, const QPalette& palette);

/// Draws `widget`'s text in `tone` from now on, following palette changes.
/// Calling it again changes the tone.
void setTone(QWidget* widget, Tone tone);

/// The tone last set on `widget`, if any.
std::optional<Tone> toneOf(const QWidget* widget);

class ToneLabel : public QLabel {
    Q_OBJECT
public:
    /// Secondary text.
    explicit ToneLabel(const QString& text = {}, QWidget* parent = nullptr);
    /// Text in a theme colour.
    ToneLabel(const QString& text, ThemeColor color, QWidget* parent = nullptr);
};

}  // namespace trevlin::ui
