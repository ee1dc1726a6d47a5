/*
 * Turns arguments and environment values into optional requests, then carries out the one for
 * windows. Parsing is kept apart from `getenv`, and input that makes no sense is dropped or
 * replaced by a default rather than reported.
 */
#include "LaunchOptions.h"

#include "AppModel.h"

#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace trevlin::LaunchOptions {

std::optional<RenderRequest> renderRequest(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--render") != 0) continue;
        if (i + 1 >= argc) return RenderRequest{};
        // The next argument is taken as the folder whatever it looks like, even if it starts with
        // a dash.
        return RenderRequest{std::string(argv[i + 1])};
    }
    return std::nullopt;
}

std::optional<OpenWindow> openWindow(const char* sections, const char* behind, const char* seconds) {
    if (!sections) return std::nullopt;
    OpenWindow out;
    const std::string value = sections;
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find(',', start);
        if (end == std::string::npos) end = value.size();
        // Unknown titles are skipped without affecting the others. The loop condition allows
        // `start` to equal the length, where the piece is empty; the step after the last piece
        // goes past it and ends the loop.
        if (auto s = sectionFromTitle(std::string_view(value).substr(start, end - start))) out.sections.push_back(*s);
        start = end + 1;
    }
    if (out.sections.empty()) return std::nullopt;
    out.behind = behind != nullptr;
    if (seconds && *seconds) {
        // The whole text must be a number; anything else means the default.
        char* end = nullptr;
        const double v = std::strtod(seconds, &end);
        // "2.5" is accepted, and so is "0"; "5s", "-1", "inf" and "nan" keep the default of 100.
        if (end != seconds && *end == '\0' && std::isfinite(v) && v >= 0) out.seconds = v;
    }
    return out;
}

void openWindowsAtLaunch(AppModel& model, const std::optional<OpenWindow>& request,
                         const std::function<void(bool behind)>& show) {
    if (!request) {
        model.showWelcomeIfFirstLaunch();
        return;
    }
    // Needs at least one section, which `openWindow` guarantees. The section is chosen before the
    // window is shown.
    model.ui().setSection(request->sections.front());
    if (show) show(request->behind);
    for (size_t k = 1; k < request->sections.size(); ++k) {
        const Section section = request->sections[k];
        // Delays count from launch, not from the previous section: at 100 seconds the third
        // section (k = 2) comes after 200000 ms. The model is the timer's context, so nothing
        // fires once it is gone.
        const auto delay = static_cast<int>(std::lround(static_cast<double>(k) * request->seconds * 1000.0));
        QTimer::singleShot(delay, &model, [&model, section] { model.ui().setSection(section); });
    }
}

std::optional<OpenWindow> openWindowFromEnvironment() {
    return openWindow(std::getenv("TREVLIN_OPEN_WINDOW"), std::getenv("TREVLIN_OPEN_WINDOW_BEHIND"),
                      std::getenv("TREVLIN_OPEN_WINDOW_SECS"));
}

}  // namespace trevlin::LaunchOptions
