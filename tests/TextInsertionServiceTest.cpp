/*
 * Tests how a transcript gets into the target application, with fakes for accessibility,
 * clipboard, key events and the application itself. An insertion first tries to write straight
 * into the focused text field; when that is not possible it puts the transcript on the clipboard
 * and posts the paste shortcut, with a Delete before it if a trigger space has to go. The fakes
 * record writes, clipboard changes, key posts and activations, and the tests read those records to
 * tell which path ran. Records pile up over a test, so loops that count them reset them or build
 * new fakes.
 */
#include "Services/TextInsertionService.h"
#include "Support/FakeAccessibility.h"
#include "Support/FakeKeyEventPoster.h"
#include "Support/FakePasteboard.h"
#include "Support/FakeWorkspace.h"
#include "Support/ZorvanError.h"

#include <functional>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace {

using Range = Accessibility::TextRange;
using namespace std::chrono;

constexpr quint16 deleteKey = KeyEventPoster::deleteKeyCode;
constexpr quint16 vKey = KeyEventPoster::vKeyCode;

// Shares each fake with the service through a shared_ptr, so a test can change a fake after the
// service is built and the service sees it. Replacing a pointer in the fixture is different: the
// service keeps the old object until it is assigned anew.
class TextInsertionServiceTest : public ::testing::Test {
public:
    std::shared_ptr<FakeAccessibility> accessibility = std::make_shared<FakeAccessibility>();
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    std::shared_ptr<FakeKeyEventPoster> keys = std::make_shared<FakeKeyEventPoster>();
    std::shared_ptr<FakeRunningApplication> application = std::make_shared<FakeRunningApplication>();
    // Declared after the fakes because members are initialised in order, and the service is built
    // from them.
    TextInsertionService service{accessibility, pasteboard, keys};

    // Registers the field under the application's current pid, replacing the one registered
    // before. A test that changes the pid must do so first.
    std::shared_ptr<FakeAccessibilityElement> focusTextField(const QString &text, Range selection)
    {
        auto field = FakeAccessibilityElement::textField(text, selection);
        accessibility->setFocusedElement(application->pid, field);
        return field;
    }

    // Runs the insertion to its end; the error it failed with, if any.
    std::optional<ZorvanError> insert(const QString &text, bool restoreClipboard, bool replaceTriggerSpace)
    {
        // Blocks until the coroutine is done while the event loop keeps running, so the service's
        // pauses take real time in these tests.
        return QCoro::waitFor(errorOf(service.insert(text, {application}, restoreClipboard, replaceTriggerSpace)));
    }

    // QCoro::waitFor never returns when the task throws, so catch inside.
    static QCoro::Task<std::optional<ZorvanError>> errorOf(QCoro::Task<void> task)
    {
        try {
            co_await std::move(task);
        } catch (const ZorvanError &error) {
            co_return error;
        } catch (...) {
            // Records a test failure, as the empty result returned below would otherwise read as a
            // successful insertion.
            ADD_FAILURE() << "not a ZorvanError";
        }
        co_return std::nullopt;
    }

    // Checks the marks of the paste path: the key codes in order, a clear followed by the
    // transcript, and two activations, where a direct write needs one. The clipboard must still
    // hold the transcript, so this fits only insertions that do not restore it. The size assertion
    // leaves this helper before the list is indexed too far.
    void expectPasted(const QString &text, const QList<quint16> &keyCodes)
    {
        EXPECT_EQ(keys->postedKeyCodes(), keyCodes);
        EXPECT_EQ(pasteboard->string(), text);
        ASSERT_GE(pasteboard->changes.size(), 2);
        EXPECT_EQ(pasteboard->changes[0].operation, FakePasteboard::Operation::clear);
        EXPECT_EQ(pasteboard->changes[1].operation, FakePasteboard::Operation::writeString);
        EXPECT_EQ(application->activationCount, 2);
    }
};

