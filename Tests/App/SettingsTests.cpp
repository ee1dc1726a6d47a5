/*
 * Follows settings between the JSON file and AppSettings: load and decode on the way in, encode
 * and saveNow on the way out. Tests that use the disk each have a temporary folder of their own,
 * put a file there or leave it empty, and then compare the loaded struct, the file names left in
 * the folder and the text written to stderr. A stored choice with an unknown word has to survive a
 * load and a save, while a file of the wrong shape is moved aside and defaults are used. Where
 * stderr is checked, the capture has to start before the load or save and end before the text is
 * compared.
 */
#include "Settings.h"

#include "Files.h"
#include "FileNames.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

using namespace trevlin;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Parses the saved file as plain JSON, so that a test sees the words on disk and not what the
// loader makes of them. With no file the expectation fails but the helper goes on: parsing "null"
// gives a JSON null where an empty text would throw.
json savedJSON(const test::TempDir& dir) {
    auto bytes = Files::read(SettingsStore::path(dir.path()));
    EXPECT_TRUE(bytes.has_value());
    return json::parse(bytes.value_or("null"));
}

}  // namespace

// An empty object is a readable file, not a broken one: fileExists is true, the missing keys take
// their defaults, and a save writes them all out.
TEST(Settings, EmptyObjectLoadsDefaultsAndSavesEveryKey) {
    test::TempDir dir;
    dir.write("settings.json", "{}");
    LoadedSettings loaded = SettingsStore::load(dir.path());
    EXPECT_TRUE(loaded.fileExists);
    EXPECT_EQ(loaded.settings, AppSettings());
    EXPECT_FALSE(loaded.settings.masterEnabled);
    EXPECT_TRUE(loaded.settings.autoEnabled);

    ASSERT_TRUE(SettingsStore::saveNow(loaded.settings, dir.path()));
    auto text = Files::read(SettingsStore::path(dir.path())).value_or("");
    json saved = json::parse(text);
    std::vector<std::string> keys;
    // nlohmann::json keeps the keys of an object sorted in memory, so this list shows which keys
    // there are but not their order in the file. The searches in the raw text below check that.
    for (auto it = saved.begin(); it != saved.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"appearance", "autoAction", "autoDecisions", "autoEnabled",
                                              "autoIncludeCommandLine", "autoLimitCores", "autoTriggerCores",
                                              "autoTriggerSeconds", "chartRangeMinutes", "experimentalSystemLimits",
                                              "masterEnabled", "rules", "showInDock", "showSystemProcesses",
                                              "version", "welcomeShown"}));
    EXPECT_EQ(saved["version"], 2);
    // Written pretty with sorted keys: "appearance" comes first in the text.
    EXPECT_LT(text.find("\"appearance\""), text.find("\"autoAction\""));
    EXPECT_LT(text.find("\"showInDock\""), text.find("\"version\""));
    // A line break and two spaces before the key show the indent; a file written on one line would
    // fail here.
    EXPECT_NE(text.find("\n  \"appearance\""), std::string::npos);
    // The save may leave nothing else in the folder, such as a half-written helper file.
    EXPECT_EQ(test::fileNames(dir.path()), std::vector<std::string>{"settings.json"});
}

// Here fileExists is false because there is nothing on disk, not even the folder. The settings are
// the same defaults as for "{}", so this flag is what tells the two apart.
TEST(Settings, MissingFileGivesDefaultsAndAsksForASave) {
    test::TempDir dir;
    LoadedSettings loaded = SettingsStore::load(dir.path() + "/not-yet");
    EXPECT_FALSE(loaded.fileExists);
    EXPECT_EQ(loaded.settings, AppSettings());
    // Saving creates the missing folder.
    ASSERT_TRUE(SettingsStore::saveNow(loaded.settings, dir.path() + "/not-yet"));
    EXPECT_TRUE(SettingsStore::load(dir.path() + "/not-yet").fileExists);
}

