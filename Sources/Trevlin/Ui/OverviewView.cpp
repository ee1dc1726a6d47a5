/*
 * Draws the page with the machine's core counts, a load bar per core, a chart of CPU use over a
 * chosen range and the savings line. The core counts and the title are read from the model once,
 * in the constructor, while the changing texts and the range go through refresh(), which four
 * model signals run. CoreBars works apart from that: it listens for snapshots itself and reads the
 * model at each paint. Picking a range only hands it to the model, and refresh() reads it back
 * from the settings.
 */
#include "OverviewView.h"

#include "AutomaticViewControls.h"
#include "ChartPoints.h"
#include "HistoryChart.h"
#include "PaneTitle.h"
#include "Theme.h"
#include "ToneLabel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace trevlin::ui {

namespace {

constexpr double kTrackHeight = 54;

/// A rounded card with a faint outline.
class Card : public QWidget {
public:
    explicit Card(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Theme::withOpacity(Theme::primary(palette()), 0.15), 1));
        p.setBrush(Qt::NoBrush);
        // The inset of half a pixel puts the one-wide line on pixel centres, so it stays sharp and
        // is not cut off at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

QWidget* figure(const QString& number, const QString& label, Tone tone, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    auto* n = new QLabel(number, box);
    // Joins both parts, so a screen reader says "Cores: 8" and not a bare number.
    n->setAccessibleName(label + ": " + number);
    n->setFont(Theme::monospaceFont(22, QFont::DemiBold));
    setTone(n, tone);
    auto* t = new QLabel(label.toUpper(), box);
    QFont f = Theme::font(11);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    t->setFont(f);
    setTone(t, Tone::secondary);
    l->addWidget(n);
    l->addWidget(t);
    return box;
}

QLabel* heading(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(Theme::font(13, QFont::DemiBold));
    return l;
}

/// The legend of the dashed line: a short dash and its meaning.
class DashLegend : public QWidget {
public:
    explicit DashLegend(QWidget* parent) : QWidget(parent) { setFixedHeight(14); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(Theme::color(ThemeColor::saved, palette()), 1.6);
        // Qt measures dash patterns in pen widths, so dividing by the width of 1.6 gives 4 on and
        // 3 off: 2.5 * 1.6 = 4 and 1.875 * 1.6 = 3.
        pen.setDashPattern({4 / 1.6, 3 / 1.6});
        p.setPen(pen);
        p.drawLine(QPointF(0, height() / 2.0), QPointF(16, height() / 2.0));
        p.setFont(Theme::font(11));
        p.setPen(Theme::secondary(palette()));
        // This class has no Q_OBJECT, so its tr() would look the text up under QWidget. Naming the
        // context keeps it with the page's other strings.
        p.drawText(QRectF(22, 0, width() - 22, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QCoreApplication::translate("trevlin::ui::OverviewView",
                                               "Would have used without Trevlin (estimated)"));
    }
};

}  // namespace

// Core bars ----------------------------------------------------------------------------------

CoreBars::CoreBars(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    // 54 for the track, 4 for the gap and 14 for the label make 72. paintEvent() draws with the
    // same numbers, so a change has to be made in both.
    setFixedHeight(static_cast<int>(kTrackHeight) + 4 + 14);
    // update() is overloaded, and qOverload picks the form without arguments. It only schedules a
    // repaint, so snapshots that come close together can share one.
    connect(&model_, &AppModel::snapshotChanged, this, qOverload<>(&QWidget::update));
    setAccessibleName(tr("Right now, per core"));
}

// Makes two passes, performance cores first, to follow the order of labels(). The index runs on
// across both passes, so each name meets its own core: an efficiency core at 0.5 listed before a
// performance core at 0.256 gives "P1 26 %, E1 50 %".
QString CoreBars::figuresText() const {
    const auto& snap = model_.snapshot();
    if (!snap || snap->coreLoads.empty()) return tr("No figures yet");
    const auto names = labels(snap->coreLoads);
    QStringList parts;
    size_t i = 0;
    for (const bool performance : {true, false})
        for (const auto& c : snap->coreLoads)
            if ((c.kind == CoreKind::performance) == performance)
                parts << QString::fromStdString(names[i++]) + QString::asprintf(" %d %%", static_cast<int>(std::lround(
                                                                  std::clamp(c.load, 0.0, 1.0) * 100)));
    return parts.join(", ");
}

// The names come out performance first, not in the order of the loads: efficiency, performance,
// efficiency gives P1, E1, E2. A caller that pairs names with loads by index has to sort the loads
// the same way.
std::vector<std::string> CoreBars::labels(const std::vector<CoreLoad>& loads) {
    std::vector<std::string> out;
    int perf = 0, eff = 0;
    for (const auto& c : loads)
        if (c.kind == CoreKind::performance) out.push_back("P" + std::to_string(++perf));
    for (const auto& c : loads)
        if (c.kind != CoreKind::performance) out.push_back("E" + std::to_string(++eff));
    return out;
}

void CoreBars::paintEvent(QPaintEvent*) {
    const auto& snap = model_.snapshot();
    // Besides having nothing to draw, an empty list would make n zero in the division below.
    if (!snap || snap->coreLoads.empty()) return;
    // The same order as labels(), so that ordered[i] and names[i] are the same core.
    std::vector<CoreLoad> ordered;
    for (const auto& c : snap->coreLoads)
        if (c.kind == CoreKind::performance) ordered.push_back(c);
    for (const auto& c : snap->coreLoads)
        if (c.kind != CoreKind::performance) ordered.push_back(c);
    const auto names = labels(snap->coreLoads);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double gap = 8;
    const double n = static_cast<double>(ordered.size());
    // Ten cores in a width of 300 get (300 - 8 * 9) / 10 = 22.8 each. With few cores the bars stop
    // growing at 28 and the row stays at the left; with many they stop shrinking at 6.
    const double w = std::clamp((width() - gap * (n - 1)) / n, 6.0, 28.0);
    p.setFont(Theme::font(10));
    for (size_t i = 0; i < ordered.size(); ++i) {
        const double x = i * (w + gap);
        const QRectF track(x, 0, w, kTrackHeight);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::track(palette()));
        p.drawRoundedRect(track, 4, 4);
        // A load of 0.5 fills 27 of the 54. Values outside 0 to 1 are cut off, so the fill cannot
        // leave its track.
        const double fill = std::clamp(ordered[i].load, 0.0, 1.0) * kTrackHeight;
        if (fill > 0.5) {
            // The clip gives the plain rectangle the track's rounded corners while its top edge
            // stays level. It has to be undone by restore(), or it would cut off the label below
            // and the bars that follow.
            QPainterPath clip;
            clip.addRoundedRect(track, 4, 4);
            p.save();
            p.setClipPath(clip);
            p.setBrush(Theme::color(ordered[i].kind == CoreKind::performance ? ThemeColor::perf : ThemeColor::eff,
                                    palette()));
            p.drawRect(QRectF(x, kTrackHeight - fill, w, fill));
            p.restore();
        }
        p.setPen(Theme::secondary(palette()));
        // The box is 6 wider than the bar on each side, which gives the label more room under a
        // narrow bar and keeps it centred.
        p.drawText(QRectF(x - 6, kTrackHeight + 4, w + 12, 14), Qt::AlignHCenter | Qt::AlignTop,
                   QString::fromStdString(names[i]));
    }
}