// The range to replace is the selection, widened by one to the left when a trigger space is to be
// removed and a plain space stands right before it. A selection that does not fit the text gives
// no range.
TEST_F(TextInsertionServiceTest, ReplacementRangeTable)
{
    // Positions count UTF-16 units. In "a bcd" the selection {2, 2} has a space at index 1, so it
    // grows to {1, 3}. The emoji takes two units, so the space after it is at index 2 and caret 3
    // gives {2, 1}. A tab or a no-break space is not a trigger space. The length of the largest
    // qint64 must be rejected without location + length overflowing.
    const struct {
        QString text;
        Range selection;
        bool replaceTriggerSpace;
        std::optional<Range> expected;
    } cases[] = {
        {"Hello ", {6, 0}, true, Range{5, 1}},
        {"Hello ", {6, 0}, false, Range{6, 0}},
        {"a bcd", {2, 2}, true, Range{1, 3}},
        {" x", {0, 0}, true, Range{0, 0}},
        {"", {0, 0}, true, Range{0, 0}},
        {"tab\t", {4, 0}, true, Range{4, 0}},
        {QString::fromUtf8("nbsp\u00a0"), {5, 0}, true, Range{5, 0}},
        {QString::fromUtf8("\U0001F600 "), {3, 0}, true, Range{2, 1}},
        {"abc", {4, 0}, true, std::nullopt},
        {"abc", {1, 3}, false, std::nullopt},
        {"abc", {-1, 1}, false, std::nullopt},
        {"abc", {1, -1}, false, std::nullopt},
        {"abc", {1, std::numeric_limits<qint64>::max()}, false, std::nullopt},
        {"abc", {3, 0}, false, Range{3, 0}},
    };
    for (const auto &testCase : cases)
        EXPECT_EQ(
            TextInsertionService::replacementRange(testCase.text, testCase.selection, testCase.replaceTriggerSpace),
            testCase.expected)
            << testCase.text.toStdString() << " " << testCase.selection.location << "+" << testCase.selection.length;
}

TEST_F(TextInsertionServiceTest, DirectWriteReplacesTheSelectionAndPutsTheCaretAfterTheText)
{
    // The caret ends at the start of the replaced range plus the length of the transcript. For
    // "Hello " with the space removed that is 5 + 5 = 10. In the emoji case the range starts at 2
    // and the transcript has 1 + 2 units, which gives 5.
    const struct {
        QString text;
        Range selection;
        bool replaceTriggerSpace;
        QString transcript;
        QString expectedText;
        qint64 expectedCaret;
    } cases[] = {
        {"Hello ", {6, 0}, true, "world", "Helloworld", 10},
        {"Hello ", {6, 0}, false, "world", "Hello world", 11},
        {"abcdef", {1, 3}, false, "XY", "aXYef", 3},
        {" x", {0, 0}, true, "T", "T x", 1},
        {QString::fromUtf8("\U0001F600 "),
         {3, 0},
         true,
         QString::fromUtf8("\u00e9\U0001F600"),
         QString::fromUtf8("\U0001F600\u00e9\U0001F600"),
         5},
    };
    for (const auto &testCase : cases) {
        const auto field = focusTextField(testCase.text, testCase.selection);
        // The application is shared by all cases, so its count starts over for each.
        application->activationCount = 0;
        EXPECT_FALSE(insert(testCase.transcript, true, testCase.replaceTriggerSpace).has_value());
        EXPECT_EQ(field->text(), testCase.expectedText);
        EXPECT_EQ(field->selection(), (Range{testCase.expectedCaret, 0})) << testCase.expectedText.toStdString();
        EXPECT_EQ(application->activationCount, 1);
    }
    // Neither list was cleared in the loop, so this covers all cases at once: a direct write
    // leaves the clipboard alone even when asked to restore it.
    EXPECT_TRUE(pasteboard->changes.isEmpty());
    EXPECT_TRUE(keys->posts.isEmpty());
    // One trust query for each insertion, each with false.
    EXPECT_EQ(accessibility->trustQueries, QList<bool>(std::size(cases), false)) << "never prompts";
}

TEST_F(TextInsertionServiceTest, ARefusedCaretMoveStillCountsAsWritten)
{
    const auto field = focusTextField("ab", {2, 0});
    // Only setting the selection fails; the value write before it succeeds. Falling back to
    // pasting at this point would insert the transcript a second time.
    field->setStatuses.insert("AXSelectedTextRange", Accessibility::failure);
    EXPECT_FALSE(insert("c", true, false).has_value());
    EXPECT_EQ(field->text(), "abc");
    EXPECT_TRUE(keys->posts.isEmpty());
}

