/*
 * Shows the help sheet over a real parent window and drives it with simulated clicks and keys,
 * then checks its visibility, the addresses it opens and its rendered pixels. A recorder takes
 * over https links while it exists, so no browser starts and the tests can compare what was
 * opened. It has to be created before the first click or key press.
 */
#include "Views/OpenAIKeyHelpSheet.h"
#include "Views/CapsuleButton.h"

#include <QDesktopServices>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Catches the addresses the sheet hands to the browser.
class URLRecorder : public QObject {
    Q_OBJECT
public:
    // The handler is registered for the whole process and its slot is called by name, which is why
    // the class needs Q_OBJECT and the .moc include at the end.
    URLRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~URLRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

class OpenAIKeyHelpSheetTest : public ::testing::Test {
protected:
    // open() returns at once, unlike exec(), so the test can go on to drive the sheet. The
    // presenter owns the new sheet, and sheet points to the latest one.
    OpenAIKeyHelpSheet &presentSheet()
    {
        presenter.resize(900, 700);
        presenter.show();
        sheet = new OpenAIKeyHelpSheet(&presenter);
        sheet->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
        return *sheet;
    }

    QWidget presenter;
    OpenAIKeyHelpSheet *sheet = nullptr;
};

TEST_F(OpenAIKeyHelpSheetTest, CloseButtonDoneAndReturnEachDismissIt)
{
    const std::pair<const char *, std::function<void(OpenAIKeyHelpSheet &)>> ways[] = {
        {"close button", [](OpenAIKeyHelpSheet &s) { QTest::mouseClick(s.closeButton(), Qt::LeftButton); }},
        {"Done", [](OpenAIKeyHelpSheet &s) { QTest::mouseClick(s.doneButton(), Qt::LeftButton); }},
        {"Return", [](OpenAIKeyHelpSheet &s) { QTest::keyClick(&s, Qt::Key_Return); }},
        {"Return on a link",
         [](OpenAIKeyHelpSheet &s) {
             // With the focus on a link, Return still has to close the sheet and not follow the
             // link; the check on browser.opened after the loop covers that.
             s.billingButton()->setFocus();
             QTest::keyClick(s.billingButton(), Qt::Key_Return);
         }},
    };
    URLRecorder browser;
    for (const auto &[name, dismiss] : ways) {
        OpenAIKeyHelpSheet &help = presentSheet();
        QSignalSpy finished(&help, &QDialog::finished);
        dismiss(help);
        EXPECT_EQ(finished.count(), 1) << name;
        EXPECT_FALSE(help.isVisible()) << name;
        EXPECT_TRUE(presenter.isVisible()) << name;
        // Removes this sheet before the next round presents another; help dangles from here on.
        delete sheet;
    }
    EXPECT_TRUE(browser.opened.isEmpty());
}

TEST_F(OpenAIKeyHelpSheetTest, LinksOpenTheProviderPagesAndLeaveTheSheetOpen)
{
    URLRecorder browser;
    OpenAIKeyHelpSheet &help = presentSheet();
    QTest::mouseClick(help.apiKeysButton(), Qt::LeftButton);
    QTest::mouseClick(help.billingButton(), Qt::LeftButton);
    QTest::mouseClick(help.quickstartButton(), Qt::LeftButton);
    EXPECT_EQ(browser.opened,
              (QList<QUrl>{QUrl(QStringLiteral("https://platform.openai.com/api-keys")),
                           QUrl(QStringLiteral("https://platform.openai.com/settings/organization/billing/overview")),
                           QUrl(QStringLiteral("https://platform.openai.com/docs/quickstart"))}));
    EXPECT_TRUE(help.isVisible());
    EXPECT_EQ(help.width(), OpenAIKeyHelpSheet::sheetWidth);
    EXPECT_EQ(help.windowModality(), Qt::WindowModal);
}

TEST_F(OpenAIKeyHelpSheetTest, LinkLabelsSitAtTheLeadingEdgeOfTheirWideButtons)
{
    OpenAIKeyHelpSheet &help = presentSheet();
    for (CapsuleButton *link : {help.apiKeysButton(), help.billingButton(), help.quickstartButton()}) {
        const QImage image = link->grab().toImage();
        const int h = image.height(), w = image.width();
        // The button has to be clearly wider than its label needs, or a centred label could pass
        // as a leading one.
        ASSERT_GT(w, 3 * link->sizeHint().width() / 2) << qPrintable(link->text());
        // The first column, past the capsule's rounded end, where the label's
        // symbol or text differs from the button's fill.
        const QColor fill = image.pixelColor(w / 2, 3);
        int first = -1;
        for (int x = h / 2; x < w && first < 0; ++x)
            for (int y = h / 3; y <= 2 * h / 3; ++y) {
                const QColor c = image.pixelColor(x, y);
                // Sums the differences of the three channels. A fill of 240 against a pixel of 220
                // gives 60 and is ignored, against 200 it gives 120 and counts.
                if (std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) +
                        std::abs(c.blue() - fill.blue()) >
                    90) {
                    first = x;
                    // Leaves just the inner loop; the outer one ends because first is no longer
                    // negative.
                    break;
                }
            }
        // Without this check, a first of -1 would pass the next one.
        EXPECT_GE(first, 0) << qPrintable(link->text());
        EXPECT_LT(first, w / 5) << qPrintable(link->text());
    }
}

} // namespace

#include "OpenAIKeyHelpSheetTest.moc"