// Page ---------------------------------------------------------------------------------------

OverviewView::OverviewView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content grow with the viewport, so the layout has spare height to hand out in a
    // tall window.
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget() turns this on for its widget, so it has to be switched off after
    // that call for the window's background to show through.
    content->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->setSpacing(14);
    const SystemInfo& info = model_.systemInfo();
    title_ = new PaneTitle(QString::fromStdString(info.chipName), content);
    layout->addWidget(title_);

    auto* cores = new Card(content);
    cores->setFixedHeight(64);
    auto* cl = new QHBoxLayout(cores);
    cl->setContentsMargins(14, 8, 14, 8);
    cl->setSpacing(36);
    cl->addWidget(figure(QString::number(info.logicalCores), tr("Cores"), Tone::primary, cores));
    cl->addWidget(figure(QString::number(info.performanceCores), tr("Performance"),
                         Tone::perf, cores));
    cl->addWidget(figure(QString::number(info.efficiencyCores), tr("Efficiency"),
                         Tone::eff, cores));
    cl->addStretch(1);
    layout->addWidget(cores);

    auto* now = new Card(content);
    auto* nl = new QVBoxLayout(now);
    nl->setContentsMargins(14, 14, 14, 14);
    nl->setSpacing(10);
    auto* nowHead = new QHBoxLayout;
    nowHead->addWidget(heading(tr("Right now, per core"), now));
    nowHead->addStretch(1);
    nowText_ = new QLabel(now);
    nowText_->setFont(Theme::font(12));
    setTone(nowText_, Tone::secondary);
    nowHead->addWidget(nowText_);
    nl->addLayout(nowHead);
    nl->addWidget(new CoreBars(model_, now));
    layout->addWidget(now);

    auto* chartCard = new Card(content);
    auto* hl = new QVBoxLayout(chartCard);
    hl->setContentsMargins(14, 14, 14, 14);
    hl->setSpacing(4);
    auto* chartHead = new QHBoxLayout;
    chartHead->addWidget(heading(tr("CPU over time"), chartCard));
    chartHead->addStretch(1);
    // The keys are minutes. refresh() accepts just these three values, so a new range has to be
    // added there too.
    ranges_ = new SegmentedPicker({{1, tr("1 min")}, {5, tr("5 min")}, {30, tr("30 min")}}, chartCard);
    ranges_->setAccessibleName(tr("Range"));
    chartHead->addWidget(ranges_);
    hl->addLayout(chartHead);
    hl->addSpacing(6);
    chart_ = new HistoryChart(model_, chartCard);
    chart_->setAccessibleName(tr("CPU over time"));
    chart_->setMinimumHeight(170);
    hl->addWidget(chart_, 1);
    caption_ = new QLabel(chartCard);
    caption_->setFont(Theme::font(10));
    hl->addWidget(caption_);
    hl->addWidget(new DashLegend(chartCard));
    // The only widget here with a stretch factor, so the chart takes the spare height and the
    // other cards keep to their own.
    layout->addWidget(chartCard, 1);

    savings_ = new QLabel(content);
    savings_->setFont(Theme::font(11));
    setTone(savings_, Tone::saved);
    savings_->setToolTip(
        tr("Estimated: what limited apps would have used minus what they used. One core-hour is one core busy for one "
        "hour."));
    layout->addSpacing(-8);  // 6 points under the card
    layout->addWidget(savings_);

    // The picker does not touch the chart: refresh() sets both from the settings, so a range
    // changed elsewhere has the same effect as a click.
    connect(ranges_, &SegmentedPicker::picked, this,
            [this](int minutes) { model_.setChartRangeMinutes(minutes); });
    connect(&model_, &AppModel::settingsChanged, this, &OverviewView::refresh);
    connect(&model_, &AppModel::snapshotChanged, this, &OverviewView::refresh);
    connect(&model_, &AppModel::chartChanged, this, &OverviewView::refresh);
    connect(&model_, &AppModel::savingsChanged, this, &OverviewView::refresh);
    refresh();
}

