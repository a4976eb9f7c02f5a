/*
 * Checks the view layer from the bottom up: ownership and order of subviews, coordinate
 * conversion, layout, animations, gestures and the responder chain, then text measuring, labels
 * and attributed strings read from HTML. The view tests use the fixture with the virtual clock,
 * since layout, animation completions and layer animations depend on time passing in the main
 * loop. The text tests need no clock or window: they rest on a fixed model of character widths, so
 * the expected sizes can be worked out by hand. Larger sets of cases are kept in tables that a
 * single loop or parameterized test goes through.
 */
#include <gtest/gtest.h>

#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/View.h"
#include "support/TestNames.h"
#include "unit/platform/ui/UiTestSupport.h"

using namespace platform::ui;

namespace {

class UiViewTest : public uitest::UiTest {};

TEST_F(UiViewTest, SubviewsAreOwnedAndSuperviewIsNot) {
    auto parent = std::make_shared<View>(Rect{0, 0, 100, 100});
    std::weak_ptr<View> weakChild;
    {
        auto child = std::make_shared<View>(Rect{10, 10, 20, 20});
        weakChild = child;
        parent->addSubview(child);
    }
    ASSERT_FALSE(weakChild.expired());  // kept by its superview
    EXPECT_EQ(weakChild.lock()->superview(), parent.get());
    // Takes a strong reference before the parent goes. Without it the child would be destroyed
    // along with its parent and there would be nothing left to check.
    auto child = weakChild.lock();
    parent.reset();
    EXPECT_EQ(child->superview(), nullptr);  // the back reference did not keep the parent
    child->removeFromSuperview();            // and touching it is harmless
}

TEST_F(UiViewTest, AddingAgainMovesToTheTopAndOrderOperationsWork) {
    auto root = std::make_shared<View>();
    auto a = std::make_shared<View>();
    auto b = std::make_shared<View>();
    auto c = std::make_shared<View>();
    root->addSubview(a);
    root->addSubview(b);
    root->addSubview(c);
    // The second add changes the position and makes no duplicate: a, b, c becomes b, c, a. The
    // last element is the one in front.
    root->addSubview(a);
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{b, c, a}));
    // From b, c, a this gives a, b, c, and bringing b to the front then gives a, c, b.
    root->sendSubviewToBack(a.get());
    root->bringSubviewToFront(b.get());
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{a, c, b}));
    auto d = std::make_shared<View>();
    // Below means just before c in the list, and so drawn behind it.
    root->insertSubviewBelow(d, c.get());
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{a, d, c, b}));
    auto other = std::make_shared<View>();
    other->addSubview(d);  // moving to another parent takes it away from the first
    EXPECT_EQ(root->subviews().size(), 3u);
    EXPECT_EQ(d->superview(), other.get());
    root->addSubview(root);  // a view cannot contain itself
    a->addSubview(root);     // nor an ancestor
    EXPECT_EQ(root->superview(), nullptr);
}

TEST_F(UiViewTest, ViewWithTagSearchesDepthFirstAndConvertsRects) {
    auto root = std::make_shared<View>(Rect{0, 0, 320, 480});
    auto first = std::make_shared<View>(Rect{10, 20, 100, 100});
    auto deep = std::make_shared<Label>(Rect{5, 5, 50, 20});
    deep->setTag(7);
    auto second = std::make_shared<View>(Rect{0, 200, 100, 100});
    second->setTag(7);
    first->addSubview(deep);
    root->addSubview(first);
    root->addSubview(second);
    // Two views carry tag 7. The search goes through the first branch to its end before the
    // second, so the deeper label wins over the direct child of the root.
    EXPECT_EQ(root->viewWithTag(7), deep);
    EXPECT_EQ(root->viewWithTag<Label>(7), deep);
    EXPECT_EQ(root->viewWithTag(99), nullptr);
    // The origins add up on the way to the root: 5 + 10 = 15 across and 5 + 20 = 25 down.
    EXPECT_EQ(deep->convertRectToView(deep->bounds(), root.get()), (Rect{15, 25, 50, 20}));
    // The other direction subtracts the origin of second: 25 - 200 = -175. Rectangles outside the
    // view's bounds are converted, not clipped.
    EXPECT_EQ(second->convertRectFromView(Rect{15, 25, 1, 1}, root.get()), (Rect{15, -175, 1, 1}));
}

