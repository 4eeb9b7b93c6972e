/*
 * Gives line edits and multi-line editors one framed look through a style sheet built from the
 * theme's colours. The three overloads set font and frame, apply the sheet at once and register
 * the same step with AppTheme::onChange, because the colours are written into the sheet as text
 * and have to be read again for another theme.
 */
#include "Views/ZorvanInputFieldStyle.h"

#include "Support/AppTheme.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

// Editors pass false for padded: their document margin of 8 plus a side padding of 4 gives 12, and
// 8 plus 0 gives 8 from the top.
QString fieldSheet(const char *type, bool padded)
{
    return QStringLiteral("%1 { background: %2; border: 1px solid %3; border-radius: 12px; %4 color: %5;"
                          " selection-background-color: %6; }"
                          "%1:focus { border: 1px solid %7; }")
        .arg(QLatin1String(type), AppTheme::css(AppTheme::surfaceSecondary()), AppTheme::css(AppTheme::border()),
             padded ? QStringLiteral("padding: 8px 12px;") : QStringLiteral("padding: 0px 4px;"),
             AppTheme::css(AppTheme::primaryText()), AppTheme::css(AppTheme::withOpacity(AppTheme::accent(), 0.35)),
             AppTheme::css(AppTheme::withOpacity(AppTheme::accent(), 0.6)));
}

// A template because QTextEdit and QPlainTextEdit each declare document() themselves and share no
// base class that has it.
template <typename Editor> void styleEditor(Editor *editor, const char *type)
{
    editor->setFont(AppTheme::body());
    editor->setFrameShape(QFrame::NoFrame);
    // The text sits 12 from the sides and 8 from the top, as in single-line fields.
    editor->document()->setDocumentMargin(8);
    auto apply = [editor, type] { editor->setStyleSheet(fieldSheet(type, false)); };
    apply();
    AppTheme::onChange(editor, apply);
}

} // namespace

void zorvanInputFieldStyle(QLineEdit *field)
{
    field->setFont(AppTheme::body());
    field->setFrame(false);
    auto apply = [field] { field->setStyleSheet(fieldSheet("QLineEdit", true)); };
    apply();
    AppTheme::onChange(field, apply);
}

void zorvanInputFieldStyle(QTextEdit *editor)
{
    styleEditor(editor, "QTextEdit");
}

void zorvanInputFieldStyle(QPlainTextEdit *editor)
{
    styleEditor(editor, "QPlainTextEdit");
}
