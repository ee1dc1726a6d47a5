/*
 * Keeps one desktop notification per app in step with its latest question, through D-Bus calls
 * whose replies and signals arrive later. One map holds each app's state, and a second leads from
 * the server's id back to the app; a reply supplies the id that the next Notify names to replace
 * the same notification. While a Notify is unanswered, post and withdraw only record what is
 * wanted, and the reply handler in send acts on it. Button presses and closings are matched by id.
 */
#include "Notifier.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>
#include <QVariantMap>

#include <cmath>
#include <cstdio>

namespace trevlin {

namespace {

const char* const kService = "org.freedesktop.Notifications";
const char* const kPath = "/org/freedesktop/Notifications";
const char* const kInterface = "org.freedesktop.Notifications";
/// A server that has not answered within this many milliseconds counts as absent.
const int kCallTimeoutMs = 5000;

// Drops trailing zeros, so 2.0 reads "2" and 2.5 reads "2.5"; %g keeps six significant digits.
std::string formatG(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", value);
    return buf;
}

std::string translated(const char* text) { return QCoreApplication::translate("Notifier", text).toStdString(); }

QDBusMessage method(const char* name) {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, name);
}

}  // namespace

const char* text(NotificationStatus status) {
    switch (status) {
        case NotificationStatus::checking: return "checking";
        case NotificationStatus::allowed: return "allowed";
        case NotificationStatus::notAskedYet: return "not asked yet";
        case NotificationStatus::denied: return "denied";
        case NotificationStatus::unavailable: return "unavailable";
        case NotificationStatus::unknown: return "unknown";
    }
    return "unknown";
}

Notifier::Notifier(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    if (!available()) return;
    bus_.connect(kService, kPath, kInterface, "ActionInvoked", this, SLOT(actionInvoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, "NotificationClosed", this, SLOT(notificationClosed(uint, uint)));
}

bool Notifier::available() const { return bus_.isConnected(); }

std::vector<std::pair<std::string, std::string>> Notifier::actions(double limitCores, bool pause) {
    auto key = [](AutoAnswer a) { return std::string(actionKey(a)); };
    if (pause)
        return {{key(AutoAnswer::limitOnce), translated(QT_TRANSLATE_NOOP("Notifier", "Pause it"))},
                {key(AutoAnswer::always), translated(QT_TRANSLATE_NOOP("Notifier", "Always pause"))},
                {key(AutoAnswer::ignore), translated(QT_TRANSLATE_NOOP("Notifier", "Ignore"))},
                {key(AutoAnswer::never), translated(QT_TRANSLATE_NOOP("Notifier", "Never pause"))}};
    // One core reads singular, every other figure (fractions too) plural.
    const QString figure = QString::fromStdString(formatG(limitCores));
    const std::string limit = (limitCores == 1.0 ? QCoreApplication::translate("Notifier", "Limit to %1 core")
                                                 : QCoreApplication::translate("Notifier", "Limit to %1 cores"))
                                  .arg(figure)
                                  .toStdString();
    return {{key(AutoAnswer::limitOnce), limit},
            {key(AutoAnswer::always), translated(QT_TRANSLATE_NOOP("Notifier", "Always limit"))},
            {key(AutoAnswer::ignore), translated(QT_TRANSLATE_NOOP("Notifier", "Ignore"))},
            {key(AutoAnswer::never), translated(QT_TRANSLATE_NOOP("Notifier", "Never limit"))}};
}

std::string Notifier::title(const std::string& name, double cores) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", cores);
    // Both values go in with one arg call, so a "%2" inside an app's name is left as it is;
    // chained calls would replace it.
    return QCoreApplication::translate("Notifier", "%1 is using %2 cores")
        .arg(QString::fromStdString(name), QString::fromLatin1(buf))
        .toStdString();
}

std::string Notifier::body(double triggerCores, double overSeconds) {
    char secs[64];
    // std::round takes halves away from zero, so 42.5 shows 43, where %.0f alone would round it to
    // the even 42.
    std::snprintf(secs, sizeof secs, "%.0f", std::round(overSeconds));
    return QCoreApplication::translate("Notifier", "It has been over %1 cores in the background for %2 seconds.")
        .arg(QString::fromStdString(formatG(triggerCores)), QString::fromLatin1(secs))
        .toStdString();
}

// Read only when send builds a message: a question waiting in `queued` gets the buttons set last,
// and a notification already shown keeps its own until it is replaced.
void Notifier::registerCategory(double limitCores, bool pause) {
    limitCores_ = limitCores;
    pause_ = pause;
}

void Notifier::post(const AutoQuestion& question, double triggerCores) {
    if (!available()) return;
    const std::string& path = question.path;
    Entry& entry = entries_[path];
    entry.name = question.name;
    // A question asked after a withdrawal, with the Notify still unanswered, cancels that
    // withdrawal; otherwise the reply would close the notification and drop this question.
    entry.withdrawn = false;
    Post p{question.name, question.cores, question.overSeconds, triggerCores};
    if (entry.inFlight) {
        // The reply to the earlier Notify carries the id to replace; send then.
        entry.queued = p;
        return;
    }
    send(path, p);
}