// Takes one file through load, save and load again. It mixes known values, unknown words and
// entries that the load has to drop, so each expectation below shows which of the three an entry
// is.
TEST(Settings, ValuesSurviveARoundTrip) {
    test::TempDir dir;
    dir.write("settings.json", R"({
        "version": 1,
        "masterEnabled": true,
        "autoTriggerCores": 3,
        "autoTriggerSeconds": 12.0,
        "autoLimitCores": 0.5,
        "chartRangeMinutes": 30.0,
        "appearance": "purple",
        "autoAction": "pause",
        "unknownKey": [1, 2, 3],
        "rules": {
            "/usr/share/applications/a.desktop": {"mode": "custom", "method": "turbo", "maxCores": 2.0},
            "/usr/share/applications/b.desktop": {"mode": "custom"},
            "/usr/share/applications/c.desktop": {},
            "cli:/usr/bin/node": {"mode": "custom"},
            "cli:node": {"mode": "automatic", "pauseCatchUp": false}
        },
        "autoDecisions": {
            "cli:/bin/x": {"name": "x", "decision": "never"},
            "cli:claude": {"name": "claude", "decision": "always"},
            "/usr/share/applications/d.desktop": {"name": "D", "decision": "sometimes"}
        }
    })");
    AppSettings s = SettingsStore::load(dir.path()).settings;
    EXPECT_TRUE(s.masterEnabled);
    // The file says version 1; the loaded settings already carry 2, so the next save writes the
    // new number.
    EXPECT_EQ(s.version, 2);
    EXPECT_EQ(s.autoTriggerCores, 3.0);
    EXPECT_EQ(s.autoTriggerSeconds, 12.0);
    EXPECT_EQ(s.autoLimitCores, 0.5);
    // A whole number written as 30.0 is accepted for this integer field. A real fraction such as
    // 5.5 makes the file invalid, as the test of invalid files shows.
    EXPECT_EQ(s.chartRangeMinutes, 30);
    // An unknown word is held together with the value to act on: "purple" is kept for the next
    // save while the app behaves as for system.
    EXPECT_EQ(s.appearance, StoredChoice<AppearanceChoice>::unknown("purple", AppearanceChoice::system));
    EXPECT_EQ(s.autoAction, StoredChoice(AutoAction::pause));

    StoredRule custom;
    custom.mode = RuleMode::custom;
    // Copied from custom before the method and the core limit are set, so that custom itself stays
    // as the expected rule for b.desktop, which has only a mode.
    StoredRule turbo = custom;
    turbo.method = StoredChoice<Method>::unknown("turbo", Method::smart);
    turbo.maxCores = 2.0;
    StoredRule automatic;
    automatic.mode = RuleMode::automatic;
    automatic.pauseCatchUp = false;
    // Five rules are in the file and four come out. The "cli:" key with a full path,
    // cli:/usr/bin/node, is dropped, while cli:node with a bare name stays. The empty object of
    // c.desktop is kept as a default rule.
    EXPECT_EQ(s.rules, (std::map<std::string, StoredRule>{{"/usr/share/applications/a.desktop", turbo},
                                                          {"/usr/share/applications/b.desktop", custom},
                                                          {"/usr/share/applications/c.desktop", StoredRule()},
                                                          {"cli:node", automatic}}));
    // The same holds for decisions: cli:/bin/x goes although its answer "never" is a known word,
    // so it is the key that decides. "sometimes" is kept as an unknown word with never beside it.
    EXPECT_EQ(s.autoDecisions, (std::map<std::string, AutoDecisionRecord>{
                                   {"cli:claude", {"claude", RememberedAnswer::always}},
                                   {"/usr/share/applications/d.desktop",
                                    {"D", StoredChoice<RememberedAnswer>::unknown("sometimes", RememberedAnswer::never)}}}));

    // The save must write the unknown words "turbo" and "purple" as they were, and must not bring
    // back the entries and the key that the load left out.
    ASSERT_TRUE(SettingsStore::saveNow(s, dir.path()));
    json saved = savedJSON(dir);
    EXPECT_EQ(saved["rules"]["/usr/share/applications/a.desktop"]["method"], "turbo");
    EXPECT_FALSE(saved["rules"].contains("cli:/usr/bin/node"));
    EXPECT_FALSE(saved["autoDecisions"].contains("cli:/bin/x"));
    EXPECT_FALSE(saved.contains("unknownKey"));
    EXPECT_EQ(saved["version"], 2);
    EXPECT_EQ(saved["appearance"], "purple");
    // Loading once more gives equal settings: what the first load changed is settled after one
    // pass, and further saves do not wear the file down.
    EXPECT_EQ(SettingsStore::load(dir.path()).settings, s);
}