TEST_F(UiViewTest, LayoutRunsWhenNeededOnTheNextTurnForViewsInTheWindow) {
    // Counts layout passes. The base is not called, as the test adds no subviews to arrange.
    struct Counting : View {
        int layouts = 0;
        void layoutSubviews() override { ++layouts; }
    };
    auto window = show(std::make_shared<ViewController>());
    auto view = std::make_shared<Counting>();
    window->rootViewController()->view()->addSubview(view);
    // A short run is enough for one turn of the loop, in which pending layout is done.
    run(0.01);
    EXPECT_EQ(view->layouts, 1);
    view->setFrame({0, 0, 10, 10});  // a new size asks for layout
    view->setFrame({5, 5, 10, 10});  // a move does not add another
    run(0.01);
    // Two frame changes, one more pass: requests made before the next turn are merged.
    EXPECT_EQ(view->layouts, 2);
    view->layoutIfNeeded();
    // Nothing was pending, so layoutIfNeeded left the count alone. After setNeedsLayout below it
    // runs the pass at once, without a turn of the loop.
    EXPECT_EQ(view->layouts, 2);
    view->setNeedsLayout();
    view->layoutIfNeeded();
    EXPECT_EQ(view->layouts, 3);
}

TEST_F(UiViewTest, AnimationChangesAtOnceAndCompletesOnTheClock) {
    auto view = std::make_shared<View>(Rect{0, 0, 10, 10});
    bool finished = false;
    // A duration of 0.3 after a delay of 0.2 puts the completion at 0.5 seconds. The two runs
    // below stop at 0.49 and 0.51, just before and just after it.
    View::animateWithDuration(
        0.3, 0.2, AnimationOptions::withCurve(7), [&] { view->setAlpha(0.5); },
        [&](bool done) { finished = done; });
    // The block has already run, although the delay has not passed: the new value is the model's
    // value from the start, and only the completion waits.
    EXPECT_EQ(view->alpha(), 0.5);
    ASSERT_EQ(View::animationLog().size(), 1u);
    EXPECT_EQ(View::animationLog()[0].options.curve, 7);
    run(0.49);
    EXPECT_FALSE(finished);
    EXPECT_FALSE(View::animationLog()[0].finished);
    run(0.02);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(View::animationLog()[0].finished);
}

TEST_F(UiViewTest, BlocklessAnimationIsRecordedWithItsDurationAndCurve) {
    View::beginAnimations();
    View::setAnimationDuration(0.25);
    View::setAnimationCurve(7);
    View::setAnimationBeginsFromCurrentState(true);
    // The settings made since beginAnimations are gathered into one log entry here. They must come
    // between the two calls to belong to this animation.
    View::commitAnimations();
    ASSERT_EQ(View::animationLog().size(), 1u);
    EXPECT_EQ(View::animationLog()[0].duration, 0.25);
    EXPECT_EQ(View::animationLog()[0].options.curve, 7);
    EXPECT_TRUE(View::animationLog()[0].options.beginFromCurrentState);
}

TEST_F(UiViewTest, CompletionGuardedByAWeakReferenceTouchesNothingAfterTheViewIsGone) {
    struct Screenish : View {
        int completions = 0;
        void start() {
            animateWithDuration(
                1.0, [] {},
                [self = weakRef(this)](bool) {
                    if (auto* s = self.get()) ++s->completions;
                });
        }
    };
    auto kept = std::make_shared<Screenish>();
    auto gone = std::make_shared<Screenish>();
    kept->start();
    gone->start();
    gone.reset();
    run(1.5);  // under ASan a dangling access would fail here
    EXPECT_EQ(kept->completions, 1);
}

