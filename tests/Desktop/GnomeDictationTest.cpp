/*
 * Runs whole dictations on GNOME and checks the text that reaches another window, once through
 * accessibility and once through a paste. The shared steps come from DesktopDictationTest; the
 * fixture here builds the platform and makes sure the GNOME adapters were the ones chosen. After
 * the paste, the clipboard must again hold what it held before.
 */
#include "Desktop/DesktopDictation.h"
#include "Platform/Linux/AtspiWorkspace.h"
#include "Platform/Linux/MutterRemoteDesktopPasteboard.h"

namespace {

using Item = QList<QPair<QString, QByteArray>>;

QByteArray textOf(const std::optional<Item> &item)
{
    for (const auto &[type, data] : item.value_or(Item{}))
        if (type == QStringLiteral("text/plain;charset=utf-8"))
            return data;
    return "<none>";
}

class GnomeDictationTest : public DesktopDictationTest {
protected:
    void SetUp() override
    {
        ZORVAN_REQUIRE_COMPOSITOR(gnomeCompositor());
        setUpPlatform();
        if (HasFatalFailure())
            return;
        // The casts are null for any other adapter, so a run that fell back to a different
        // platform fails here and does not pass by another route.
        ASSERT_TRUE(std::dynamic_pointer_cast<AtspiWorkspace>(platform.workspace));
        ASSERT_TRUE(std::dynamic_pointer_cast<MutterRemoteDesktopPasteboard>(platform.pasteboard));
    }
};

TEST_F(GnomeDictationTest, HeldFnTypesIntoANativeWaylandEntryThroughAccessibility)
{
    dictateIntoAnAccessibleEntry([] { return textOf(clipboardSeenByAnotherClient()); });
}

TEST_F(GnomeDictationTest, AWindowWithoutAccessibleTextGetsAPasteAndTheClipboardComesBack)
{
    // With automatic copying on, the transcript could stay on the clipboard and hide whether the
    // prior content came back.
    model->setAutoCopyTranscript(false);
    const Item prior{{QStringLiteral("text/plain;charset=utf-8"), "what the user copied"},
                     {QStringLiteral("text/html"), "<i>what the user copied</i>"}};
    // Two types are offered, because restoring the plain text alone would lose the formatting.
    auto owner = std::make_unique<ClipboardOwner>(prior);
    ASSERT_TRUE(owner->owning);
    WaylandWindow target(QStringLiteral("pastearea"), QStringLiteral("Zorvan GNOME paste target"));
    QString name;
    ASSERT_TRUE(inFront(target, name));

    ASSERT_TRUE(dictate());

    EXPECT_EQ(model->statusMessage(), QStringLiteral("Transcript inserted into ") + name + QStringLiteral("."));
    EXPECT_TRUE(target.waitForLine(QStringLiteral("pasted:") + transcript)) << target.lines().join('\n').toStdString();
    // Restored with every type, while the first owner is still there or gone.
    owner.reset();
    EXPECT_EQ(clipboardSeenByAnotherClient(), prior);
}

} // namespace
