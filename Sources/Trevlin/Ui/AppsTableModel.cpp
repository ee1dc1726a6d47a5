/*
 * Turns the state of AppModel into the rows of the Apps table and keeps attached views in step
 * with it. build() makes the whole list anew: apps, command-line groups, rules of apps that are
 * not running, then the system rows. refresh(), which the connected change signals run, compares
 * that list with rows_ and reports only the differences, so a view is not reset on every update.
 * data() reads rows_ alone and serves the delegates through custom roles, so a change of state
 * shows only after a refresh.
 */
#include "AppsTableModel.h"

#include "AppsTexts.h"
#include "Sparkline.h"
#include "SystemLimitsTexts.h"
#include "Utf8.h"

#include <algorithm>

namespace trevlin::ui {

namespace {

// The macro only marks the text for translation, under this class's context because the constant
// stands outside the class; tr() in headerData looks it up there.
const char* kSavingTip = QT_TRANSLATE_NOOP(
    "trevlin::ui::AppsTableModel",
    "Estimated cores being kept away from this app right now (1.0 = one core fully busy)");

AppsRow lineOf(AppsRow::Kind kind, std::string name = {}) {
    AppsRow r;
    r.kind = kind;
    r.name = std::move(name);
    return r;
}

QString fixed2(double v) { return QString::asprintf("%.2f", v); }
// For text shown to the user. KeyRole bypasses it, since an escaped key would no longer match the
// key it came from.
QString text(const std::string& s) { return QString::fromStdString(escapeControls(s)); }

}  // namespace

AppsTableModel::AppsTableModel(AppModel& model, QObject* parent) : QAbstractTableModel(parent), model_(model) {
    rows_ = build();
    // The loop needs signals of one and the same type; one with other parameters would have to be
    // connected on its own, like the UiState signals below.
    for (auto changed : {&AppModel::snapshotChanged, &AppModel::savingsChanged, &AppModel::systemChanged,
                         &AppModel::helperChanged, &AppModel::statusTickChanged, &AppModel::automaticChanged,
                         &AppModel::settingsChanged})
        connect(&model_, changed, this, &AppsTableModel::refresh);
    connect(&model_.ui(), &UiState::showBackgroundAppsChanged, this, &AppsTableModel::refresh);
    connect(&model_.ui(), &UiState::editingChanged, this, &AppsTableModel::refresh);
}

std::vector<AppsRow> AppsTableModel::build() const {
    std::vector<AppsRow> rows;
    const auto& settings = model_.settings();
    const bool showSystem = settings.showSystemProcesses;
    const bool showBackground = model_.ui().showBackgroundApps();
    const auto& savings = model_.savings();
    const auto& history = model_.history();
    const auto& editing = model_.ui().editingPath();

    auto appRow = [&](const AppUsage& a) {
        AppsRow r;
        r.key = a.bundlePath;
        r.name = a.name;
        r.detail = a.kind == AppKind::commandLine ? a.detail : "";
        r.front = a.isFrontmost;
        r.cores = a.cores;
        r.pCores = a.pCores;
        r.eCores = a.eCores;
        auto saved = savings.nowByKey.find(a.bundlePath);
        // An app without an entry counts as saving 0.0, so savedFigure alone settles what is shown
        // for it.
        r.saving = savedFigure(saved == savings.nowByKey.end() ? 0.0 : saved->second);
        auto series = history.apps.find(a.bundlePath);
        if (series != history.apps.end()) r.spark = series->second;
        r.pill = pill(model_, a.bundlePath);
        r.divider = true;
        r.editing = editing == a.bundlePath;
        rows.push_back(std::move(r));
    };
    // Takes the untranslated text: QT_TR_NOOP marks it where it is written, and tr() translates it
    // here.
    auto heading = [&](const char* name) {
        AppsRow r = lineOf(AppsRow::Kind::heading, tr(name).toStdString());
        r.divider = true;
        rows.push_back(std::move(r));
    };

    auto apps = model_.ordered(AppKind::app, showBackground);
    if (const auto& limit = model_.ui().appRowLimit()) {
        const size_t cut = showSystem ? limit->withSystemRows : limit->apps;
        // The limit cuts the app rows only, not the groups or system rows. With 12 apps and a cut
        // of 8 the first 8 in the model's order stay; the size test matters because resize() would
        // otherwise fill a shorter list up with blank apps.
        if (apps.size() > cut) apps.resize(cut);
    }
    for (const auto& a : apps) appRow(a);

    const auto groups = model_.ordered(AppKind::commandLine, showBackground);
    if (!groups.empty()) {
        heading(QT_TR_NOOP("COMMAND LINE"));
        for (const auto& a : groups) appRow(a);
    }

    // Rules of apps that are not running: a rule on a shell's group acts on
    // the next job, so it is listed rather than forgotten until then.
    const auto& snap = model_.snapshot();
    // Without a snapshot nothing is known to be running, and every active rule would be listed
    // here by mistake.
    if (snap) {
        std::vector<AppsRow> resting;
        for (const auto& [key, rule] : settings.rules) {
            if (rule.mode == RuleMode::off) continue;
            // Looks in the full snapshot, not in the lists shown above: an app cut by the limit or
            // hidden as a background app is still running and must not appear as "not running".
            const bool running = std::any_of(snap->apps.begin(), snap->apps.end(),
                                             [&](const AppUsage& a) { return a.bundlePath == key; });
            if (running) continue;
            AppsRow r = lineOf(AppsRow::Kind::notRunning, model_.displayName(key));
            r.key = key;
            Pill p = pill(model_, key);
            p.dimmed = true;
            r.pill = p;
            r.divider = true;
            r.editing = editing == key;
            resting.push_back(std::move(r));
        }
        // Sorted by the name shown rather than by key, without regard to case.
        std::sort(resting.begin(), resting.end(), [](const AppsRow& a, const AppsRow& b) {
            return QString::fromStdString(a.name).compare(QString::fromStdString(b.name), Qt::CaseInsensitive) < 0;
        });
        if (!resting.empty()) heading(QT_TR_NOOP("NOT RUNNING"));
        for (auto& r : resting) rows.push_back(std::move(r));
    }

    if (showSystem) {
        if (snap) {
            AppsRow other = lineOf(AppsRow::Kind::other, tr("Other / system").toStdString());
            other.cores = snap->other.cores;
            other.pCores = snap->other.pCores;
            other.eCores = snap->other.eCores;
            other.divider = true;
            rows.push_back(std::move(other));
        }
        const bool limits = model_.systemLimitsEnabled();
        std::vector<HelperGroup> seen;
        for (const auto& s : model_.systemRows()) {
            AppsRow r = lineOf(AppsRow::Kind::system, s.name);
            r.key = s.id;
            r.cores = s.cores;
            if (s.group && limits) {
                r.group = s.group;
                r.pill = systemGroupPill(model_.helperRules(), *s.group);
                // The group's savings go on its first row only.
                if (std::find(seen.begin(), seen.end(), *s.group) == seen.end()) {
                    // Later rows of the group keep their pill but get no figure, and data() gives
                    // them a dash, so one saving is not read as several.
                    seen.push_back(*s.group);
                    r.saving = savedFigure(model_.helperSaved(*s.group).value_or(0.0), " now");
                }
            }
            rows.push_back(std::move(r));
        }
        // Stands in for the process rows while there are none, to say why.
        if (model_.systemRows().empty()) rows.push_back(lineOf(AppsRow::Kind::status, systemStatusLine(model_.systemState())));
    }

    if (rows.empty()) {
        // Tells "nothing found" from "found but filtered out": the snapshot has apps, yet no row
        // came of them while background apps are off.
        const bool hidden = snap && !snap->apps.empty();
        rows.push_back(lineOf(AppsRow::Kind::empty, emptyAppsLine(snap.has_value(), hidden && !showBackground)));
    }
    return rows;
}

// Before each step the first i rows already equal the new ones. From A B C to B C D: A differs
// from B, but B is found further down, so A is removed; B and C stay, and D is inserted at 2. A
// swap of A and B thus becomes a removal of A and its insertion after B. Each pass either advances
// i or removes at least one row, so the loop ends.
void AppsTableModel::refresh() {
    std::vector<AppsRow> next = build();
    // Walk the new rows against the old ones: a line still there is updated
    // in place, lines that went are removed, new ones inserted where they go.
    size_t i = 0;
    while (i < next.size()) {
        if (i < rows_.size() && rows_[i].sameLine(next[i])) {
            // An unchanged row sends no signal and is not repainted.
            if (!(rows_[i] == next[i])) {
                rows_[i] = std::move(next[i]);
                emit dataChanged(index(static_cast<int>(i), 0), index(static_cast<int>(i), kColumns - 1));
            }
            ++i;
            continue;
        }
        auto later = std::find_if(rows_.begin() + static_cast<std::ptrdiff_t>(std::min(i, rows_.size())), rows_.end(),
                                  [&](const AppsRow& r) { return r.sameLine(next[i]); });
        if (later != rows_.end()) {
            // Qt's range includes its last row, so it ends just before the match. Rows removed
            // here that come later in the new list are inserted again when their turn comes.
            const int last = static_cast<int>(later - rows_.begin()) - 1;
            beginRemoveRows({}, static_cast<int>(i), last);
            rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(i), later);
            endRemoveRows();
            continue;  // compare the same new row with the line found
        }
        beginInsertRows({}, static_cast<int>(i), static_cast<int>(i));
        // The moved-from entry is not read again: i moves past it, and after the loop only the
        // list's size counts.
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(i), std::move(next[i]));
        endInsertRows();
        ++i;
    }
    // What is left of the old list after the last new row: with 5 old rows and 3 new ones, rows 3
    // to 4 go.
    if (rows_.size() > next.size()) {
        beginRemoveRows({}, static_cast<int>(next.size()), static_cast<int>(rows_.size()) - 1);
        rows_.resize(next.size());
        endRemoveRows();
    }
}