TEST_F(TextInsertionServiceTest, PastePathWhenTheDirectWriteIsNotPossible)
{
    using Setup = std::function<void(FakeAccessibilityElement &)>;
    // Delete is posted only if removal was asked for and the field shows a space right before the
    // caret. That needs a readable value and selection, but not a selection that fits: in "abc "
    // the selection {4, 1} runs past the end, yet the space at index 3 is known and is deleted.
    // With {5, 0} in "abc" there is no character at index 4, so only the paste follows.
    const struct {
        const char *name;
        QString text;
        Range selection;
        Setup setup;
        bool replaceTriggerSpace;
        QList<quint16> keyCodes;
    } cases[] = {
        {"selection beyond the end", "abc", {5, 0}, {}, true, {vKey}},
        {"selection past the end after a space", "abc ", {4, 1}, {}, true, {deleteKey, vKey}},
        {"value not settable, space before",
         "Hello ",
         {6, 0},
         [](FakeAccessibilityElement &e) { e.settable.remove("AXValue"); },
         true,
         {deleteKey, vKey}},
        {"value not settable, no space removal",
         "Hello ",
         {6, 0},
         [](FakeAccessibilityElement &e) { e.settable.remove("AXValue"); },
         false,
         {vKey}},
        {"selection not settable",
         "Hello ",
         {6, 0},
         [](FakeAccessibilityElement &e) { e.settable.remove("AXSelectedTextRange"); },
         true,
         {deleteKey, vKey}},
        {"settable query fails",
         "Hello ",
         {6, 0},
         [](FakeAccessibilityElement &e) { e.settableStatuses.insert("AXValue", Accessibility::failure); },
         true,
         {deleteKey, vKey}},
        {"value write fails",
         "Hello ",
         {6, 0},
         [](FakeAccessibilityElement &e) { e.setStatuses.insert("AXValue", Accessibility::failure); },
         true,
         {deleteKey, vKey}},
        {"value unreadable",
         "Hello ",
         {6, 0},
         [](FakeAccessibilityElement &e) { e.copyStatuses.insert("AXValue", Accessibility::noValue); },
         true,
         {vKey}},
        {"selection is not a range",
         "Hello ",
         {6, 0},
         [](FakeAccessibilityElement &e) { e.attributes.insert("AXSelectedTextRange", QString("6")); },
         true,
         {vKey}},
        {"tab before the caret",
         "Hello\t",
         {6, 0},
         [](FakeAccessibilityElement &e) { e.settable.clear(); },
         true,
         {vKey}},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // expectPasted looks at the first clipboard changes and the full list of keys, so
        // leftovers from the case before would break it.
        keys->posts.clear();
        pasteboard->changes.clear();
        application->activationCount = 0;
        // A new field for each case, so that refusals set up for one do not reach the next.
        const auto field = focusTextField(testCase.text, testCase.selection);
        // The first two cases have no setup, and calling an empty std::function throws.
        if (testCase.setup)
            testCase.setup(*field);

        EXPECT_FALSE(insert("dictated", false, testCase.replaceTriggerSpace).has_value());
        expectPasted("dictated", testCase.keyCodes);
        // Two key codes mean Delete followed by V.
        if (testCase.keyCodes.size() == 2) {
            EXPECT_GE(keys->posts[1].at - keys->posts[0].at, 35ms) << "Delete comes first, then a pause";
            EXPECT_EQ(keys->posts[0].flags, 0u);
        }
        // Only V carries the command flag; Delete goes out without modifiers.
        EXPECT_EQ(keys->posts.last().flags, KeyEventPoster::commandFlag);
        EXPECT_EQ(field->text(), testCase.text) << "nothing written directly";
    }
}

TEST_F(TextInsertionServiceTest, WithoutAFocusedElementPastesWithoutDeleteEvenForAToggle)
{
    const auto started = steady_clock::now();
    EXPECT_FALSE(insert("dictated", false, true).has_value());
    expectPasted("dictated", {vKey});
    // The bound is 10 ms below the 240 ms of both waits, to leave room for timers that fire a
    // little early.
    EXPECT_GE(keys->posts[0].at - started, 230ms) << "two 120 ms waits for the application to come forward";
    EXPECT_EQ(pasteboard->changes.size(), 2) << "without restoring, the transcript stays";
}

TEST_F(TextInsertionServiceTest, AnApplicationWithoutProcessIdIsStillPastedInto)
{
    // No field is registered either, so the insertion has to get by without accessibility and
    // still activate and paste.
    application->pid = 0;
    EXPECT_FALSE(insert("dictated", false, false).has_value());
    expectPasted("dictated", {vKey});
}