TEST_F(UiViewTest, LayerKeepsAnimationsForTheirActiveTime) {
    auto view = std::make_shared<View>();
    Animation shake = Animation::basic("position");
    // The active time is 0.1 seconds, doubled by the way back and doubled again by the two
    // repeats: 0.4. The checks at 0.39 and 0.41 lie on either side of it.
    shake.duration = 0.1;
    shake.repeatCount = 2;
    shake.autoreverses = true;
    view->layer().addAnimation(shake, "position");
    Animation pulse = Animation::group({Animation::basic("transform.scale")}, 2.0);
    // 2 seconds repeated 1000 times, so it is still active when the first animation has ended.
    pulse.repeatCount = 1000;
    view->layer().addAnimation(pulse, "animateImage");
    ASSERT_NE(view->layer().animationForKey("position"), nullptr);
    EXPECT_EQ(view->layer().animationForKey("position")->activeDuration(), 0.4);
    run(0.39);
    EXPECT_NE(view->layer().animationForKey("position"), nullptr);
    run(0.02);
    EXPECT_EQ(view->layer().animationForKey("position"), nullptr);
    EXPECT_NE(view->layer().animationForKey("animateImage"), nullptr);
    view->layer().removeAllAnimations();
    EXPECT_TRUE(view->layer().animationKeys().empty());
    // The history holds both animations, the one that ran out and the one that was removed, while
    // the list of keys is empty.
    EXPECT_EQ(view->layer().animationHistory().size(), 2u);
}

TEST_F(UiViewTest, GestureTargetsRunWhileAliveAndDelegateCanRefuse) {
    struct Target : Object {
        int taps = 0;
        GestureRecognizerState seen = GestureRecognizerState::Possible;
        void tapped(GestureRecognizer* g) {
            ++taps;
            seen = g->state();
        }
    };
    struct Refuse : GestureRecognizerDelegate {
        bool gestureRecognizerShouldBegin(GestureRecognizer*) override { return false; }
    };
    auto view = std::make_shared<View>();
    // Owned by the test alone, so that resetting the pointer later really destroys the target
    // while the recognizer still refers to it.
    auto target = std::make_unique<Target>();
    auto press = std::make_shared<LongPressGestureRecognizer>(target.get(), &Target::tapped);
    view->addGestureRecognizer(press);
    EXPECT_TRUE(press->press());
    // One press reports twice, and the target reads the state during each call. Afterwards the
    // recognizer is back at Possible and ready for another press.
    EXPECT_EQ(target->taps, 2);  // began, then ended
    EXPECT_EQ(target->seen, GestureRecognizerState::Ended);
    EXPECT_EQ(press->state(), GestureRecognizerState::Possible);

    Refuse refuse;
    // Refusing at the start makes press() return false without a call to the target.
    press->setDelegate(&refuse);
    EXPECT_FALSE(press->press());
    // Removed so that the next results depend on the target and the view alone.
    press->setDelegate(nullptr);

    // The recognizer follows the target without keeping it alive. A gesture can still be
    // recognised when nobody is left to receive it.
    target.reset();
    EXPECT_TRUE(press->press());  // recognised, but the gone target is skipped
    view->setUserInteractionEnabled(false);
    // A view with interaction turned off lets none of its recognizers begin.
    EXPECT_FALSE(press->press());
}

TEST_F(UiViewTest, FirstResponderMovesAndTheChainAnswersActions) {
    // Views refuse first responder status by default, so a cell that wants the menu actions has to
    // opt in.
    struct Cell : View {
        bool canBecomeFirstResponder() const override { return true; }
    };
    // Stands at the end of the chain: the cell does not know the action, nor does the plain view
    // it sits in, so the question reaches the controller of that view.
    struct Screen : ViewController {
        std::vector<std::string> performed;
        bool canPerformAction(const std::string& action, Object*) override {
            return action == "copyText:";
        }
        bool performAction(const std::string& action, Object*) override {
            performed.push_back(action);
            return true;
        }
    };
    auto screen = std::make_shared<Screen>();
    auto cell = std::make_shared<Cell>();
    screen->view()->addSubview(cell);
    EXPECT_TRUE(cell->becomeFirstResponder());
    EXPECT_TRUE(cell->isFirstResponder());
    EXPECT_TRUE(cell->canPerformAction("copyText:", nullptr));  // asked up the chain
    EXPECT_FALSE(cell->canPerformAction("paste:", nullptr));
    EXPECT_TRUE(cell->performAction("copyText:", nullptr));
    // The action was performed by the screen although it was sent to the cell.
    EXPECT_EQ(screen->performed, std::vector<std::string>{"copyText:"});
    cell->removeFromSuperview();  // leaving the screen gives it up
    EXPECT_EQ(Responder::currentFirstResponder(), nullptr);
}