int AppsTableModel::rowOf(const std::string& key) const {
    // Keys alone are not enough, as system rows carry one too; only rows that open the rule editor
    // can match. -1 means there is none.
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].opensRuleEditor() && rows_[i].key == key) return static_cast<int>(i);
    return -1;
}

int AppsTableModel::rowCount(const QModelIndex& parent) const {
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int AppsTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

Qt::ItemFlags AppsTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    switch (row(index.row()).kind) {
    case AppsRow::Kind::heading:
    case AppsRow::Kind::status:
    case AppsRow::Kind::empty: return Qt::NoItemFlags;  // the keyboard passes over them
    // Enabled without being selectable: these rows can be acted on, but no selection forms.
    default: return Qt::ItemIsEnabled;
    }
}

QVariant AppsTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const AppsRow& r = row(index.row());
    using Kind = AppsRow::Kind;
    const bool figures = r.kind == Kind::app || r.kind == Kind::other || r.kind == Kind::system;
    switch (role) {
    case Qt::AccessibleTextRole:
        // The recent-use column is drawn; a screen reader hears its figures.
        if (index.column() == lastColumn && !r.spark.empty()) return QString::fromStdString(sparklineSummary(r.spark));
        [[fallthrough]];
    case Qt::DisplayRole:
        switch (index.column()) {
        case appColumn: return text(r.name);
        case totalColumn: return figures ? fixed2(r.cores) : QString();
        case perfColumn:
            // A system process comes with one total and no split by kind of core, hence the dash.
            return r.kind == Kind::system ? QString("-") : figures ? fixed2(r.pCores) : QString();
        case effColumn:
            return r.kind == Kind::system ? QString("-") : figures ? fixed2(r.eCores) : QString();
        case savingColumn:
            if (r.saving) return QString::fromStdString(*r.saving);
            // A dash where a saving is possible but none is shown; the cell stays blank where
            // there could be none, as for a system row without a pill.
            return r.kind == Kind::app || (r.kind == Kind::system && r.pill) ? QString("-") : QString();
        case ruleColumn: return r.pill ? QString::fromStdString(r.pill->text) : QString();
        // The recent-use column ends here: it has no text, and its delegate draws from SeriesRole.
        default: return {};
        }
    case KindRole: return static_cast<int>(r.kind);
    case KeyRole: return QString::fromStdString(r.key);
    case DetailRole: return text(r.detail);
    case FrontRole: return r.front;
    case PillRole: return r.pill ? QVariant::fromValue(*r.pill) : QVariant();
    case SeriesRole: return QVariant::fromValue(QList<float>(r.spark.begin(), r.spark.end()));
    case DividerRole: return r.divider;
    case EditingRole: return r.editing;
    default: return {};
    }
}

QVariant AppsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    // The order must follow the column constants, as the section number is the index. The array
    // holds the untranslated texts and tr() runs on each request, so it uses the translation
    // installed by then.
    static const char* const labels[kColumns] = {QT_TR_NOOP("App"),        QT_TR_NOOP("Total"),
                                                 QT_TR_NOOP("Performance"), QT_TR_NOOP("Efficiency"),
                                                 QT_TR_NOOP("Saving now"),  QT_TR_NOOP("Last 5 min"),
                                                 QT_TR_NOOP("Rule")};
    if (section < 0 || section >= kColumns) return {};
    if (role == Qt::DisplayRole) return tr(labels[section]);
    if (role == Qt::ToolTipRole && section == savingColumn) return tr(kSavingTip);
    return {};
}

}  // namespace trevlin::ui
