#include "ToneLabel.h"

#include <QApplication>
#include <QEvent>

namespace trevlin::ui {

namespace {

/// Lives as a child of the toned widget and colours it again whenever its
/// inherited palette or its parent changes.
class ToneKeeper : public QObject {
public:
    ToneKeeper(QWidget* widget, Tone tone) : QObject(widget), widget_(widget), tone_(tone) {
        setObjectName(kName);
        widget->installEventFilter(this);
    }

    static constexpr const char* kName = "trevlin-tone";

    Tone tone() const { return tone_; }
    void setTone(Tone tone) {
        tone_ = tone;
        apply();
    }

    void apply() {
        if (applying_) return;
        applying_ = true;
        // The inherited palette: the parent's, or the application's for a
        // widget on its own.
        const QPalette base = widget_->parentWidget() ? widget_->parentWidget()->palette() : QApplication::palette();
        QPalette mine = widget_->palette();
        const QColor color = toneColor(tone_, base);
        // A label on a Base background (the main window's pages) draws with
        // the Text role, elsewhere with WindowText: both take the tone.
        mine.setColor(QPalette::WindowText, color);
        mine.setColor(QPalette::Text, color);
        widget_->setPalette(mine);
        applying_ = false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange))
            apply();
        return false;
    }

private:
    QWidget* widget_;
    Tone tone_;
    bool applying_ = false;
};

ToneKeeper* keeperOf(const QWidget* widget) {
    return widget->findChild<ToneKeeper*>(ToneKeeper::kName, Qt::FindDirectChildrenOnly);
}

}  // namespace

Tone toneOf(ThemeColor color) {
    switch (color) {
    case ThemeColor::perf: return Tone::perf;
    case ThemeColor::eff: return Tone::eff;
    case ThemeColor::saved: return Tone::saved;
    case ThemeColor::cap: return Tone::cap;
    }
    return Tone::secondary;
}

QColor toneColor(Tone tone, const QPalette& palette) {
    switch (tone) {
    case Tone::primary: return Theme::primary(palette);
    case Tone::secondary: return Theme::secondary(palette);
    case Tone::perf: return Theme::color(ThemeColor::perf, palette);
    case Tone::eff: return Theme::color(ThemeColor::eff, palette);
    case Tone::saved: return Theme::color(ThemeColor::saved, palette);
    case Tone::cap: return Theme::color(ThemeColor::cap, palette);
    }
    return Theme::primary(palette);
}

void setTone(QWidget* widget, Tone tone) {
    if (ToneKeeper* keeper = keeperOf(widget)) keeper->setTone(tone);
    else (new ToneKeeper(widget, tone))->apply();
}

std::optional<Tone> toneOf(const QWidget* widget) {
    if (ToneKeeper* keeper = keeperOf(widget)) return keeper->tone();
    return std::nullopt;
}

ToneLabel::ToneLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { setTone(this, Tone::secondary); }

ToneLabel::ToneLabel(const QString& text, ThemeColor color, QWidget* parent) : QLabel(text, parent) {
    setTone(this, toneOf(color));
}

}  // namespace trevlin::ui
