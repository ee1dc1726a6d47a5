// Trevlin on a desktop, an X server and a private session bus of the test's
// own: a tray host (a StatusNotifierWatcher played by the test) that starts
// after Trevlin still gets the icon, and the main window says there is no
// tray until then; "Show in task bar" at the first show and live; the tray
// icon's ink for light, dark and unknown trays.
#include "UiModelFixture.h"

#include "BusPeer.h"
#include "Children.h"
#include "PrivateBus.h"
#include "XDisplay.h"
#include "Ui/Interface.h"
#include "Ui/MainWindow.h"
#include "Ui/MainWindowController.h"
#include "Ui/TaskBarPresence.h"
#include "Ui/TrayItem.h"

#include <QAbstractButton>
#include <QLabel>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace trevlin;
using namespace trevlin::testing;
using namespace trevlin::ui;

namespace {

/// The tray host's side of the protocol: the watcher name, and the list of
/// items that registered with it.
class FakeWatcher {
public:
    explicit FakeWatcher(test::BusPeer& peer) : peer_(peer) {
        peer_.run([this](sd_bus* bus) {
            static const sd_bus_vtable vtable[] = {
                SD_BUS_VTABLE_START(0),
                SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", registerItem, SD_BUS_VTABLE_UNPRIVILEGED),
                SD_BUS_METHOD("RegisterStatusNotifierHost", "s", "", ignore, SD_BUS_VTABLE_UNPRIVILEGED),
                SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", yes, 0, SD_BUS_VTABLE_PROPERTY_CONST),
                SD_BUS_PROPERTY("ProtocolVersion", "i", version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
                SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", items, 0, 0),
                SD_BUS_VTABLE_END,
            };
            ok_ = sd_bus_add_object_vtable(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                           vtable, this) >= 0 &&
                  sd_bus_request_name(bus, "org.kde.StatusNotifierWatcher", 0) >= 0;
        });
    }

    bool ok() const { return ok_; }
    std::vector<std::string> registered() {
        std::lock_guard<std::mutex> g(lock_);
        return items_;
    }

private:
    static int registerItem(sd_bus_message* m, void* self, sd_bus_error*) {
        const char* service = nullptr;
        if (sd_bus_message_read(m, "s", &service) < 0) return -EINVAL;
        auto* w = static_cast<FakeWatcher*>(self);
        std::lock_guard<std::mutex> g(w->lock_);
        w->items_.push_back(service);
        return sd_bus_reply_method_return(m, "");
    }
    static int ignore(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }
    static int yes(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "b", 1);
    }
    static int version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "i", 0);
    }
    static int items(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                     sd_bus_error*) {
        auto* w = static_cast<FakeWatcher*>(self);
        std::lock_guard<std::mutex> g(w->lock_);
        int r = sd_bus_message_open_container(reply, 'a', "s");
        for (const auto& item : w->items_)
            if (r >= 0) r = sd_bus_message_append(reply, "s", item.c_str());
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }

    test::BusPeer& peer_;
    bool ok_ = false;
    std::mutex lock_;
    std::vector<std::string> items_;
};

