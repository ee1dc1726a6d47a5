// The main window: the sidebar of the four sections beside the page of the
// selected one. Closing it only hides it; the same window, on the same page,
// comes back when it is shown again. Whether it is on screen (shown, not
// minimised, exposed) is reported to the model, which publishes every sample
// while it is.
#pragma once

#include "AppModel.h"

#include <QWidget>

#include <functional>

class QSplitter;
class QStackedWidget;
class QAbstractButton;
class QLabel;

namespace trevlin::ui {

class Sidebar;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(AppModel& model, QWidget* parent = nullptr);
    ~MainWindow() override;

    static constexpr QSize kInitialSize{920, 620};
    static constexpr QSize kMinimumSize{820, 540};

    Sidebar* sidebar() const { return sidebar_; }
    QSplitter* splitter() const { return splitter_; }
    QStackedWidget* pages() const { return pages_; }
    QWidget* page(Section section) const;

    /// Where there is no tray: a note saying so and a button under the
    /// sidebar that opens the panel against it (given the button's global
    /// rectangle). None: neither.
    void setPanelOpener(std::function<void(const QRect&)> open);
    QAbstractButton* panelButton() const { return panelButton_; }
    QLabel* noTrayNote() const { return noTrayNote_; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* makePage(Section section);
    void showSection();
    void reportVisibility();

    AppModel& model_;
    Sidebar* sidebar_;
    QSplitter* splitter_;
    QStackedWidget* pages_;
    QLabel* noTrayNote_;
    QAbstractButton* panelButton_;
    std::function<void(const QRect&)> openPanel_;
    bool watchingHandle_ = false;
};

}  // namespace trevlin::ui
