/*
 * Holds the interface's state and announces changes to it. The section, filter and visibility
 * setters stay silent when the value is unchanged, while the editor setters may announce a
 * repeated value.
 */
#include "UiState.h"

namespace trevlin {

void UiState::setSection(Section section) {
    if (section == section_) return;
    section_ = section;
    emit sectionChanged();
}

void UiState::setEditingPath(std::optional<std::string> path) {
    // Asking again for the key being edited is announced too: it brings its
    // editor back wherever the earlier request went unanswered.
    if (!path && !editingPath_) return;
    editingPath_ = std::move(path);
    emit editingChanged();
}

void UiState::showEditor(const std::string& path) {
    editingPath_ = path;
    emit editingChanged();
}

void UiState::setEditingSystemGroup(std::optional<HelperGroup> group) {
    // Announced even when the group is the same, unlike the section.
    editingSystemGroup_ = group;
    emit editingChanged();
}

void UiState::setShowBackgroundApps(bool on) {
    if (on == showBackgroundApps_) return;
    showBackgroundApps_ = on;
    emit showBackgroundAppsChanged();
}

void UiState::setWindowVisible(bool visible) {
    if (visible == windowVisible_) return;
    const bool was = windowVisible_;
    windowVisible_ = visible;
    // Sent after the new value is stored: when the window opens with the panel hidden, listeners
    // receive false, false but already read windowVisible() as true.
    emit visibilityChanged(was, panelVisible_);
}

void UiState::setPanelVisible(bool visible) {
    if (visible == panelVisible_) return;
    const bool was = panelVisible_;
    panelVisible_ = visible;
    emit visibilityChanged(windowVisible_, was);
}

}  // namespace trevlin