QAbstractButton* OverviewView::rangeButton(int minutes) const { return ranges_->segment(minutes); }

void OverviewView::refresh() {
    int minutes = model_.settings().chartRangeMinutes;
    // A stored range that the picker does not offer, such as 10, is shown as 5. The setting itself
    // is left alone.
    if (minutes != 1 && minutes != 5 && minutes != 30) minutes = 5;
    ranges_->setSelected(minutes);
    // refresh() also runs for snapshots and savings, so the chart is given a range only when it
    // differs from the one it has.
    if (chart_->minutes() != minutes) chart_->setMinutes(minutes);

    const auto& snap = model_.snapshot();
    // Before the first snapshot this reads 0.0 of the machine's cores.
    nowText_->setText(QString::asprintf("%.1f of %d cores", snap ? snap->totalCores : 0.0,
                                        model_.systemInfo().logicalCores));

    const ChartData& d = model_.chartData();
    // The shorter series decides, so lengths of 120 and 118 count as 118 samples.
    const int samples = static_cast<int>(std::min(d.p.size(), d.e.size()));
    const std::string caption = chartCaption(samples, minutes, d.sample, model_.renderMarketing());
    caption_->setText(QString::fromStdString(caption));
    // An empty caption is hidden, so it takes up no line between the chart and the legend.
    caption_->setVisible(!caption.empty());
    if (d.sample) {
        caption_->setFont(Theme::font(10, QFont::Medium));
        setTone(caption_, Tone::cap);
    } else {
        setTone(caption_, Tone::secondary);
    }

    const SavingsSummary& s = model_.savings();
    // Both figures go in through a single arg() call, so the text put in for the first is not
    // searched for the second placeholder.
    savings_->setText(tr("Saved today: %1 core-h · last 7 days: %2 core-h (estimated)")
                          .arg(QString::asprintf("%.1f", s.todayCoreHours), QString::asprintf("%.1f", s.last7DaysCoreHours)));
}

}  // namespace trevlin::ui
