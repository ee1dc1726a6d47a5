// The render mode's pages as scenes: for each page, the state of the model
// it needs and the widget that draws it. Every scene starts from the same
// state (the sample laid over the model), whatever the scene before it
// changed, so a page looks the same rendered alone or after the others.
#pragma once

#include "AppModel.h"
#include "RenderSamples.h"

#include <QSize>
#include <QWidget>

#include <memory>
#include <set>
#include <string>

namespace trevlin::Renderer {

class Scenes {
public:
    /// `marketing`: well-known apps with fixed figures instead of the
    /// machine's sample.
    Scenes(AppModel& model, bool marketing);

    /// Lays the sample over the model, at the moment of `live` (a measured
    /// sample). Once, before the first scene.
    void prepare(const MonitorSnapshot& live);

    /// Puts the model into the state of `page` and makes the page's widget;
    /// none for a name that is no page.
    std::unique_ptr<QWidget> build(const std::string& page);

    const RenderSamples::Sample& sample() const { return sample_; }

private:
    /// Back to the state every scene starts from.
    void restore();
    std::unique_ptr<QWidget> window(Section section);
    std::unique_ptr<QWidget> appEditor(Method method);
    /// System limits on, with the sample helper; `ruled`: file indexing
    /// has its rule.
    void showSystem(bool ruled);

    AppModel& model_;
    const bool marketing_;
    RenderSamples::Sample sample_;
    /// Keys a scene gave a preview status of its own.
    std::set<std::string> sceneStatuses_;
};

/// Lets posted events (layout requests, palette changes) be handled.
void settle();

/// Shows `widget` off-screen at `size` (a height of 0: as tall as its
/// content at that width) and lays it out, ready to be drawn or checked.
void present(QWidget& widget, QSize size);

}  // namespace trevlin::Renderer
