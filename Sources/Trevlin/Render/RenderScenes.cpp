/*
 * Puts the model into a known state for each picture and makes the widget that draws it. prepare()
 * picks the sample once, and restore() lays it over the model. build() calls restore() first and
 * then changes just what its page needs, so one scene's changes do not reach the next. The app
 * editor pages add a rule and a preview status, and sceneStatuses_ keeps their keys so that the
 * next restore() can clear them. The finished widget then goes through present(), which uses
 * settle() to let its layout catch up.
 */
#include "RenderScenes.h"

#include "Ui/HistoryChart.h"
#include "Ui/MainWindow.h"
#include "Ui/MenuPanel.h"
#include "Ui/RuleEditor.h"
#include "Ui/SystemRuleEditor.h"

#include <QCoreApplication>
#include <QLayout>

#include <algorithm>

namespace trevlin::Renderer {

namespace {

/// Where the hover line of "overview-hover" stands.
constexpr int kHoverSecondsAgo = 110;

}  // namespace

// Handling one event can post another, such as a layout request after a resize, so a single pass
// could leave work queued. Four passes are a fixed number, not a wait until the queue is empty.
void settle() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

// With no height given, the size hint serves as a first height. Once the widget is shown and
// settled, its layout can tell the height that the width really needs, for instance for wrapped
// text.
void present(QWidget& widget, QSize size) {
    // Must be set before show(), so that the widget is laid out without a window appearing on the
    // screen.
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.resize(size.width(), size.height() > 0 ? size.height() : widget.sizeHint().height());
    widget.show();
    settle();
    if (size.height() <= 0) {
        QLayout* layout = widget.layout();
        const int height = layout && layout->hasHeightForWidth() ? layout->totalHeightForWidth(size.width())
                                                                 : widget.sizeHint().height();
        // The widget's own minimum wins over a smaller content height: a content of 180 with a
        // minimum of 200 gives 200.
        widget.resize(size.width(), std::max(height, widget.minimumHeight()));
        settle();
    }
}

Scenes::Scenes(AppModel& model, bool marketing) : model_(model), marketing_(marketing) {}

// sample_ has to be filled before restore() runs, since restore() reads everything it shows from
// there.
void Scenes::prepare(const MonitorSnapshot& live) {
    const SystemInfo& machine = model_.systemInfo();
    const double trigger = model_.settings().autoTriggerCores;
    sample_ = marketing_ ? RenderSamples::marketing(live, machine, trigger)
                         : RenderSamples::sample(live, machine, trigger);
    model_.setRenderMarketing(marketing_);
    // The app list is cut so that the Apps page fits its picture.
    model_.ui().setAppRowLimit(UiState::AppRowLimit{9, 6});
    restore();
}

// The snapshot goes in first because showSystem(), called last, reads its figures back from the
// model.
void Scenes::restore() {
    model_.showRenderSample(sample_.snapshot, sample_.chart, sample_.savings, sample_.history);
    // A copy, because setStoredRule() changes the settings' rules while this loop goes through
    // them.
    const std::map<std::string, StoredRule> stored = model_.settings().rules;
    for (const auto& [key, rule] : stored) model_.setStoredRule(key, std::nullopt);
    for (const auto& [key, rule] : sample_.rules) model_.setStoredRule(key, rule);
    // Cleared before the sample's own statuses are set, so a key that is in both ends with the
    // sample's status.
    for (const auto& key : sceneStatuses_) model_.setPreviewStatus(key, std::nullopt);
    sceneStatuses_.clear();
    for (const auto& status : sample_.statuses) model_.setPreviewStatus(status.appPath, status);
    model_.showRenderQuestions({});
    model_.setMaster(true);
    model_.setAutoEnabled(true);
    model_.setAutoAction(AutoAction::slow);
    model_.setShowSystemProcesses(false);
    showSystem(true);
}

// Breakdown and status are made from the same time stamp and the same "other" cores, so their
// figures agree. Without `ruled` the rule map is empty, while the helper's status is passed all
// the same.
void Scenes::showSystem(bool ruled) {
    const MonitorSnapshot& s = *model_.snapshot();
    model_.showRenderSystem(true, RenderSamples::systemBreakdown(s.timestamp, s.other.cores),
                            ruled ? RenderSamples::helperRules() : HelperRules::RuleMap{},
                            RenderSamples::helperStatus(s.timestamp, s.other.cores));
}

std::unique_ptr<QWidget> Scenes::build(const std::string& page) {
    restore();
    if (page == "menubar-panel") return std::make_unique<ui::MenuPanelView>(model_);
    if (page == "menubar-panel-prompt") {
        // Replaces the snapshot restore() has just laid down: the question is about a row as it
        // stands in questionSnapshot, and the usual figures would not match it.
        model_.showRenderSample(sample_.questionSnapshot, sample_.chart, sample_.questionSavings, sample_.history);
        model_.showRenderQuestions({sample_.question});
        return std::make_unique<ui::MenuPanelView>(model_);
    }
    if (page == "overview") return window(Section::overview);
    if (page == "overview-hover") {
        auto w = window(Section::overview);
        if (auto* chart = w->findChild<ui::HistoryChart*>()) chart->setFixedSecondsAgo(kHoverSecondsAgo);
        return w;
    }
    if (page == "apps") return window(Section::apps);
    if (page == "rule-editor") return appEditor(Method::smart);
    if (page == "rule-editor-pause") return appEditor(Method::pause);
    if (page == "rule-editor-cli")
        return std::make_unique<ui::RuleEditor>(model_, RenderSamples::kLauncherKey, RenderSamples::kLauncherName);
    if (page == "automatic") return window(Section::automatic);
    if (page == "automatic-pause") {
        // Set before the window is made; the next restore() puts the action back to slow.
        model_.setAutoAction(AutoAction::pause);
        return window(Section::automatic);
    }
    if (page == "system-rule" || page == "system-rule-off") {
        // "Off" is the group's rule switched off: the editor as it is before
        // any rule, with no cap to set.
        showSystem(page == "system-rule");
        return std::make_unique<ui::SystemRuleEditor>(model_, HelperGroup::spotlight);
    }
    if (page == "system-rule-apps") {
        model_.setShowSystemProcesses(true);
        return window(Section::apps);
    }
    if (page == "settings") return window(Section::settings);
    return nullptr;
}

std::unique_ptr<QWidget> Scenes::window(Section section) {
    model_.ui().setSection(section);
    return std::make_unique<ui::MainWindow>(model_);
}

// Rule and status are in the model before the editor is made, so it opens on an app that is
// already held.
std::unique_ptr<QWidget> Scenes::appEditor(Method method) {
    const AppUsage& app = sample_.editorApp;
    StoredRule rule;
    rule.mode = RuleMode::custom;
    rule.maxCores = sample_.editorCap;
    rule.method = method;
    model_.setStoredRule(app.bundlePath, rule);
    sceneStatuses_.insert(app.bundlePath);
    if (method == Method::pause) {
        LimiterStatus::PauseFacts f;
        f.state = PauseState::paused;
        // At least one process, even if the sample counts none, and all of them stopped, as the
        // paused state requires.
        f.processCount = std::max(app.processCount, 1);
        f.stoppedCount = f.processCount;
        // Paused, it uses nothing: what it used is what is saved.
        f.cappedEstimate = app.cores;
        model_.setPreviewStatus(app.bundlePath, LimiterStatus::pause(app.name, app.bundlePath, rule.maxCores, f));
    } else {
        LimiterStatus::DutyCycleFacts f;
        // An app under its cap keeps its own figure. With 2.4 cores used and a cap of 1.0,
        // currentCores is 1.0 and unthrottledCores 1.3, so the saving shown is exactly the
        // difference of the two.
        f.currentCores = std::min(app.cores, rule.maxCores);
        f.processCount = std::max(app.processCount, 1);
        f.candidateCount = f.processCount;
        f.fraction = 0.6;
        f.savedCores = 0.3;
        f.unthrottledCores = f.currentCores + f.savedCores;
        model_.setPreviewStatus(app.bundlePath,
                                LimiterStatus::dutyCycle(app.name, app.bundlePath, rule.maxCores, Method::smart, f));
    }
    return std::make_unique<ui::RuleEditor>(model_, app.bundlePath, app.name);
}

}  // namespace trevlin::Renderer
