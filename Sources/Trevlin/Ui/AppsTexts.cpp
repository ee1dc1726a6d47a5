/*
 * Turns the Apps page's figures and states into the text it shows; each function works from its
 * arguments and the application's translations alone and keeps nothing between calls.
 */
#include "AppsTexts.h"

#include <QCoreApplication>

#include <cstdio>

namespace trevlin::ui {

std::optional<std::string> savedFigure(double cores, const char* suffix) {
    // The boundary is compared as shown, so 0.005 (stored as 0.00499…) reads
    // "0.01" rather than "-".
    if (cores < 0.005 - 1e-9) return std::nullopt;
    // With the suffix " cores", 1.257 becomes "1.26 cores". snprintf cuts a longer result to 63
    // characters instead of writing past the buffer.
    char text[64];
    std::snprintf(text, sizeof text, "%.2f%s", cores, suffix);
    return std::string(text);
}

std::string systemStatusLine(SystemState state) {
    // Only a failed read has its own text; each other state gets the measuring line.
    if (state == SystemState::failed) return QCoreApplication::translate("AppsTexts", "Couldn't read the system's processes; showing the total only.").toStdString();
    return QCoreApplication::translate("AppsTexts", "Measuring system processes… the first figures appear after about 5 seconds.")
        .toStdString();
}

std::string emptyAppsLine(bool measured, bool hidden) {
    // Checked before `hidden`, so the filter is not blamed for an empty page while there are no
    // figures yet.
    if (!measured) return QCoreApplication::translate(
                   "AppsTexts", "Measuring… apps appear here with their use and their rule once the first figures are in.")
            .toStdString();
    if (hidden)
        return QCoreApplication::translate("AppsTexts",
                                           "No app is busy right now. Apps appear here when they use the processor; "
                                           "\"Show background apps\" lists every one.")
            .toStdString();
    return QCoreApplication::translate(
               "AppsTexts", "No app is using the processor. Apps appear here with their use and their rule as soon as they do.")
        .toStdString();
}

}  // namespace trevlin::ui
