#include "Views/WideMessageBox.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// A box of little text is still as wide as its title needs in the title bar.
TEST(WideMessageBoxTest, ShortMessagesKeepRoomForTheirTitle)
{
    for (const QString &title : {QStringLiteral("About Zorvan"), QStringLiteral("Software Update")}) {
        WideMessageBox box;
        box.setWindowTitle(title);
        box.setText(QStringLiteral("Zorvan"));
        box.setInformativeText(QStringLiteral("Version 1.0"));
        box.show();
        QCoreApplication::processEvents();
        EXPECT_GE(box.width(), box.titleWidth()) << title.toStdString();
        EXPECT_GT(box.titleWidth(), QFontMetrics(box.font()).horizontalAdvance(title));
    }
}