// ---- text ----

struct MetricsCase {
    const char* text;
    double fontSize;
    // The width offered for wrapping, where 0 means no limit.
    double width;
    double expectWidth;
    double expectHeight;
};

class UiTextMetricsTest : public ::testing::TestWithParam<MetricsCase> {};

TEST_P(UiTextMetricsTest, MeasuresByTheDeterministicModel) {
    const auto& c = GetParam();
    const Size s =
        TextMetrics::sizeOfText(c.text, Font::systemFontOfSize(c.fontSize), {c.width, 0});
    EXPECT_DOUBLE_EQ(s.width, c.expectWidth) << c.text;
    EXPECT_DOUBLE_EQ(s.height, c.expectHeight) << c.text;
}

// At size 10 a Latin letter or a blank takes 5 points, a CJK character 10, and a line is 12 high.
// With 20 points "ab cd" would need 25, so "ab cd ef" takes three lines, 36 high. The blank at the
// end of a line does not count, which leaves a width of 10.
INSTANTIATE_TEST_SUITE_P(
    UiTextMetricsCases, UiTextMetricsTest,
    ::testing::Values(MetricsCase{"", 10, 0, 0, 0},
                      MetricsCase{"abcd", 10, 0, 20, 12},       // half the size each
                      MetricsCase{"你好", 10, 0, 20, 12},       // CJK: the size each
                      MetricsCase{"😀a", 10, 0, 15, 12},         // emoji as CJK
                      MetricsCase{"ab cd ef", 10, 20, 10, 36},  // wraps at blanks, blanks hang
                      MetricsCase{"abcdefgh", 10, 20, 20, 24},  // a long word breaks by characters
                      MetricsCase{"你好世界朋友", 10, 25, 20, 36},  // CJK breaks anywhere
                      MetricsCase{"a\nb", 10, 0, 5, 24},            // a line break always breaks
                      MetricsCase{"ab", 15, 0, 15, 18}),
    [](const auto& info) {
        // The index keeps the names unique and usable even for the empty text.
        return "Case" + std::to_string(info.index) + "_" + testsupport::testName(info.param.text);
    });

TEST(UiTextMetricsLineHeightTest, ParagraphStyleHoldsTheLineHeight) {
    ParagraphStyle p;
    // Multiplying the natural line height of 18 by 16 gives far more than the allowed maximum, so
    // the result is held at 18.
    p.lineHeightMultiple = 16;
    p.minimumLineHeight = 15;
    p.maximumLineHeight = 18;
    EXPECT_DOUBLE_EQ(TextMetrics::lineHeight(Font::systemFontOfSize(15), &p), 18);
    AttributedString text("一二三四五六七八九十", {std::nullopt, Font::systemFontOfSize(15), p});
    // Ten characters 15 points wide, in 60 points: lines of 4, 4 and 2, each 18 high, make 54.
    EXPECT_EQ(TextMetrics::sizeOfText(text, {60, 20000}), (Size{60, 54}));  // 4 per line, 3 lines
    EXPECT_EQ(TextMetrics::lines("ab cd", Font::systemFontOfSize(10), 15),
              (std::vector<std::string>{"ab ", "cd"}));
}

