// What the interface is showing, apart from the figures: the main window's
// page, the editor that is open, the Apps page's filter, and which of the
// main window and the panel are on screen. The views set it and follow its
// signals; the app model reads it to decide what to measure and publish.
#pragma once

#include "HelperGroup.h"

#include <QObject>

#include <optional>
#include <string>

namespace trevlin {

/// The pages of the main window.
enum class Section { overview, apps, automatic, settings };

class UiState : public QObject {
    Q_OBJECT
public:
    explicit UiState(QObject* parent = nullptr) : QObject(parent) {}

    Section section() const { return section_; }
    void setSection(Section section);

    /// The app (or system group) whose rule editor is open.
    const std::optional<std::string>& editingPath() const { return editingPath_; }
    /// Opens (a key) or closes (none) the rule editor, and nothing else.
    void setEditingPath(std::optional<std::string> path);
    /// Opens the rule editor for `path`, announcing it even when that editor
    /// is already the one open (its window may have gone meanwhile).
    void showEditor(const std::string& path);
    const std::optional<HelperGroup>& editingSystemGroup() const { return editingSystemGroup_; }
    void setEditingSystemGroup(std::optional<HelperGroup> group);

    /// The Apps page's "Show background apps".
    bool showBackgroundApps() const { return showBackgroundApps_; }
    void setShowBackgroundApps(bool on);

    /// At most this many apps on the Apps page, fewer while the system's
    /// rows are shown: for pictures of a fixed size. None on screen, where
    /// the table scrolls.
    struct AppRowLimit {
        size_t apps = 0;
        size_t withSystemRows = 0;
    };
    const std::optional<AppRowLimit>& appRowLimit() const { return appRowLimit_; }
    void setAppRowLimit(std::optional<AppRowLimit> limit) { appRowLimit_ = limit; }

    bool windowVisible() const { return windowVisible_; }
    bool panelVisible() const { return panelVisible_; }
    /// The views report whether the main window and the panel are on screen.
    void setWindowVisible(bool visible);
    void setPanelVisible(bool visible);

signals:
    void sectionChanged();
    void editingChanged();
    void showBackgroundAppsChanged();
    /// The main window or the panel came or went; the flags are as they were.
    void visibilityChanged(bool wasWindowVisible, bool wasPanelVisible);

private:
    Section section_ = Section::overview;
    std::optional<std::string> editingPath_;
    std::optional<HelperGroup> editingSystemGroup_;
    bool showBackgroundApps_ = false;
    std::optional<AppRowLimit> appRowLimit_;
    bool windowVisible_ = false;
    bool panelVisible_ = false;
};

}  // namespace trevlin