// Each stored choice with every word this version knows and words it does
// not (a newer version's, a miscased one, an empty one): the file read and
// written back is the same, and the app acts on the word or on the default.
TEST(Settings, ChoicesAreWrittenBackWordForWord) {
    const std::string app = "/usr/share/applications/a.desktop";
    // The app needs an entry in both maps. The at() lookups below would throw without one, and a
    // decision without its name would make the file invalid.
    AppSettings base;
    base.rules[app].mode = RuleMode::custom;
    base.autoDecisions[app] = {"A", RememberedAnswer::always};
    // Starting from the encoder's own output means that every key is already in its written form.
    // After one word is swapped, a difference between the file read and the file written can only
    // come from the handling of that word.
    const json baseFile = json::parse(SettingsStore::encode(base));

    // Where a choice is written, and what the app acts on there (-1: no answer).
    struct Place {
        json::json_pointer at;
        std::function<int(const AppSettings&)> actedOn;
    };
    const Place appearance{json::json_pointer("/appearance"),
                           [](const AppSettings& s) { return static_cast<int>(s.appearance.value); }};
    const Place action{json::json_pointer("/autoAction"),
                       [](const AppSettings& s) { return static_cast<int>(s.autoAction.value); }};
    // The / operator adds the path as a single step of the pointer and escapes its slashes. Pasted
    // into the pointer's text, "/usr/share/applications/a.desktop" would be taken for four nested
    // keys.
    const Place method{json::json_pointer("/rules") / app / "method",
                       [&](const AppSettings& s) { return static_cast<int>(s.rules.at(app).method.value); }};
    // Asks answer() and not the stored value: for an unknown word the value is never, but the app
    // must not take that for something the user decided.
    const Place decision{json::json_pointer("/autoDecisions") / app / "decision", [&](const AppSettings& s) {
                             auto answer = s.autoDecisions.at(app).answer();
                             return answer ? static_cast<int>(*answer) : -1;
                         }};
    struct Case {
        // Only a reference, so the four places above have to live as long as the table.
        const Place& place;
        std::string word;
        int actedOn;
    };
    // The choices are of four different enum types; as plain ints they fit in one table. A number
    // means something only together with the place in its row.
    const auto as = [](auto choice) { return static_cast<int>(choice); };
    // Words are matched exactly. "Pause" is not "pause", so the app acts on slow, the default, and
    // yet "Pause" is what goes back into the file. The last word has an umlaut, quotes and an
    // arrow, so escaping is tested too.
    const Case cases[] = {
        {appearance, "system", as(AppearanceChoice::system)},
        {appearance, "light", as(AppearanceChoice::light)},
        {appearance, "dark", as(AppearanceChoice::dark)},
        {appearance, "sepia", as(AppearanceChoice::system)},
        {appearance, "", as(AppearanceChoice::system)},
        {action, "slow", as(AutoAction::slow)},
        {action, "pause", as(AutoAction::pause)},
        {action, "Pause", as(AutoAction::slow)},
        {action, "hibernate", as(AutoAction::slow)},
        {method, "smart", as(Method::smart)},
        {method, "ecores", as(Method::ecores)},
        {method, "strict", as(Method::strict)},
        {method, "pause", as(Method::pause)},
        {method, "turbo", as(Method::smart)},
        {method, "", as(Method::smart)},
        {decision, "always", as(RememberedAnswer::always)},
        {decision, "never", as(RememberedAnswer::never)},
        {decision, "sometimes", -1},
        {decision, "sp\u00e4ter \"\u2192\"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place.at.to_string() + " = \"" + c.word + "\"");
        // A fresh copy for each row, so that the word of an earlier row cannot linger.
        json file = baseFile;
        file[c.place.at] = c.word;
        std::string error;
        const auto read = SettingsStore::decode(file.dump(2), &error);
        ASSERT_TRUE(read.has_value()) << error;
        EXPECT_EQ(c.place.actedOn(*read), c.actedOn);
        const json written = json::parse(SettingsStore::encode(*read));
        EXPECT_EQ(written[c.place.at].get<std::string>(), c.word);
        // Compares the whole file and not just the word, since an unknown choice must leave the
        // keys around it alone.
        EXPECT_EQ(written, file);
    }
}

