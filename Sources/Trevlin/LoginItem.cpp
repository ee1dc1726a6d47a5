/*
 * Starts the app at login by means of a desktop entry in the user's autostart folder. The entry
 * file is the only state: `status` reads it afresh on each call, and `setEnabled` writes or
 * removes it. Both the written command and the "not found" status depend on `programPath`, which
 * gives a path only when the running binary can still be found there.
 */
#include "LoginItem.h"

#include "Files.h"

#include <QCoreApplication>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace trevlin {

const char* text(LoginStatus status) {
    switch (status) {
        case LoginStatus::off: return "off";
        case LoginStatus::enabled: return "enabled";
        case LoginStatus::requiresApproval: return "requires approval";
        case LoginStatus::notFound: return "not found";
        case LoginStatus::unknown: return "unknown";
    }
    return "unknown";
}

}  // namespace trevlin

namespace trevlin::LoginItem {

namespace {

std::string configHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the base directory rules require. Next comes HOME
    // if it is not empty, and last the home folder in the password database.
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    std::string h = home && home[0] ? home : "";
    if (h.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid())) h = pw->pw_dir ? pw->pw_dir : "";
    }
    return h + "/.config";
}

bool isTrue(const std::string& value) { return value == "true" || value == "1"; }

}  // namespace

std::string entryPath() { return configHome() + "/autostart/trevlin.desktop"; }

std::optional<std::string> programPath() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::nullopt;
    // readlink adds no terminating zero, so the length it returns has to bound the string.
    std::string path(buf, static_cast<size_t>(n));
    // A binary replaced while running shows as "<path> (deleted)": that path
    // would start something else, or nothing, at the next login.
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        return std::nullopt;
    if (path.empty() || path[0] != '/' || !Files::exists(path)) return std::nullopt;
    return path;
}

std::optional<std::string> execValue(const std::string& path) {
    std::string quoted = "\"";
    for (char c : path) {
        // A control character such as a line break would end the Exec line early, so such a path
        // is refused. The cast matters where char is signed: bytes of UTF-8 letters would be
        // negative there and be refused too.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
        // Inside double quotes the Exec key escapes these with a backslash;
        // the file format then escapes every backslash once more. A literal
        // '%' is written "%%" so it is not read as a field code.
        if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
        if (c == '\\') {
            quoted += "\\\\\\\\";
            continue;
        }
        if (c == '%') {
            quoted += "%%";
            continue;
        }
        quoted += c;
    }
    return quoted + "\"";
}

LoginStatus status() {
    // Checked before the entry is read, so a program that cannot be located reports "not found"
    // even if an entry exists.
    if (!programPath()) return LoginStatus::notFound;
    auto text = Files::read(entryPath());
    if (!text) return LoginStatus::off;
    // Hidden=true or X-GNOME-Autostart-enabled=false switch an entry off
    // without deleting it (what desktop settings dialogs do).
    std::istringstream lines(*text);
    std::string line;
    bool inEntry = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] == '[') {
            // Only keys of the main group count. A file may hold further groups, and their keys
            // must not switch the entry off.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "Hidden" && isTrue(value)) return LoginStatus::off;
        // Here anything but true switches the entry off, while a missing key leaves it on. The
        // first key that says off settles the result.
        if (key == "X-GNOME-Autostart-enabled" && !isTrue(value)) return LoginStatus::off;
    }
    return LoginStatus::enabled;
}

// What went wrong, in the user's language; the system's own message goes in
// at %1.
static std::string said(const char* text, const std::string& detail = {}) {
    // The text is looked up at run time under the context "LoginItem". Callers therefore mark
    // their literals with QT_TRANSLATE_NOOP and the same context, so that the translation tools
    // collect them.
    QString line = QCoreApplication::translate("LoginItem", text);
    if (!detail.empty()) line = line.arg(QString::fromStdString(detail));
    return line.toStdString();
}

bool setEnabled(bool on, std::string* error) {
    std::string path = entryPath();
    // Removal comes before the program lookup, so the entry can be switched off even when the
    // running binary has been replaced or moved.
    if (!on) {
        Files::Error why;
        if (!Files::remove(path, &why)) {
            if (error)
                *error = said(QT_TRANSLATE_NOOP("LoginItem", "Couldn't remove the login entry (%1)"), why.message);
            return false;
        }
        return true;
    }
    auto program = programPath();
    if (!program) {
        if (error) *error = said(QT_TRANSLATE_NOOP("LoginItem", "Couldn't tell where Trevlin is installed"));
        return false;
    }
    auto exec = execValue(*program);
    if (!exec) {
        if (error) *error = said(QT_TRANSLATE_NOOP("LoginItem", "Trevlin's path can't be written in a login entry"));
        return false;
    }
    // The file is written whole, not edited. An entry that a settings dialog had hidden or
    // disabled is on again afterwards, because the new text has no Hidden key and sets the
    // autostart key to true.
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Trevlin\n"
                       "Comment=Keeps busy background apps from hogging the processor\n"
                       "Exec=" + *exec + "\n"
                       "Terminal=false\n"
                       "X-GNOME-Autostart-enabled=true\n";
    Files::Error why;
    // The autostart folder may not exist yet, so it is created first. If that fails the write is
    // not tried, and `why` holds the message of the step that failed.
    if (!Files::createDirectories(Files::directoryOf(path), &why) || !Files::writeAtomically(path, text, &why)) {
        if (error) *error = said(QT_TRANSLATE_NOOP("LoginItem", "Couldn't write the login entry (%1)"), why.message);
        return false;
    }
    return true;
}

}  // namespace trevlin::LoginItem
