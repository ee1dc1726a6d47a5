/*
 * Turns the settings into JSON text and back, and keeps them in settings.json in the data folder.
 * decode() starts from the given defaults and overwrites what the file has; its helpers throw on a
 * wrong type, and one such error rejects the whole file. load() then falls back to the defaults
 * and moves the file aside. Choices are stored as words, and for most of them an unknown word is
 * kept and written back by encode(). saveNow() encodes and replaces the file in one step.
 */
#include "Settings.h"

#include "AppKey.h"
#include "Files.h"
#include "Log.h"
#include "Platform.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <ctime>
#include <stdexcept>
#include <string_view>

namespace trevlin {

using nlohmann::json;

namespace {

// Thrown by the helpers below and caught in decode(), together with the JSON library's own
// exceptions, so its text becomes the error message there.
struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The words each choice is written as. Only this file turns choices into
// words and back.
template <class Choice>
struct Word {
    Choice choice;
    const char* text;
};

// Order matters in these tables: word() falls back to the first entry for a value it does not
// find.
constexpr Word<RuleMode> kRuleModeWords[] = {
    {RuleMode::off, "off"}, {RuleMode::automatic, "automatic"}, {RuleMode::custom, "custom"}};
constexpr Word<RememberedAnswer> kAnswerWords[] = {{RememberedAnswer::always, "always"},
                                                   {RememberedAnswer::never, "never"}};
constexpr Word<AutoAction> kAutoActionWords[] = {{AutoAction::slow, "slow"}, {AutoAction::pause, "pause"}};
constexpr Word<AppearanceChoice> kAppearanceWords[] = {
    {AppearanceChoice::system, "system"}, {AppearanceChoice::light, "light"}, {AppearanceChoice::dark, "dark"}};

// Overloads that pick a table by the type of the choice; the value passed in is not looked at.
const auto& wordsOf(RuleMode) { return kRuleModeWords; }
const auto& wordsOf(RememberedAnswer) { return kAnswerWords; }
const auto& wordsOf(AutoAction) { return kAutoActionWords; }
const auto& wordsOf(AppearanceChoice) { return kAppearanceWords; }

template <class Choice>
const char* word(Choice choice) {
    for (const auto& w : wordsOf(choice))
        if (w.choice == choice) return w.text;
    return wordsOf(choice)[0].text;
}

// The match is exact, case included: "off" is found, "Off" is not. Choice{} only selects the
// table.
template <class Choice>
std::optional<Choice> choiceOf(std::string_view text) {
    for (const auto& w : wordsOf(Choice{}))
        if (text == w.text) return w.choice;
    return std::nullopt;
}

// A rule's method is written with the engine's own names.
template <>
const char* word(Method method) {
    // Method has no table, so the general template would not compile for it. This specialization
    // and the next must stand before their first use.
    return rawValue(method);
}

template <>
std::optional<Method> choiceOf<Method>(std::string_view text) {
    return methodFromRaw(std::string(text));
}

// The fallback is what an unknown word acts as. An appearance of "sepia" acts as the current
// default, yet the word itself is kept.
template <class Choice>
StoredChoice<Choice> storedChoice(const std::string& text, Choice fallback) {
    if (auto known = choiceOf<Choice>(text)) return *known;
    return StoredChoice<Choice>::unknown(text, fallback);
}

// The other half of keeping unknown words: "sepia" read from the file is written out as "sepia",
// not as the default it acts as.
template <class Choice>
std::string word(const StoredChoice<Choice>& stored) {
    return stored.isKnown() ? word(stored.value) : stored.unknownWord();
}

// A key that is absent or null keeps its default; any other value must have
// the right JSON type.
const json* present(const json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    // Points into `obj`, so it is valid only as long as that object is alive and unchanged.
    return &*it;
}

void readBool(const json& obj, const char* key, bool& out) {
    if (const json* v = present(obj, key)) {
        if (!v->is_boolean()) throw DecodeError(std::string(key) + " is not a boolean");
        out = v->get<bool>();
    }
}

void readNumber(const json& obj, const char* key, double& out) {
    if (const json* v = present(obj, key)) {
        if (!v->is_number()) throw DecodeError(std::string(key) + " is not a number");
        out = v->get<double>();
    }
}

// Integers may be written with a zero fraction (5.0); 5.5 is not an integer.
void readInt(const json& obj, const char* key, int& out) {
    if (const json* v = present(obj, key)) {
        if (v->is_number_integer()) {
            // A non-negative integer is held as unsigned and has to be compared that way. As
            // int64_t, 18446744073709551615 would turn into -1 and pass the range test.
            if (v->is_number_unsigned() ? v->get<uint64_t>() > uint64_t(INT32_MAX)
                                        : (v->get<int64_t>() > INT32_MAX || v->get<int64_t>() < INT32_MIN))
                throw DecodeError(std::string(key) + " is out of range");
            out = static_cast<int>(v->get<int64_t>());
            return;
        }
        if (v->is_number_float()) {
            double d = v->get<double>();
            // The range is tested before the cast, because converting a double that does not fit
            // an int is undefined. 3000000000.0 therefore ends in the error below.
            if (std::isfinite(d) && d == std::trunc(d) && d <= INT32_MAX && d >= INT32_MIN) {
                out = static_cast<int>(d);
                return;
            }
        }
        throw DecodeError(std::string(key) + " is not an integer");
    }
}

void readString(const json& obj, const char* key, std::string& out) {
    if (const json* v = present(obj, key)) {
        if (!v->is_string()) throw DecodeError(std::string(key) + " is not a string");
        out = v->get<std::string>();
    }
}

// A word this version does not know is kept, and `out` acts as the default.
template <class Choice>
void readChoice(const json& obj, const char* key, StoredChoice<Choice>& out) {
    // Starts from the word `out` already has, so an absent key leads back to the same choice. A
    // value that is not a string still throws.
    std::string text = word(out);
    readString(obj, key, text);
    out = storedChoice(text, out.value);
}

const json& requireObject(const json& v, const std::string& what) {
    if (!v.is_object()) throw DecodeError(what + " is not an object");
    return v;
}

// Starts from a default StoredRule, so a rule may leave out any of its keys.
StoredRule decodeRule(const json& v) {
    requireObject(v, "a rule");
    StoredRule r;
    std::string mode = word(r.mode);
    readString(v, "mode", mode);
    auto m = choiceOf<RuleMode>(mode);
    // Stricter than the method: an unknown mode is not kept but throws, which rejects the whole
    // file.
    if (!m) throw DecodeError("unknown rule mode \"" + mode + "\"");
    r.mode = *m;
    readNumber(v, "maxCores", r.maxCores);
    readChoice(v, "method", r.method);
    readBool(v, "alwaysEfficiency", r.alwaysEfficiency);
    readBool(v, "pauseCatchUp", r.pauseCatchUp);
    readBool(v, "pauseSparesBusy", r.pauseSparesBusy);
    return r;
}

// Unlike a rule, a decision has no defaults: both keys must be there as strings, and null counts
// as wrong. An unknown decision word is kept and acts as "never".
AutoDecisionRecord decodeDecision(const json& v) {
    requireObject(v, "a remembered decision");
    auto name = v.find("name");
    auto decision = v.find("decision");
    if (name == v.end() || !name->is_string() || decision == v.end() || !decision->is_string())
        throw DecodeError("a remembered decision needs a name and a decision");
    return AutoDecisionRecord{name->get<std::string>(), storedChoice(decision->get<std::string>(), RememberedAnswer::never)};
}

bool isLauncherPathKey(const std::string& key) { return AppKey(key).isLauncherPath(); }

}  // namespace

namespace SettingsStore {

std::string path(const std::string& dataDir) { return dataDir + "/settings.json"; }

// All or nothing: `s` is returned only when every key has been read, so a file that fails halfway
// leaves no trace in the result. `error` may be null.
std::optional<AppSettings> decode(const std::string& bytes, std::string* error, const AppSettings& defaults) {
    try {
        json root = json::parse(bytes);
        requireObject(root, "the file");
        AppSettings s = defaults;  // `version` is not read: memory always holds 2
        readBool(root, "masterEnabled", s.masterEnabled);
        readBool(root, "showInDock", s.showInDock);
        if (const json* rules = present(root, "rules")) {
            requireObject(*rules, "rules");
            // Entries are laid over the rules in `defaults`: the same key is replaced, and the
            // other default rules stay.
            for (auto it = rules->begin(); it != rules->end(); ++it) s.rules[it.key()] = decodeRule(it.value());
        }
        readBool(root, "autoEnabled", s.autoEnabled);
        readNumber(root, "autoTriggerCores", s.autoTriggerCores);
        readNumber(root, "autoTriggerSeconds", s.autoTriggerSeconds);
        readNumber(root, "autoLimitCores", s.autoLimitCores);
        if (const json* decisions = present(root, "autoDecisions")) {
            requireObject(*decisions, "autoDecisions");
            for (auto it = decisions->begin(); it != decisions->end(); ++it)
                s.autoDecisions[it.key()] = decodeDecision(it.value());
        }
        readInt(root, "chartRangeMinutes", s.chartRangeMinutes);
        readBool(root, "autoIncludeCommandLine", s.autoIncludeCommandLine);
        readBool(root, "showSystemProcesses", s.showSystemProcesses);
        readBool(root, "experimentalSystemLimits", s.experimentalSystemLimits);
        readBool(root, "welcomeShown", s.welcomeShown);
        readChoice(root, "appearance", s.appearance);
        readChoice(root, "autoAction", s.autoAction);
        return s;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return std::nullopt;
    }
}

std::string encode(const AppSettings& s) {
    // Made an object explicitly, so that an empty map is written as {} and not as null.
    json rules = json::object();
    for (const auto& [key, r] : s.rules)
        rules[key] = json{{"mode", word(r.mode)},
                          {"maxCores", r.maxCores},
                          {"method", word(r.method)},
                          {"alwaysEfficiency", r.alwaysEfficiency},
                          {"pauseCatchUp", r.pauseCatchUp},
                          {"pauseSparesBusy", r.pauseSparesBusy}};
    json decisions = json::object();
    for (const auto& [key, d] : s.autoDecisions) decisions[key] = json{{"name", d.name}, {"decision", word(d.decision)}};

    // nlohmann's objects keep their keys sorted.
    json root = {
        {"version", 2},
        {"masterEnabled", s.masterEnabled},
        {"showInDock", s.showInDock},
        {"rules", rules},
        {"autoEnabled", s.autoEnabled},
        {"autoTriggerCores", s.autoTriggerCores},
        {"autoTriggerSeconds", s.autoTriggerSeconds},
        {"autoLimitCores", s.autoLimitCores},
        {"autoDecisions", decisions},
        {"chartRangeMinutes", s.chartRangeMinutes},
        {"autoIncludeCommandLine", s.autoIncludeCommandLine},
        {"showSystemProcesses", s.showSystemProcesses},
        {"experimentalSystemLimits", s.experimentalSystemLimits},
        {"welcomeShown", s.welcomeShown},
        {"appearance", word(s.appearance)},
        {"autoAction", word(s.autoAction)},
    };
    // Replace rather than throw on a name that is not valid UTF-8.
    return root.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// Always gives usable settings. A file that is missing, or fails to read for a reason other than
// its size, is left alone and the defaults are used.
LoadedSettings load(const std::string& dataDir, const AppSettings& defaults) {
    const std::string file = path(dataDir);
    LoadedSettings out;
    out.settings = defaults;
    Files::Error readError;
    auto bytes = Files::read(file, Files::ReadOptions{.maxBytes = maxFileBytes}, &readError);
    // Tells a file over the size limit, which is moved aside like one that does not decode, from
    // other read failures.
    const bool refused = !bytes && readError.code == EFBIG;
    std::optional<AppSettings> decoded;
    if (bytes) decoded = decode(*bytes, nullptr, defaults);
    if (decoded) {
        out.settings = std::move(*decoded);
    } else if (bytes || refused) {
        const std::string what = refused ? "settings.json is larger than " + std::to_string(maxFileBytes) +
                                               " bytes and was not read"
                                         : "settings.json could not be read";
        Files::Error error;
        // The next saveNow() writes to this same path, so a file left in place would be
        // overwritten and its contents lost. The current time is passed along for the move.
        if (auto aside = Files::moveAside(file, static_cast<double>(std::time(nullptr)), &error))
            logSystem("Trevlin: " + what + "; moved aside to " + *aside + " and using defaults");
        else
            logSystem("Trevlin: " + what + " and could not be moved aside (" + error.message + "); using defaults");
    }
    // Runs whichever way the settings came about, so launcher path keys are dropped from the
    // defaults as well as from the file.
    std::erase_if(out.settings.rules, [](const auto& entry) { return isLauncherPathKey(entry.first); });
    std::erase_if(out.settings.autoDecisions, [](const auto& entry) { return isLauncherPathKey(entry.first); });
    // Asked after any move, so a file that was moved aside counts as not there.
    out.fileExists = Files::exists(file);
    return out;
}

bool saveNow(const AppSettings& settings, const std::string& dataDir) {
    Files::Error error;
    // The folder has to exist before the file can be written. The second step runs only if the
    // first succeeded, so `error` describes the one that failed.
    if (!Files::createDirectories(dataDir, &error) || !Files::writeAtomically(path(dataDir), encode(settings), &error)) {
        logSystem("Trevlin: could not save settings: " + error.message);
        return false;
    }
    return true;
}

}  // namespace SettingsStore

}  // namespace trevlin
