/*
 * Checks how a local help address with a section in its query is turned into the address of that
 * section's own page, and that the pages shipped with the app exist. The first test uses a
 * temporary folder and a fake inner workspace that records what it was asked to open.
 */
#include "App/HelpPageWorkspace.h"
#include "Support/FakeWorkspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The app opens "privacy-help.html?<section>"; each section has a page of its own.
TEST(HelpPageWorkspaceTest, ASectionAddressOpensThatSectionsOwnPage)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir dir(root.path());
    ASSERT_TRUE(dir.mkpath(QStringLiteral("privacy-help")));
    // The files stay empty, since the test needs them to exist and never reads them.
    for (const char *name : {"privacy-help.html", "privacy-help/Privacy_Microphone.html"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString page = QUrl::fromLocalFile(dir.filePath(QStringLiteral("privacy-help.html"))).toString();
    const QUrl sectionPage = QUrl::fromLocalFile(dir.filePath(QStringLiteral("privacy-help/Privacy_Microphone.html")));

    struct Case {
        QString address;
        QUrl opened; // empty: the address itself
    };
    // The first address is the one that gets redirected. A section without a page, a fragment in
    // place of a query, a missing section and a web address all go through unchanged.
    const Case cases[] = {
        {page + QStringLiteral("?Privacy_Microphone"), sectionPage},
        {page + QStringLiteral("?Privacy_Accessibility"), {}}, // no page for it here
        {page + QStringLiteral("?..%2F..%2Fprivacy-help"), {}},
        {page + QStringLiteral("#Privacy_Microphone"), {}},
        {page, {}},
        {QStringLiteral("https://example.invalid/help?Privacy_Microphone"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        auto inner = std::make_shared<FakeWorkspace>();
        HelpPageWorkspace workspace(inner);
        const QUrl address(c.address);
        EXPECT_TRUE(workspace.openURL(address));
        // Comparing the whole list also shows that the inner workspace was asked exactly once.
        EXPECT_EQ(inner->openedURLs, QList<QUrl>{c.opened.isEmpty() ? address : c.opened});
    }
}

TEST(HelpPageWorkspaceTest, EverySectionTheAppOpensHasAPage)
{
    const QDir pages(QStringLiteral(ZORVAN_TEST_DATA_DIR "/../resources/privacy-help"));
    for (const char *section : {"Privacy_Accessibility", "Privacy_ListenEvent", "Privacy_Microphone"}) {
        const QString file = pages.filePath(QString::fromLatin1(section) + QStringLiteral(".html"));
        EXPECT_TRUE(QFileInfo(file).isFile()) << section;
        QFile page(file);
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        // The page must also carry an element whose id is the section name, so renaming a section
        // means changing both the file name and the id.
        EXPECT_TRUE(page.readAll().contains(QByteArray("id=\"") + section + '"')) << section;
    }
}

} // namespace
