// The Apps page's rows as an item model: the apps, the "COMMAND LINE"
// heading and the command-line groups, the rules of apps that are not
// running, "Other / system" and the system processes (when shown). It reads
// the app model and follows its signals; each refresh changes only the rows
// that differ (rows keep their identity by kind and key), so a view keeps its
// current row and scroll position from one sample to the next.
#pragma once

#include "AppModel.h"
#include "Pill.h"

#include <QAbstractTableModel>

#include <optional>
#include <string>
#include <vector>

namespace trevlin::ui {

/// One line of the table.
struct AppsRow {
    enum class Kind { app, heading, notRunning, other, system, status, empty };
    Kind kind = Kind::app;
    std::string key;  ///< app key (app and not-running rows), process id (system rows)
    std::string name;
    std::string detail;
    bool front = false;
    double cores = 0, pCores = 0, eCores = 0;
    /// The "Saving now" text; absent: "-" (or nothing where the row has no figure).
    std::optional<std::string> saving;
    std::vector<float> spark;
    std::optional<Pill> pill;
    std::optional<HelperGroup> group;  ///< system rows whose pill opens the system-limit editor
    bool divider = false;              ///< a line under the row
    bool editing = false;              ///< its rule editor is open

    bool operator==(const AppsRow&) const = default;
    /// The same line of the table, whatever its figures.
    bool sameLine(const AppsRow& other) const {
        return kind == other.kind && key == other.key && (kind != Kind::heading || name == other.name);
    }
    /// A click or Enter on it opens the rule editor.
    bool opensRuleEditor() const { return kind == Kind::app || kind == Kind::notRunning; }
};

class AppsTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { appColumn, totalColumn, perfColumn, effColumn, savingColumn, lastColumn, ruleColumn };
    static constexpr int kColumns = ruleColumn + 1;
    enum Role { KindRole = Qt::UserRole + 1, KeyRole, DetailRole, FrontRole, PillRole, SeriesRole, DividerRole, EditingRole };

    explicit AppsTableModel(AppModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const std::vector<AppsRow>& rows() const { return rows_; }
    const AppsRow& row(int i) const { return rows_[static_cast<size_t>(i)]; }
    /// The row of an app key; -1 when it is not shown.
    int rowOf(const std::string& key) const;
    /// Reads the app model again and changes the rows that differ.
    void refresh();

private:
    std::vector<AppsRow> build() const;

    AppModel& model_;
    std::vector<AppsRow> rows_;
};

}  // namespace trevlin::ui

Q_DECLARE_METATYPE(trevlin::Pill)