// Expects no Notify in flight for this app. Two at once, both with id 0, would ask for two
// notifications, and only one id would be kept.
void Notifier::send(const std::string& path, const Post& p) {
    Entry& entry = entries_[path];
    entry.inFlight = true;

    QStringList actionList;
    for (const auto& [id, label] : actions(limitCores_, pause_))
        actionList << QString::fromStdString(id) << QString::fromStdString(label);
    QVariantMap hints;
    hints.insert("category", QString::fromLatin1(category));
    // The desktop entry's name without ".desktop", so the desktop shows Trevlin's icon.
    hints.insert("desktop-entry", QStringLiteral("app.trevlin.Trevlin"));

    QDBusMessage msg = method("Notify");
    // The casts fix the D-Bus types of the arguments. An id of 0 asks for a new notification, any
    // other replaces that one; -1 leaves the display time to the server.
    msg << QStringLiteral("Trevlin") << uint(entry.id) << QString() << QString::fromStdString(title(p.name, p.cores))
        << QString::fromStdString(body(p.triggerCores, p.overSeconds)) << actionList << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(msg, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, path](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<uint> reply = *w;
        auto it = entries_.find(path);
        if (it == entries_.end()) return;
        // Looked up again: the entry may have been replaced since the call went out.
        Entry& live = it->second;
        live.inFlight = false;
        if (!reply.isError()) {
            uint32_t id = reply.value();
            // The server may answer with another id than the one to replace: going from 7 to 9,
            // the 7 is forgotten so that late signals about it match nothing.
            if (live.id != 0 && live.id != id) paths_.erase(live.id);
            live.id = id;
            paths_[id] = path;
        }
        // Errors from the server are ignored: the question is still listed in
        // the panel.
        if (live.withdrawn) {
            // The id can still be 0 when the Notify failed; after a failed replacement it is that
            // of the earlier notification, which is closed here.
            if (live.id != 0) {
                close(live.id);
                paths_.erase(live.id);
            }
            entries_.erase(it);
            return;
        }
        if (live.queued) {
            Post next = *live.queued;
            live.queued.reset();
            send(path, next);
        }
    });
}

void Notifier::withdraw(const std::string& path) {
    auto it = entries_.find(path);
    if (it == entries_.end()) return;
    Entry& entry = it->second;
    // The id this call will produce is not known yet, so closing waits for the reply; erasing the
    // entry now would leave that notification on screen with nothing to close it by.
    if (entry.inFlight) {
        entry.withdrawn = true;
        entry.queued.reset();
        return;
    }
    if (entry.id != 0) {
        close(entry.id);
        paths_.erase(entry.id);
    }
    entries_.erase(it);
}

// The reply is not watched. Callers forget the id, so the server's NotificationClosed signal for
// it finds no match.
void Notifier::close(uint32_t id) {
    QDBusMessage msg = method("CloseNotification");
    msg << uint(id);
    bus_.asyncCall(msg, kCallTimeoutMs);
}

void Notifier::refreshStatus(std::function<void(NotificationStatus)> callback) {
    if (!available()) {
        // Deferred to the event loop, so the callback never runs before refreshStatus returns,
        // just as when a server is asked.
        QTimer::singleShot(0, this, [callback] {
            if (callback) callback(NotificationStatus::unavailable);
        });
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(method("GetServerInformation"), kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [callback](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (callback) callback(w->isError() ? NotificationStatus::unavailable : NotificationStatus::allowed);
    });
}

void Notifier::requestPermission(std::function<void(NotificationStatus)> callback) {
    refreshStatus(std::move(callback));
}

void Notifier::actionInvoked(uint id, const QString& key) {
    auto it = paths_.find(id);
    if (it == paths_.end()) return;  // not one of ours, or already withdrawn
    auto answer = answerForActionKey(key.toStdString());
    if (!answer) return;             // the default action (a click on the body) and anything unknown
    // Copied because onAnswer may withdraw the question, which erases the map node that `it`
    // points to.
    std::string path = it->second;
    auto entry = entries_.find(path);
    std::string name = entry != entries_.end() ? entry->second.name : std::string();
    if (onAnswer) onAnswer(path, name, *answer);
}

void Notifier::notificationClosed(uint id, uint /*reason*/) {
    auto it = paths_.find(id);
    if (it == paths_.end()) return;
    // With a Notify in flight the entry stays, because the reply handler needs it to store the new
    // id and act on `queued` or `withdrawn`; only the dead id is cleared.
    auto entry = entries_.find(it->second);
    // A notification closed by the user or the server is gone: the next
    // question posts a new one rather than replacing a dead id.
    if (entry != entries_.end() && entry->second.id == id && !entry->second.inFlight) entries_.erase(entry);
    else if (entry != entries_.end() && entry->second.id == id) entry->second.id = 0;
    paths_.erase(it);
}

}  // namespace trevlin
