#include "Views/WideMessageBox.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QShowEvent>
#include <QSpacerItem>

int WideMessageBox::titleWidth() const
{
    // Title bars draw the title bold and somewhat larger than body text, and
    // keep an icon and three buttons beside it.
    QFont titleFont = font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    // Qt adds the application's name to a title that does not end with it.
    QString title = windowTitle();
    const QString name = QGuiApplication::applicationDisplayName();
    if (!name.isEmpty() && !title.endsWith(name))
        title += QStringLiteral(" \u2014 ") + name;
    const int text = QFontMetrics(titleFont).horizontalAdvance(title);
    return std::max(360, text + 180);
}

void WideMessageBox::showEvent(QShowEvent *event)
{
    // The box sizes itself from its layout; a spacer across the bottom row sets its least width.
    if (!widened) {
        widened = true;
        if (auto *grid = qobject_cast<QGridLayout *>(layout()))
            grid->addItem(new QSpacerItem(titleWidth(), 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(),
                          0, 1, grid->columnCount());
    }
    QMessageBox::showEvent(event);
}