TEST(Settings, InvalidFilesAreMovedAsideAndGiveDefaults) {
    // A number does not pass for a boolean, nor a boolean or a quoted number for a number. An
    // unknown rule mode is refused, unlike an unknown method, and a decision needs both its name
    // and its answer. One bad entry is enough to give up the whole file.
    const std::vector<std::string> cases = {
        "not json",
        "[]",
        R"({"masterEnabled": 1})",
        R"({"autoTriggerCores": "2"})",
        R"({"autoTriggerCores": true})",
        R"({"chartRangeMinutes": 5.5})",
        R"({"appearance": 3})",
        R"({"rules": []})",
        R"({"rules": {"/a.desktop": {"mode": "sometimes"}}})",
        R"({"rules": {"/a.desktop": {"mode": "custom", "maxCores": "4"}}})",
        R"({"rules": {"/a.desktop": 1}})",
        R"({"autoDecisions": {"/a.desktop": {"name": "A"}}})",
        R"({"autoDecisions": {"/a.desktop": {"decision": "never"}}})",
    };
    const std::regex aside(R"(settings\.invalid-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ\.json)");
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        // A folder for each case: in a shared one, two moves within the same second would want the
        // same name, and the second would get a counter that the pattern above does not allow.
        test::TempDir dir;
        dir.write("settings.json", text);
        testing::internal::CaptureStderr();
        LoadedSettings loaded = SettingsStore::load(dir.path());
        std::string err = testing::internal::GetCapturedStderr();

        EXPECT_EQ(loaded.settings, AppSettings());
        // False although a file was there: it now has another name, so settings.json is missing
        // just as on a first start.
        EXPECT_FALSE(loaded.fileExists);
        auto files = test::fileNames(dir.path());
        ASSERT_EQ(files.size(), 1u);
        EXPECT_TRUE(std::regex_match(files[0], aside)) << files[0];
        // The file is renamed and not rewritten, so the user's text can still be recovered byte
        // for byte.
        EXPECT_EQ(Files::read(dir.path() + "/" + files[0]), text);
        EXPECT_NE(err.find("Trevlin: settings.json could not be read; moved aside to " + files[0] +
                           " and using defaults"),
                  std::string::npos)
            << err;
    }
}

TEST(Settings, BrokenFileThatCannotBeMovedStaysInPlace) {
    test::TempDir dir;
    dir.write("settings.json", R"({"masterEnabled": "yes"})");
    // Occupy every name the file could be moved to with non-empty folders
    // (a moved-aside file is never replaced: taken names are skipped).
    double t = static_cast<double>(std::time(nullptr));
    // The load reads the clock later than this test did. Blocking five seconds from now on keeps
    // the names taken even if the second changes in between.
    for (int s = 0; s < 5; ++s) {
        for (int n = 1; n <= Files::maxAsideNames; ++n) {
            // The first name has no counter and the second ends in "-2", so n = 1 gives an empty
            // text and n = 2 gives "-2". This has to match the way the names are tried when a file
            // is moved aside.
            const std::string counter = n == 1 ? "" : "-" + std::to_string(n);
            fs::path blocker =
                fs::path(dir.path()) / ("settings.invalid-" + Files::fileTimestamp(t + s) + counter + ".json");
            fs::create_directories(blocker / "keep");
        }
    }
    testing::internal::CaptureStderr();
    LoadedSettings loaded = SettingsStore::load(dir.path());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded.settings, AppSettings());
    EXPECT_TRUE(loaded.fileExists);  // nothing is written at start then
    // With no other name to be had, this is the only copy of the user's text, so it must be left
    // untouched.
    EXPECT_EQ(Files::read(SettingsStore::path(dir.path())), R"({"masterEnabled": "yes"})");
    // The reason stands between the brackets and is not compared; only the words before and after
    // it are.
    EXPECT_NE(err.find("Trevlin: settings.json could not be read and could not be moved aside ("), std::string::npos)
        << err;
    EXPECT_NE(err.find("); using defaults"), std::string::npos) << err;
}

