/*
 * Feeds a filter a sequence of input sources and checks which of them count as a switch. A source
 * is recognised by its id, or by its name if it has no id, and having no source counts as a state
 * of its own.
 */
#include "Platform/Linux/InputSourceChangeFilter.h"

#include <gtest/gtest.h>

namespace {

using Source = InputSourceProvider::InputSource;

Source withID(const QString &id, const QString &name = QString())
{
    Source source;
    source.sourceID = id;
    source.localizedName = name;
    return source;
}

Source withNameOnly(const QString &name)
{
    Source source;
    source.localizedName = name;
    return source;
}

TEST(InputSourceChangeFilterTest, AnnouncesOnlyASwitchToAnotherSource)
{
    struct Step {
        std::optional<Source> current;
        bool changed;
    };
    // The source given here is the first one compared against, so reporting it again is no switch.
    InputSourceChangeFilter filter(withID(QStringLiteral("us")));
    // All steps run on one filter, so each result depends on the step before it.
    const Step steps[] = {
        {withID(QStringLiteral("us"), QStringLiteral("English (US)")), false}, // same source, rewritten
        {withID(QStringLiteral("de")), true},
        {withID(QStringLiteral("de")), false}, // a second notice of that switch
        {std::nullopt, true},
        {std::nullopt, false},
        // A layout without an id is told apart by its name.
        {withNameOnly(QStringLiteral("Custom one")), true},
        {withNameOnly(QStringLiteral("Custom one")), false},
        {withNameOnly(QStringLiteral("Custom two")), true},
    };
    // A failure names the step by its id, else by its name, else as "none".
    for (const Step &step : steps)
        EXPECT_EQ(filter.changed(step.current), step.changed)
            << (step.current ? step.current->sourceID.value_or(step.current->localizedName.value_or(QString()))
                             : QStringLiteral("none"))
                   .toStdString();
}

} // namespace