// Accessibility whose calls go to a worker that does not come back in time.
class UnansweredAccessibility : public FakeAccessibility {
public:
    // Reports a timeout in both modes. Either the work is kept for the test to run later, or it
    // runs fully just before the timeout is reported, so that the result alone does not tell
    // whether the text was written.
    QCoro::Task<bool> runOffMainThread(std::function<void()> work, std::chrono::milliseconds timeLimit) override
    {
        requestedLimit = timeLimit;
        if (finishesAsTimeRunsOut)
            work();
        else
            late = std::move(work);
        co_return false;
    }
    bool finishesAsTimeRunsOut = false;
    std::function<void()> late;
    std::chrono::milliseconds requestedLimit{0};
};

// The field holds a space that should be removed and the clipboard has contents to restore, but
// the worker never got to read the field. The paste therefore goes out without Delete, and the
// restore is skipped although it was asked for.
TEST_F(TextInsertionServiceTest, ATargetThatDoesNotAnswerIsPastedIntoAndKeepsTheTranscriptOnTheClipboard)
{
    auto unanswered = std::make_shared<UnansweredAccessibility>();
    // The clipboard and key fakes stay the same, so expectPasted still works with the new service.
    service = TextInsertionService(unanswered, pasteboard, keys);
    auto field = FakeAccessibilityElement::textField("Hello ", {6, 0});
    // Registered by hand because focusTextField would use the fixture's own accessibility fake.
    unanswered->setFocusedElement(application->pid, field);
    pasteboard->contents = {{{FakePasteboard::plainTextType, QByteArray("before")}}};

    EXPECT_FALSE(insert("dictated", true, true).has_value());
    EXPECT_GT(unanswered->requestedLimit, 0ms);
    EXPECT_LE(unanswered->requestedLimit, 500ms);
    expectPasted("dictated", {vKey});
    EXPECT_EQ(pasteboard->changes.size(), 2) << "no restore: the target reads the clipboard when it wakes";

    // The abandoned write, should it run after all, changes nothing.
    ASSERT_TRUE(unanswered->late);
    // Runs after insert has returned, so whatever the work uses must still be alive by then, and
    // it must notice that it was given up before it writes.
    unanswered->late();
    EXPECT_EQ(field->text(), "Hello ");
    EXPECT_TRUE(field->writes.isEmpty());
}

// The counterpart of the test above: the same timeout is reported, but the text is already in the
// field. The service has to go by whether the write went out, since pasting as well would insert
// the transcript twice.
TEST_F(TextInsertionServiceTest, AWriteThatWentOutJustAsTheTimeRanOutIsNotPastedAgain)
{
    auto unanswered = std::make_shared<UnansweredAccessibility>();
    unanswered->finishesAsTimeRunsOut = true;
    service = TextInsertionService(unanswered, pasteboard, keys);
    auto field = FakeAccessibilityElement::textField("Hello ", {6, 0});
    unanswered->setFocusedElement(application->pid, field);

    EXPECT_FALSE(insert("dictated", true, true).has_value());
    EXPECT_EQ(field->text(), "Hellodictated");
    EXPECT_TRUE(keys->posts.isEmpty());
    EXPECT_TRUE(pasteboard->changes.isEmpty());
}

TEST_F(TextInsertionServiceTest, RestoresEveryItemAndTypeAbout180MillisecondsAfterThePaste)
{
    const QList<Pasteboard::Item> original = {
        {{"image/png", QByteArray("\x89PNG\r\n", 6)}, {"image/tiff", "II*"}},
        {{"text/plain", "before"}, {"text/html", "<b>before</b>"}, {"application/x-moz-url", "x"}},
    };
    pasteboard->contents = original;
    // A type without data is added only to the clipboard, not to the expected list: the restore
    // leaves it out and brings back the rest in the same order.
    pasteboard->contents[1].append({"application/x-no-data", QByteArray()});

    EXPECT_FALSE(insert("dictated", true, false).has_value());

    EXPECT_EQ(pasteboard->contents, original);
    ASSERT_EQ(keys->postedKeyCodes(), QList<quint16>{vKey});
    const auto &restore = pasteboard->changes.last();
    EXPECT_EQ(restore.operation, FakePasteboard::Operation::writeItems);
    // Measured from the paste key to the write of the old items. Restoring too early could let the
    // target paste the old contents; the wide upper bound allows for a busy machine.
    const auto delay = restore.at - keys->posts[0].at;
    EXPECT_GE(delay, 175ms);
    EXPECT_LT(delay, 400ms);
    ASSERT_EQ(pasteboard->changes.size(), 4); // clear, transcript, clear, restore
    const QList<Pasteboard::Item> transcriptOnly = {{{FakePasteboard::plainTextType, QByteArray("dictated")}}};
    // While the paste is under way the clipboard holds the transcript alone, with none of the old
    // items mixed in.
    EXPECT_EQ(pasteboard->changes[1].contentsAfter, transcriptOnly);
}