TEST(Settings, BrokenFilesMovedAsideInTheSameSecondAllSurvive) {
    test::TempDir dir;
    // Earlier moved-aside files under every name of the next few seconds.
    const double t = static_cast<double>(std::time(nullptr));
    std::vector<std::string> earlier;
    // With the plain names of these seconds taken, each of the two moves below has to use a name
    // with a counter.
    for (int s = 0; s < 5; ++s)
        earlier.push_back(dir.write("settings.invalid-" + Files::fileTimestamp(t + s) + ".json", "earlier"));
    const std::vector<std::string> broken = {"first", "[\"second\"]"};
    for (const auto& text : broken) {
        dir.write("settings.json", text);
        testing::internal::CaptureStderr();
        EXPECT_EQ(SettingsStore::load(dir.path()).settings, AppSettings());
        // Ends the capture and throws the text away. GoogleTest allows one stderr capture at a
        // time, so the next round could not start its own otherwise.
        testing::internal::GetCapturedStderr();
    }
    for (const auto& path : earlier) EXPECT_EQ(Files::read(path), "earlier");
    std::vector<std::string> moved;
    const std::regex counted(R"(settings\.invalid-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ-\d+\.json)");
    for (const auto& name : test::fileNames(dir.path())) {
        // The earlier files are told apart by content, as the new names cannot be foretold: two
        // moves in one second get different counters, two moves in different seconds may get the
        // same one.
        if (Files::read(dir.path() + "/" + name) == "earlier") continue;
        EXPECT_TRUE(std::regex_match(name, counted)) << name;
        moved.push_back(*Files::read(dir.path() + "/" + name));
    }
    // Sorted by content so that the comparison does not depend on the file names; "[" sorts before
    // "f".
    std::sort(moved.begin(), moved.end());
    EXPECT_EQ(moved, (std::vector<std::string>{"[\"second\"]", "first"}));
}

TEST(Settings, AFileFarAboveAnyRealSizeIsMovedAsideUnread) {
    test::TempDir dir;
    const std::string path = dir.write("settings.json", "");
    // Grows the empty file to one byte over the limit without writing any data, so the test needs
    // no large buffer. The size alone has to be reason enough to refuse the file.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(SettingsStore::maxFileBytes) + 1), 0);
    testing::internal::CaptureStderr();
    LoadedSettings loaded = SettingsStore::load(dir.path());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded.settings, AppSettings());
    EXPECT_FALSE(loaded.fileExists);
    auto files = test::fileNames(dir.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(fs::file_size(dir.path() + "/" + files[0]), SettingsStore::maxFileBytes + 1);
    // The limit is written out here as 16777216 while the size above comes from maxFileBytes, so a
    // change of the limit concerns this text as well.
    EXPECT_NE(err.find("Trevlin: settings.json is larger than 16777216 bytes and was not read; moved aside to " +
                       files[0] + " and using defaults"),
              std::string::npos)
        << err;
}

TEST(Settings, FailedSaveIsLoggedAndReported) {
    test::TempDir dir;
    dir.write("file", "x");
    testing::internal::CaptureStderr();
    // "file" is a regular file, so no folder can be made below it, whatever rights the test runs
    // with. The failure has to show both in the return value and on stderr.
    EXPECT_FALSE(SettingsStore::saveNow(AppSettings(), dir.path() + "/file/sub"));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Trevlin: could not save settings: "), std::string::npos) << err;
}
