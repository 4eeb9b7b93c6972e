#include "Views/CapsuleButton.h"
#include "Support/PaletteScope.h"

#include <QApplication>
#include <QPalette>
#include <gtest/gtest.h>

namespace {

// The fill just inside the capsule's rounded left end, clear of the text.
QColor fillOf(CapsuleButton &button)
{
    button.resize(button.sizeHint());
    const QImage image = button.grab().toImage();
    return image.pixelColor(4, image.height() / 2);
}

} // namespace

// A prominent button drawn in a faded accent still reads as live on a dark
// page; disabled, it must lose its colour in both schemes.
TEST(CapsuleButtonTest, DisabledProminentButtonsLoseTheirAccentInBothSchemes)
{
    const struct {
        const char *scheme;
        QColor window;
        QColor text;
    } schemes[] = {{"light", QColor(246, 246, 247), QColor(20, 20, 20)},
                   {"dark", QColor(36, 37, 41), QColor(236, 236, 238)}};
    for (const auto &scheme : schemes) {
        SCOPED_TRACE(scheme.scheme);
        PaletteScope palette(scheme.window, QColor(10, 132, 255), scheme.text);
        CapsuleButton save(QStringLiteral("Save"), CapsuleButton::Kind::borderedProminent);
        EXPECT_GT(fillOf(save).hsvSaturationF(), 0.5);
        save.setEnabled(false);
        const QColor disabled = fillOf(save);
        EXPECT_LT(disabled.hsvSaturationF(), 0.15);
        // Close to the page it stands on, as a disabled bordered button is.
        CapsuleButton bordered(QStringLiteral("Clear"), CapsuleButton::Kind::bordered);
        bordered.setEnabled(false);
        EXPECT_EQ(fillOf(bordered), disabled);
    }
}
