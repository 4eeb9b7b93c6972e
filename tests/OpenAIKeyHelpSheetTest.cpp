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
    URLRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~URLRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

class OpenAIKeyHelpSheetTest : public ::testing::Test {
protected:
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

} // namespace

#include "OpenAIKeyHelpSheetTest.moc"