// Nothing was on the clipboard, so the restore ends with the clear and writes no items.
TEST_F(TextInsertionServiceTest, AnEmptyClipboardIsLeftEmpty)
{
    EXPECT_FALSE(insert("dictated", true, false).has_value());
    EXPECT_TRUE(pasteboard->contents.isEmpty());
    EXPECT_EQ(pasteboard->changes.last().operation, FakePasteboard::Operation::clear);
}

TEST_F(TextInsertionServiceTest, FailuresCarryTheirTexts)
{
    using Setup = std::function<void(TextInsertionServiceTest &)>;
    const QString clipboardBefore = "before";
    // The clipboard expected afterwards shows how far each insertion got: "before" when it failed
    // ahead of touching the clipboard, nothing when the write failed after the clear, and the
    // transcript when a later step failed. The old contents are not put back after a failure, even
    // though every case asks for a restore.
    const struct {
        const char *name;
        Setup setup;
        std::optional<QString> text; // none: accessibility permission
        std::optional<QString> clipboardAfter;
    } cases[] = {
        {"not trusted", [](auto &t) { t.accessibility->trusted = false; }, std::nullopt, clipboardBefore},
        {"no longer running", [](auto &t) { t.application->terminated = true; }, "The target app is no longer running.",
         clipboardBefore},
        {"first activation", [](auto &t) { t.application->activates = false; },
         "Couldn't bring TextEdit back to the front.", clipboardBefore},
        {"nameless", [](auto &t) { t.application->activates = false, t.application->name.reset(); },
         "Couldn't bring the target app back to the front.", clipboardBefore},
        {"second activation",
         [](auto &t) {
             // The first activation succeeds and the second fails, by which time the transcript is
             // already on the clipboard.
             t.application->activationResults = {true, false};
         },
         "Couldn't bring TextEdit back to the front.", "dictated"},
        {"clipboard write", [](auto &t) { t.pasteboard->writeStringSucceeds = false; },
         "Couldn't write the transcript to the clipboard.", std::nullopt},
        {"delete key",
         [](auto &t) {
             // Nothing can be set, which forces the paste path, but the space can still be read,
             // so Delete is tried.
             t.focusTextField("Hello ", {6, 0})->settable.clear();
             t.keys->failingKeyCodes = {deleteKey};
         },
         "Couldn't remove the trigger space before pasting.", "dictated"},
        {"paste shortcut", [](auto &t) { t.keys->failingKeyCodes = {vKey}; }, "Couldn't synthesize the paste shortcut.",
         "dictated"},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Setups leave flags behind, so every case gets new fakes, and the service is rebuilt last
        // because it would otherwise hold on to the old ones.
        accessibility = std::make_shared<FakeAccessibility>();
        pasteboard = std::make_shared<FakePasteboard>();
        keys = std::make_shared<FakeKeyEventPoster>();
        application = std::make_shared<FakeRunningApplication>();
        service = TextInsertionService(accessibility, pasteboard, keys);
        pasteboard->contents = {{{FakePasteboard::plainTextType, clipboardBefore.toUtf8()}}};
        // Runs after everything is rebuilt; earlier, it would change objects that are about to be
        // replaced.
        testCase.setup(*this);

        const auto error = insert("dictated", true, true);
        ASSERT_TRUE(error.has_value());
        if (testCase.text) {
            EXPECT_EQ(error->errorCase(), ZorvanError::Case::textInsertionFailed);
            EXPECT_EQ(error->errorDescription(), *testCase.text);
        } else {
            EXPECT_EQ(error->errorCase(), ZorvanError::Case::accessibilityPermissionDenied);
            // The permission is checked before the application is brought forward.
            EXPECT_EQ(application->activationCount, 0);
        }
        EXPECT_EQ(pasteboard->string(), testCase.clipboardAfter);
        // Also holds for the two key failures: a refused key is not recorded, and after a refused
        // Delete no V may follow.
        EXPECT_TRUE(keys->posts.isEmpty());
    }
}

} // namespace
