// The user's choices as kept in settings.json: the decoded value, its JSON
// codec and the whole-file load and save. Plain C++ so that every part of the
// app can use it; only the app model reads and writes the file.
#pragma once

#include "Rule.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace trevlin {

/// A choice written in settings.json as a word. `value` is what this version
/// acts on. A word it does not know (one a newer version wrote) is kept and
/// written back as it was, while `value` holds what the codec chose to act on
/// instead; storing a new choice drops the word.
template <class Choice>
struct StoredChoice {
    Choice value{};

    StoredChoice() = default;
    StoredChoice(Choice v) : value(v) {}
    static StoredChoice unknown(std::string word, Choice actedOn) {
        StoredChoice c(actedOn);
        c.known_ = false;
        c.unknownWord_ = std::move(word);
        return c;
    }

    bool isKnown() const { return known_; }
    /// The word as read; empty while the choice is known.
    const std::string& unknownWord() const { return unknownWord_; }
    bool operator==(const StoredChoice&) const = default;

private:
    // Not an optional string: g++ 12 takes a copy of one for uninitialised.
    bool known_ = true;
    std::string unknownWord_;
};

enum class RuleMode { off, automatic, custom };

/// One app's stored rule. It stays stored in every mode so that the last
/// custom values survive switching modes.
struct StoredRule {
    RuleMode mode = RuleMode::off;
    double maxCores = 4.0;
    /// A method this version does not know is applied as smart.
    StoredChoice<Method> method = Method::smart;
    bool alwaysEfficiency = false;
    bool pauseCatchUp = true;
    bool pauseSparesBusy = true;

    bool operator==(const StoredRule&) const = default;
};

/// The answers to Automatic mode's questions that are remembered.
enum class RememberedAnswer { always, never };

/// A remembered answer to an Automatic mode question.
struct AutoDecisionRecord {
    /// The app's display name when the answer was given.
    std::string name;
    /// An answer this version does not know counts as none.
    StoredChoice<RememberedAnswer> decision;

    /// The answer, absent when the stored one is unknown.
    std::optional<RememberedAnswer> answer() const {
        return decision.isKnown() ? std::optional(decision.value) : std::nullopt;
    }

    bool operator==(const AutoDecisionRecord&) const = default;
};

/// What Automatic mode does to an app the user agreed to hold.
enum class AutoAction { slow, pause };

/// The application's colours: the desktop's choice, or light or dark.
enum class AppearanceChoice { system, light, dark };

struct AppSettings {
    int version = 2;
    bool masterEnabled = false;
    bool showInDock = false;
    std::map<std::string, StoredRule> rules;
    bool autoEnabled = true;
    double autoTriggerCores = 2.0;
    double autoTriggerSeconds = 10.0;
    double autoLimitCores = 1.0;
    std::map<std::string, AutoDecisionRecord> autoDecisions;
    int chartRangeMinutes = 5;
    bool autoIncludeCommandLine = false;
    bool showSystemProcesses = false;
    bool experimentalSystemLimits = false;
    bool welcomeShown = false;
    /// An unknown appearance shows as the system's.
    StoredChoice<AppearanceChoice> appearance = AppearanceChoice::system;
    /// An unknown action slows the app.
    StoredChoice<AutoAction> autoAction = AutoAction::slow;

    bool operator==(const AppSettings&) const = default;
};

/// The result of loading the settings file.
struct LoadedSettings {
    AppSettings settings;
    /// A file is at the path after loading. False on a first launch and after
    /// a broken file was moved aside: the caller then saves at once so that a
    /// complete file is on disk.
    bool fileExists = false;
};

namespace SettingsStore {

/// A stored rule takes some 250 bytes: this is room for about 65,000 rules
/// and as many remembered answers (a file with 10,000 rules is 2.5 MB). A
/// larger file is none this program wrote; it is moved aside unread.
inline constexpr size_t maxFileBytes = 16 * 1024 * 1024;

/// `dataDir` + "/settings.json".
std::string path(const std::string& dataDir);

/// Decodes the file's bytes; absent when they are not a valid settings file
/// (malformed JSON, a wrong type, an unknown mode, an incomplete remembered
/// answer). Missing keys take their values from `defaults`; "cli:/" entries
/// are kept here.
std::optional<AppSettings> decode(const std::string& bytes, std::string* error = nullptr,
                                  const AppSettings& defaults = {});
/// Pretty-printed JSON with sorted keys and every key present.
std::string encode(const AppSettings& settings);

/// Reads settings.json from `dataDir`. An unreadable or missing file gives
/// the defaults silently; a file that does not decode or is larger than
/// `maxFileBytes` is moved aside under a time-stamped name (never over an
/// earlier one) and gives the defaults. Entries whose key begins with
/// "cli:/" are dropped. `defaults` are the values of the keys the file does
/// not hold (the machine's own, where a default depends on it).
LoadedSettings load(const std::string& dataDir, const AppSettings& defaults = {});
/// Writes the whole value atomically, creating `dataDir` when needed. A
/// failure is logged and reported as false; nothing is retried.
bool saveNow(const AppSettings& settings, const std::string& dataDir);

}  // namespace SettingsStore

}  // namespace trevlin
