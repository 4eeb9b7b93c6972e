/*
 * Checks that the theme's colours are worked out from the palette in force when they are asked
 * for, and that a label already built picks up a change. Each PaletteScope sets a background and
 * an accent for as long as it lives, so the order of the blocks decides which scheme applies.
 */
#include "Support/AppTheme.h"
#include "Support/PaletteScope.h"
#include "Views/ThemedLabel.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

TEST(AppThemeTest, DynamicColoursFollowTheDesktopsSchemeAndAccent)
{
    {
        PaletteScope light(QColor(240, 240, 240), QColor(0, 122, 255));
        EXPECT_FALSE(AppTheme::isDarkMode());
        EXPECT_NEAR(AppTheme::surface().alphaF(), 0.94, 0.005);
        EXPECT_NEAR(AppTheme::pageBackground().blueF(), 0.988, 0.005);
        EXPECT_EQ(AppTheme::accent(), QColor(0, 122, 255));
    }
    PaletteScope dark(QColor(30, 30, 32), QColor(255, 45, 85));
    EXPECT_TRUE(AppTheme::isDarkMode());
    // The surface is slightly see-through in the light scheme (0.94) and opaque in the dark one.
    EXPECT_NEAR(AppTheme::surface().alphaF(), 1.0, 0.005);
    EXPECT_NEAR(AppTheme::border().redF(), 0.29, 0.005);
    const QColor muted = AppTheme::accentMutedBackground();
    // rgb() leaves out transparency, so this compares the colour alone and the next check takes
    // the alpha.
    EXPECT_EQ(muted.rgb(), QColor(255, 45, 85).rgb());
    EXPECT_NEAR(muted.alphaF(), 0.07, 0.005);
    EXPECT_NEAR(AppTheme::accentMutedBorder().alphaF(), 0.15, 0.005);
}

TEST(AppThemeTest, ShownTextRecoloursWhenTheSchemeChanges)
{
    PaletteScope light(QColor(240, 240, 240), QColor(0, 122, 255));
    ThemedLabel label(QStringLiteral("Zorvan"), AppTheme::body());
    const QColor before = label.palette().color(QPalette::WindowText);
    {
        // The accent is the same as outside, so only the change of scheme can alter the text
        // colour.
        PaletteScope dark(QColor(30, 30, 32), QColor(0, 122, 255));
        // The label recolours through the event loop, so events must run before its palette is
        // read.
        QTest::qWait(1);
        QCoreApplication::processEvents();
        EXPECT_NE(label.palette().color(QPalette::WindowText), before);
        EXPECT_EQ(label.palette().color(QPalette::WindowText), AppTheme::primaryText());
    }
    QTest::qWait(1);
    QCoreApplication::processEvents();
    // Leaving the inner scope must bring back the exact first colour.
    EXPECT_EQ(label.palette().color(QPalette::WindowText), before);
}