// A measure lays out only the lines that fit, and the text up to where they end lays out as
// they do: a label of bounded height can keep just that.
TEST(UiTextMetricsFitTest, TheLinesThatFitAreThoseOfTheTextTheyHold) {
    struct Case {
        const char* text;
        Size constraint;
        int lines;
        const char* held;  // the text on the lines that fit
        size_t laidOut;    // lines laid out, the first that does not fit included
    };
    const Case cases[] = {
        {"ab cd ef", {20, 0}, 0, "ab cd ef", 3},
        {"ab cd ef", {20, 24}, 0, "ab cd ", 3},      // trailing blanks stay on their line
        {"ab cd ef", {20, 0}, 1, "ab ", 2},          // a limit of lines
        {"abcdefgh", {20, 24}, 0, "abcdefgh", 2},    // a word broken by characters
        {"abcdefghij", {20, 24}, 0, "abcdefgh", 3},  // ... cut inside the word
        {"ab\ncd", {20, 12}, 0, "ab", 2},            // the break ending the last line is left out
        {"ab\n\ncd", {20, 24}, 0, "ab\n\n", 3},      // a line of a break alone keeps it
        {"你好世界朋友", {25, 24}, 0, "你好世界", 3},
    };
    const TextAttributes ten{std::nullopt, Font::systemFontOfSize(10), std::nullopt};
    for (const auto& c : cases) {
        const AttributedString text(c.text, ten);
        const TextFit fit = TextMetrics::fitText(text, c.constraint, c.lines);
        // The fit is given in bytes of UTF-8, so it can cut the C string directly. For the four
        // CJK characters held in the last case it is 12, not 4.
        EXPECT_EQ(std::string(c.text).substr(0, fit.bytes), c.held) << c.text;
        EXPECT_EQ(fit.linesLaidOut, c.laidOut) << c.text;
        EXPECT_EQ(fit.size, TextMetrics::sizeOfText(text, c.constraint, c.lines)) << c.text;
        // Measuring the held text alone gives the same size, so the rest can be dropped without
        // moving what is shown.
        EXPECT_EQ(TextMetrics::sizeOfText(AttributedString(c.held, ten), c.constraint, c.lines),
                  fit.size)
            << c.text;
    }
}

TEST(UiLabelTest, SizeThatFitsRoundsUpAndSingleLineIgnoresWidth) {
    Label label;
    label.setFont(Font::systemFontOfSize(15));
    label.setText("abc");  // 22.5 wide, 18 high
    // Three letters of 7.5 points make 22.5, rounded up to 23 so that the text is not cut. The
    // offered width of 10 is ignored, because a label starts out with a single line.
    EXPECT_EQ(label.sizeThatFits({10, 0}), (Size{23, 18}));
    label.setNumberOfLines(0);
    // With no limit on lines the width counts: two letters fill the 15 points, the third goes to a
    // second line, and the height is 2 * 18.
    EXPECT_EQ(label.sizeThatFits({15, 0}), (Size{15, 36}));
    label.setAttributedText(AttributedString("ab"));
    EXPECT_EQ(label.text(), "ab");
    // Plain text replaces the attributed one, whose styles would not fit the new characters.
    label.setText("x");
    EXPECT_FALSE(label.attributedText().has_value());
}

TEST(UiAttributedStringTest, ReadsTheHtmlOfDraftSummaries) {
    const auto s = AttributedString::fromHtml("<font color='red'>[草稿]</font>你好&amp;再见");
    EXPECT_EQ(s.string(), "[草稿]你好&再见");
    ASSERT_EQ(s.runs().size(), 2u);
    EXPECT_EQ(s.runs()[0].attributes.color, Color::redColor());
    EXPECT_FALSE(s.runs()[1].attributes.color.has_value());
    // Several blanks become one, while the br tag gives a real line break. The bold tag leaves no
    // trace in the string, only in the runs.
    EXPECT_EQ(AttributedString::fromHtml("a  b<br>c <b>d</b>").string(), "a b\nc d");
    EXPECT_EQ(AttributedString::fromHtml("<span style=\"color:#00FF00\">x</span>")
                  .runs()[0]
                  .attributes.color,
              Color::greenColor());
}

