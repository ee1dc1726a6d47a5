// The Apps page: everything the monitor measures, one row per app, then the
// command-line groups, the rules of apps that are not running, then (when
// asked for) "Other / system" broken down into system processes. A click on a
// row, or Enter on the current one, opens its rule editor; on a system
// group's pill, the system-limit editor.
#pragma once

#include "AppModel.h"
#include "AppsTableModel.h"
#include "RuleEditor.h"
#include "SystemRuleEditor.h"

#include <QPointer>
#include <QTreeView>
#include <QWidget>

class QCheckBox;

namespace trevlin::ui {

/// The table's view: the model's rows under the page's own header, the
/// current row outlined while the table has the keyboard.
class AppsTable : public QTreeView {
    Q_OBJECT
public:
    explicit AppsTable(AppsTableModel& rows, QWidget* parent = nullptr);
    AppsTableModel& rows() const { return rows_; }
    /// The centre of the row with that key, or of "Other / system" for "", in
    /// the viewport (where clicks go).
    std::optional<QPoint> rowCentre(const std::string& key) const;

signals:
    /// A row was clicked (in `column`) or Enter was pressed on it (no column).
    void rowChosen(int row, std::optional<int> column);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void spanLines(int first, int last);

    AppsTableModel& rows_;
};

class AppsView : public QWidget {
    Q_OBJECT
public:
    explicit AppsView(AppModel& model, QWidget* parent = nullptr);
    ~AppsView() override;

    AppsTable* table() const { return table_; }
    QCheckBox* systemBox() const { return systemBox_; }
    QCheckBox* backgroundBox() const { return backgroundBox_; }
    RuleEditor* ruleEditor() const { return ruleEditor_; }
    SystemRuleEditor* systemEditor() const { return systemEditor_; }

private:
    void choose(int row, std::optional<int> column);
    void editingChanged();

    AppModel& model_;
    AppsTableModel rows_;
    QCheckBox* systemBox_;
    QCheckBox* backgroundBox_;
    AppsTable* table_;
    QPointer<RuleEditor> ruleEditor_;
    QPointer<SystemRuleEditor> systemEditor_;
};

}  // namespace trevlin::ui
