/*
 * Writes each page as two PNG files, light and dark. run() checks the folder, lets a real model
 * measure for a few seconds, stops its engine and hands the last snapshot to Scenes, which lays
 * the sample over it. For each page and appearance it then applies the appearance, builds a new
 * widget and passes it to draw(). The first failure ends the run with status 1, and pictures
 * already written stay.
 */
#include "Renderer.h"

#include "Appearance.h"

#include "RenderScenes.h"
#include "Updater.h"
#include "Ui/MenuPanel.h"
#include "Ui/RuleEditor.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QLayout>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <unistd.h>

namespace trevlin::Renderer {

namespace {

/// The main window's pages; the Settings-like ones are a little shorter.
constexpr QSize kWindowPage{920, 620};
constexpr int kEditorWidth = ui::RuleEditor::kWidth;
constexpr int kPanelWidth = ui::MenuPanelView::kWidth;

// Waits without blocking events: timers and posted events are still handled, which a plain sleep
// would hold up.
void runEventLoopFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

/// Draws `widget` at `size` (a height of 0: its content's) into a PNG at a
/// device pixel ratio of 2.
bool draw(QWidget& widget, QSize size, const std::string& file) {
    // Comes before the image is made, because a page with height 0 has its final size only after
    // this call. A page of 920 by 620 gives an image of 1840 by 1240 pixels.
    present(widget, size);
    QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    // Set before drawing, so that the widget paints in its own points and fills the doubled image
    // instead of a quarter of it.
    image.setDevicePixelRatio(2);
    // A new QImage holds uninitialised pixels, so the background is laid down first.
    image.fill(widget.palette().color(QPalette::Window));
    widget.render(&image);
    widget.hide();
    return image.save(QString::fromStdString(file), "PNG");
}

}  // namespace

const std::vector<PageSize>& pages() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<PageSize> all = {
        {"menubar-panel", {kPanelWidth, 0}},
        {"menubar-panel-prompt", {kPanelWidth, 0}},
        {"overview", kWindowPage},
        {"overview-hover", {920, 600}},
        {"apps", kWindowPage},
        {"rule-editor", {kEditorWidth, 0}},
        {"rule-editor-pause", {kEditorWidth, 0}},
        {"rule-editor-cli", {kEditorWidth, 0}},
        {"automatic", kWindowPage},
        {"automatic-pause", {920, 640}},
        {"system-rule", {kEditorWidth, 0}},
        {"system-rule-off", {kEditorWidth, 0}},
        {"system-rule-apps", kWindowPage},
        {"settings", {920, 600}},
    };
    return all;
}

int run(const std::string& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    // Creating a folder that already exists is no error, so the write permission is asked for
    // separately.
    if (error || !std::filesystem::is_directory(dir) || ::access(dir.c_str(), W_OK) != 0) {
        std::fprintf(stderr, "cannot create %s\n", dir.c_str());
        return 1;
    }
    const char* only = std::getenv("TREVLIN_RENDER_ONLY");
    const char* marketingVariable = std::getenv("TREVLIN_RENDER_MARKETING");
    // Any non-empty value turns this on, "0" included.
    const bool marketing = marketingVariable && *marketingVariable;

    AppModelOptions options;
    options.renderMode = true;
    options.notifications = false;
    AppModel model(options);
    // Real samples first: the monitor runs as it always does.
    runEventLoopFor(5500);
    // Scenes needs a snapshot for its time stamp and cores, so without one there is nothing to
    // draw.
    if (!model.snapshot()) {
        std::fputs("no monitor data\n", stderr);
        model.shutdownEngine();
        return 1;
    }
    // From here on the pictures show one moment.
    model.shutdownEngine();
    // The Settings page shows its update button in use.
    AppUpdater::shared().showAsAbleToCheck();
    Scenes scenes(model, marketing);
    scenes.prepare(*model.snapshot());

    for (const PageSize& page : pages()) {
        if (only && std::string(only) != page.name) continue;
        for (const bool dark : {false, true}) {
            // The Settings page shows the appearance the picture is in.
            const AppearanceChoice appearance = dark ? AppearanceChoice::dark : AppearanceChoice::light;
            model.setAppearance(appearance);
            Appearance::apply(appearance);
            // The palette change has to be handled before the widget is built, so that it starts
            // out in the right colours.
            settle();
            const std::string file = dir + "/" + page.name + (dark ? "-dark" : "-light") + ".png";
            std::unique_ptr<QWidget> widget = scenes.build(page.name);
            if (!widget || !draw(*widget, page.size, file)) {
                std::fprintf(stderr, "failed to render %s\n", file.c_str());
                return 1;
            }
        }
    }
    return 0;
}

}  // namespace trevlin::Renderer
