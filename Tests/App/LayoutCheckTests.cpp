// Every page render mode draws, in light and in dark, looked at as a user
// would on a 1280 × 800 screen: no text cut off, nothing drawn outside what
// holds it, every text readable against what is behind it. The pages are
// the render mode's own scenes on a render-mode model of a two-core machine.
#include "UiModelFixture.h"

#include "Appearance.h"

#include "Render/RenderScenes.h"
#include "Render/Renderer.h"
#include "Ui/RuleEditor.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QWindow>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>
#include <map>
#include <set>
#include <tuple>

using namespace trevlin;
using namespace trevlin::testing;

namespace {

/// The offscreen platform with the screen of a small laptop, and beside it
/// one too small for the longest sheet.
const char* smallScreen() {
    static test::TempDir dir;
    static const std::string platform = [] {
        const std::string file = dir.write(
            "screens.json", R"({"screens": [{"name": "main", "x": 0, "y": 0, "width": 1280, "height": 800},
                                            {"name": "tiny", "x": 1280, "y": 0, "width": 800, "height": 480}]})");
        return "offscreen:configfile=" + file;
    }();
    return platform.c_str();
}

/// The least contrast a text may have against what is behind it.
constexpr double kMinimumContrast = 3.0;


double luminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// `over` (with its opacity) laid on `under`.
QColor blend(const QColor& over, double opacity, const QColor& under) {
    const double a = over.alphaF() * opacity;
    return QColor::fromRgbF(static_cast<float>(over.redF() * a + under.redF() * (1 - a)),
                            static_cast<float>(over.greenF() * a + under.greenF() * (1 - a)),
                            static_cast<float>(over.blueF() * a + under.blueF() * (1 - a)));
}

/// The opacity `w` is drawn at, through every dimmed group that holds it.
double drawnOpacity(const QWidget* w) {
    double opacity = 1.0;
    for (; w; w = w->parentWidget())
        if (auto* e = qobject_cast<const QGraphicsOpacityEffect*>(w->graphicsEffect()); e && e->isEnabled())
            opacity *= e->opacity();
    return opacity;
}

/// The colour most of `area` shows: for a line of text, what is behind it.
QColor backgroundOf(const QImage& image, QRect area) {
    area = area.intersected(image.rect());
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y)];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor::fromRgb(best);
}

QString textOf(const QWidget* w) {
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    return {};
}

QString describe(const QWidget* w) {
    QString text = textOf(w).simplified();
    if (text.size() > 50) text = text.left(50) + "…";
    return QString(w->metaObject()->className()) + " \"" + text + "\"";
}

/// A plain button with words: a check box, a radio button or a push button.
bool isWordedButton(const QWidget* w) {
    return (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w) ||
            qobject_cast<const QPushButton*>(w)) &&
           !textOf(w).isEmpty();
}

/// What is wrong with the page `top` as laid out now.
std::vector<std::string> problemsOf(QWidget& top, const std::string& page, const std::string& appearance) {
    std::vector<std::string> problems;
    auto report = [&](const QWidget* w, const QString& what) {
        problems.push_back(page + "-" + appearance + ": " + describe(w).toStdString() + " " + what.toStdString());
    };
    QImage image(top.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(top.palette().color(QPalette::Window));
    top.render(&image);

    for (QWidget* w : top.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&top) || w->isWindow()) continue;
        // Inside what holds it; the content of a scroll area moves under its
        // viewport, so only its width must fit.
        QWidget* parent = w->parentWidget();
        const QRect g = w->geometry();
        if (parent && !g.isEmpty()) {
            auto* area = qobject_cast<QAbstractScrollArea*>(parent->parentWidget());
            const bool scrolled = area && area->viewport() == parent;
            const bool inside = scrolled ? g.left() >= 0 && g.right() < parent->width() : parent->rect().contains(g);
            if (!inside)
                report(w, QString("lies at %1,%2 %3×%4, outside its parent's %5×%6")
                              .arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())
                              .arg(parent->width()).arg(parent->height()));
        }

        // Tall and wide enough for its words.
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
            if (label->wordWrap()) {
                const int needed = label->heightForWidth(label->width());
                if (label->height() < needed)
                    report(w, QString("is %1 high, its words need %2").arg(label->height()).arg(needed));
            } else {
                const QSize hint = label->sizeHint();
                // A label that elides gives its width away on purpose.
                const bool elides = label->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored;
                if (label->height() < hint.height() || (!elides && label->width() < hint.width()))
                    report(w, QString("is %1×%2, its words need %3×%4")
                                  .arg(label->width()).arg(label->height()).arg(hint.width()).arg(hint.height()));
            }
        } else if (isWordedButton(w)) {
            // A push button's own hint asks for a width its words do not
            // need; its words and a little margin must fit.
            const int needed = qobject_cast<QPushButton*>(w)
                                   ? w->fontMetrics().horizontalAdvance(textOf(w)) + 8
                                   : w->sizeHint().width();
            if (w->width() < needed) report(w, QString("is %1 wide, its words need %2").arg(w->width()).arg(needed));
        }

        // Readable where it stands.
        if ((qobject_cast<QLabel*>(w) && !textOf(w).isEmpty()) || isWordedButton(w)) {
            if (!w->isEnabled()) continue;
            // Only what is in view: a scrolled page hides part of its texts.
            const QRect shown = w->visibleRegion().boundingRect();
            if (shown.isEmpty()) continue;
            const QRect at(w->mapTo(&top, shown.topLeft()), shown.size());
            const QColor behind = backgroundOf(image, at);
            const QColor ink = blend(w->palette().color(w->foregroundRole()), drawnOpacity(w), behind);
            const double ratio = contrast(ink, behind);
            if (ratio < kMinimumContrast)
                report(w, QString("reads at %1:1 (%2 on %3)").arg(ratio, 0, 'f', 2).arg(ink.name(), behind.name()));
        }
    }
    return problems;
}

class LayoutCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtApp(smallScreen());
        sim_ = std::make_shared<SimulatedPlatform>();
        MachineFacts facts;
        facts.chipName = "Test CPU";
        facts.logicalCores = 2;
        facts.performanceCores = 2;
        sim_->setMachineFacts(facts);
        AppModelOptions o;
        o.renderMode = true;
        o.context = EngineContext::make(sim_);
        o.dataDirectory = dir_.path() + "/data";
        o.journalDirectory = dir_.mkdir("journal");
        o.monitorTimer = false;
        o.notifications = false;
        model_ = std::make_unique<AppModel>(o);
        // The moment the pictures show: what the monitor measured.
        model_->receive(sampleOf({appRow("/usr/share/applications/terminal.desktop", "Terminal", 0.05)}, 0.3));
    }
    void TearDown() override {
        model_->setAppearance(AppearanceChoice::system);
        Appearance::apply(AppearanceChoice::system);
        model_.reset();
    }

    test::TempDir dir_;
    std::shared_ptr<SimulatedPlatform> sim_;
    std::unique_ptr<AppModel> model_;
};

}  // namespace

TEST_F(LayoutCheckTest, EveryPageInLightAndDarkFitsAndReads) {
    ASSERT_EQ(QGuiApplication::primaryScreen()->size(), QSize(1280, 800));
    Renderer::Scenes scenes(*model_, false);
    scenes.prepare(*model_->snapshot());
    std::vector<std::string> problems;
    std::map<std::string, QImage> drawn;
    for (const auto& page : Renderer::pages())
        for (const bool dark : {false, true}) {
            const char* appearance = dark ? "dark" : "light";
            model_->setAppearance(dark ? AppearanceChoice::dark : AppearanceChoice::light);
            Appearance::apply(dark ? AppearanceChoice::dark : AppearanceChoice::light);
            Renderer::settle();
            std::unique_ptr<QWidget> widget = scenes.build(page.name);
            ASSERT_TRUE(widget) << page.name;
            Renderer::present(*widget, page.size);
            for (auto& p : problemsOf(*widget, page.name, appearance)) problems.push_back(std::move(p));
            QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
            widget->render(&image);
            drawn[std::string(page.name) + "-" + appearance] = image;
        }
    for (const auto& p : problems) ADD_FAILURE() << p;

    // Each scene starts from the same state: drawn again, last page first,
    // every page looks the same.
    for (auto page = Renderer::pages().rbegin(); page != Renderer::pages().rend(); ++page) {
        model_->setAppearance(AppearanceChoice::light);
        Appearance::apply(AppearanceChoice::light);
        Renderer::settle();
        std::unique_ptr<QWidget> widget = scenes.build(page->name);
        Renderer::present(*widget, page->size);
        QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
        widget->render(&image);
        EXPECT_EQ(image, drawn[std::string(page->name) + "-light"]) << page->name << " depends on the pages before it";
    }
}

TEST_F(LayoutCheckTest, RuleEditorsAsSheetsFitTheScreenWithDoneInView) {
    Renderer::Scenes scenes(*model_, false);
    scenes.prepare(*model_->snapshot());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const char* page : {"rule-editor", "rule-editor-pause", "rule-editor-cli"}) {
        SCOPED_TRACE(page);
        model_->setAppearance(AppearanceChoice::light);
        Appearance::apply(AppearanceChoice::light);
        std::unique_ptr<QWidget> widget = scenes.build(page);
        auto* editor = qobject_cast<ui::RuleEditor*>(widget.get());
        ASSERT_TRUE(editor);
        editor->show();
        Renderer::settle();
        EXPECT_LE(editor->height(), screen.height());
        const QRect done(editor->doneButton()->mapTo(editor, QPoint(0, 0)), editor->doneButton()->size());
        EXPECT_TRUE(editor->rect().contains(done));
        for (const auto& p : problemsOf(*editor, page, "light-on-screen")) ADD_FAILURE() << p;
        editor->hide();
    }

    // Where it fits it takes its content's height; on a screen too small
    // for it its content scrolls, and "Done" stays in view.
    model_->setAppearance(AppearanceChoice::light);
    Appearance::apply(AppearanceChoice::light);
    std::unique_ptr<QWidget> widget = scenes.build("rule-editor-pause");
    auto* editor = static_cast<ui::RuleEditor*>(widget.get());
    editor->show();
    Renderer::settle();
    const int natural = editor->naturalHeight();
    ASSERT_LT(natural, screen.height());
    EXPECT_EQ(editor->height(), natural);
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    QScreen* tiny = QGuiApplication::screens()[1];
    editor->windowHandle()->setScreen(tiny);
    editor->refresh();
    Renderer::settle();
    EXPECT_LT(editor->height(), tiny->availableGeometry().height());
    EXPECT_TRUE(editor->scrollArea()->verticalScrollBar()->isVisible());
    EXPECT_TRUE(editor->rect().contains(QRect(editor->doneButton()->mapTo(editor, QPoint(0, 0)),
                                              editor->doneButton()->size())));
    for (const auto& p : problemsOf(*editor, "rule-editor-pause", "light-on-a-tiny-screen")) ADD_FAILURE() << p;
}