class DesktopShellTest : public UiModelTest {
protected:
    // Qt's tray icons go over the session bus only on a real display
    // platform: the application runs on an X server of its own.
    static void SetUpTestSuite() {
        if (::system("command -v Xvfb >/dev/null 2>&1") != 0) return;
#ifdef __SANITIZE_ADDRESS__
        // libxkbcommon-x11 hands strndup an atom name with no NUL after it,
        // which the sanitized run's strict string checks stop the program for.
        if (const char* asan = std::getenv("ASAN_OPTIONS"); asan && std::strstr(asan, "strict_string_checks=1")) return;
#endif
        namespace fs = std::filesystem;
        const int number = test::freeXDisplay(110 + static_cast<int>(::getpid() % 100));
        children_ = new test::Children;
        children_->spawn({"Xvfb", ":" + std::to_string(number), "-nolisten", "tcp"}, true);
        for (int i = 0; i < 200 && !fs::exists("/tmp/.X11-unix/X" + std::to_string(number)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::setenv("DISPLAY", (":" + std::to_string(number)).c_str(), 1);
        // Before anything in the program touches the session bus.
        bus_ = new test::PrivateBus;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
        qtApp("xcb");
    }
    static void TearDownTestSuite() {
        delete bus_;
        bus_ = nullptr;
        delete children_;  // the X server
        children_ = nullptr;
    }
    void SetUp() override {
        if (!bus_) GTEST_SKIP() << "needs Xvfb (and no strict string checks)";
        UiModelTest::SetUp();
    }
    static test::PrivateBus* bus_;
    static test::Children* children_;
};

test::PrivateBus* DesktopShellTest::bus_ = nullptr;
test::Children* DesktopShellTest::children_ = nullptr;

}  // namespace

TEST_F(DesktopShellTest, ATrayHostThatStartsLaterGetsTheIconAndTheWindowStopsSayingThereIsNone) {
    ASSERT_FALSE(bus_->address().empty()) << "dbus-daemon did not start";
    AppModel& m = makeModel();
    Interface interface(m, [] {});
    // No tray yet: the window opens at start, says so, and holds the way to the panel.
    ASSERT_EQ(interface.tray(), nullptr);
    MainWindow* window = interface.mainWindow().window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->noTrayNote()->isVisibleTo(window));
    EXPECT_TRUE(window->panelButton()->isVisibleTo(window));

    test::BusPeer host(bus_->address());
    ASSERT_TRUE(host.connected());
    FakeWatcher watcher(host);
    ASSERT_TRUE(watcher.ok());

    EXPECT_TRUE(spinUntil([&] { return interface.tray() != nullptr; }, 10));
    // The icon really reached the tray host, not only an object in Trevlin.
    EXPECT_TRUE(spinUntil([&] { return !watcher.registered().empty(); }, 10));
    EXPECT_FALSE(window->noTrayNote()->isVisibleTo(window));
    EXPECT_FALSE(window->panelButton()->isVisibleTo(window));
}

TEST_F(DesktopShellTest, ShowInTaskBarAppliesAtTheFirstShowAndLive) {
    AppModel& m = makeModel(R"({"showInDock": false})");
    MainWindow window(m);
    window.show();
    ASSERT_TRUE(spinUntil([&] { return window.isVisible(); }));
    EXPECT_TRUE(TaskBarPresence::skipsTaskBar(&window));
    m.setShowInDock(true);
    EXPECT_FALSE(TaskBarPresence::skipsTaskBar(&window));
    m.setShowInDock(false);
    EXPECT_TRUE(TaskBarPresence::skipsTaskBar(&window));
}

TEST(TrayImageTest, InkReadsOnLightDarkAndUnknownTrays) {
    qtApp();
    struct Counts {
        int light = 0, dark = 0;
    };
    auto count = [](const QImage& image) {
        Counts c;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor p = image.pixelColor(x, y);
                if (p.alpha() < 250) continue;
                (p.lightness() > 200 ? c.light : c.dark) += p.lightness() > 200 || p.lightness() < 60;
            }
        return c;
    };
    const Counts onLight = count(trayImage("1.2", ColorScheme::light, 32));
    const Counts onDark = count(trayImage("1.2", ColorScheme::dark, 32));
    const Counts unknown = count(trayImage("1.2", ColorScheme::unknown, 32));
    EXPECT_GT(onLight.dark, 40);
    EXPECT_EQ(onLight.light, 0);
    EXPECT_GT(onDark.light, 40);
    EXPECT_EQ(onDark.dark, 0);
    // Light ink with a dark edge: both show, and the edge surrounds the ink.
    EXPECT_GT(unknown.light, 40);
    EXPECT_GT(unknown.dark, unknown.light / 2);
}
