/*
 * Stacks content widgets under an optional heading; addContent() appends in call order, below the
 * heading if there is one.
 */
#include "Views/SettingsSection.h"

#include "Support/AppTheme.h"
#include "Views/ThemedLabel.h"

#include <QVBoxLayout>

SettingsSection::SettingsSection(const QString &title, const std::optional<QString> &detail, bool showsHeader,
                                 QWidget *parent)
    : QWidget(parent), sectionTitle(title), sectionDetail(detail)
{
    stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(showsHeader ? 10 : 0);
    if (showsHeader) {
        // Title and detail share one widget, so they sit 3 apart while the stack's spacing of 10
        // applies only between the header and the content, and between content widgets.
        auto *header = new QWidget;
        auto *headerLayout = new QVBoxLayout(header);
        headerLayout->setContentsMargins(0, 0, 0, 0);
        headerLayout->setSpacing(3);
        headerLayout->addWidget(new ThemedLabel(title, AppTheme::sectionTitle()));
        if (detail)
            headerLayout->addWidget(
                new ThemedLabel(*detail, AppTheme::rowDetail(), ThemedLabel::Foreground::secondary, true));
        stack->addWidget(header);
    }
}

void SettingsSection::addContent(QWidget *widget)
{
    stack->addWidget(widget);
}