TEST(UiAttributedStringTest, SummariesReadAsHtmlDocuments) {
    const Color red = Color::redColor();
    const struct {
        const char* name;
        const char* html;
        const char* text;
        std::optional<Color> firstColor;  // of the first run
        // Neighbouring pieces with equal attributes share a run. The nested tags case has three,
        // red, red and bold, and plain, while the unknown tags change no attribute and leave one.
        size_t runs;
    } cases[] = {
        {"plain text", "明天 8 点开会", "明天 8 点开会", std::nullopt, 1},
        {"\"<\" and \"&\" as text", "a < b & c", "a < b & c", std::nullopt, 1},
        {"\"<\" before a digit and at the end", "1<2 and x<", "1<2 and x<", std::nullopt, 1},
        {"entities", "&lt;b&gt; &amp; &#20320;", "<b> & 你", std::nullopt, 1},
        {"failed mark", "<font color='red'>！</font>好的", "！好的", red, 2},
        {"draft of a picture", "<font color='red'>[草稿][图片]</font>", "[草稿][图片]", red, 1},
        {"nested tags", "<font color=red>a<b>b</b></font>c", "abc", red, 3},
        {"unknown tags keep their text", "<x-tag>a</x-tag><i>b</i><a href=#>c</a>", "abc",
         std::nullopt, 1},
        {"unclosed tag", "<font color='red'>[草稿]你好", "[草稿]你好", red, 1},
        {"unclosed tag start", "a <font color=red", "a", std::nullopt, 1},
        {"scripts and comments show nothing", "a<!-- x --><script>b()</script>c", "ac",
         std::nullopt, 1},
        {"white space folds", "  a \n\t b  ", "a b", std::nullopt, 1},
        {"empty", "", "", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = AttributedString::fromHtml(c.html);
        EXPECT_EQ(s.string(), c.text);
        // An ASSERT, because the first run is read below and must not be touched if the count is
        // wrong.
        ASSERT_EQ(s.runs().size(), c.runs);
        // The empty text has no runs, so there is no first colour to compare.
        if (c.runs > 0) {
            EXPECT_EQ(s.runs()[0].attributes.color, c.firstColor);
        }
    }
}

TEST(UiAttributedStringTest, DeeplyNestedTagsAreRead) {
    std::string html;
    // The tags are never closed, so the nesting is still 5000 deep when the text comes. A reader
    // that called itself for each level could run out of stack here.
    for (int i = 0; i < 5000; ++i) html += "<span>";
    html += "深";
    EXPECT_EQ(AttributedString::fromHtml(html).string(), "深");
}

TEST(UiAttributedStringTest, HtmlCharacterReferencesBecomeTheirCharacters) {
    // The accepted forms are decimal, hexadecimal with either case of x, and named. A number above
    // 0x10FFFF, the last Unicode code point, becomes the replacement character. What is not a
    // valid reference, such as "&#xyz;" or an unknown name, stays as it was written.
    const struct {
        const char* html;
        const char* text;
    } cases[] = {
        {"&#20320;&#x597D;", "你好"},
        {"&#X1F600;", "😀"},
        {"a&lt;b&gt;&quot;&apos;&nbsp;", "a<b>\"'\u00A0"},
        {"&#x110000;", "\uFFFD"},
        {"&#xyz;", "&#xyz;"},
        {"&copy;", "\u00A9"},
        {"&unknown;", "&unknown;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(AttributedString::fromHtml(c.html).string(), c.text);
    }
}

TEST(UiAttributedStringTest, AddAttributesSplitsRunsByUtf16Ranges) {
    AttributedString s("一年级(30人)");
    // The range is a start and a length in UTF-16 units: 3 units for 一年级, then 5 for the bracketed
    // part. In UTF-8 bytes the same split would lie at 9.
    s.addAttributes({Color::grayColor(), Font::systemFontOfSize(16)}, Range{3, 5});
    // The range reaches the end of the string, so one run is split into two and no third is left
    // behind it.
    ASSERT_EQ(s.runs().size(), 2u);
    EXPECT_EQ(s.runs()[0].text, "一年级");
    EXPECT_EQ(s.runs()[1].text, "(30人)");
    EXPECT_EQ(s.attributesAtIndex(4).color, Color::grayColor());
    EXPECT_EQ(s.length(), 8u);
}

}  // namespace
