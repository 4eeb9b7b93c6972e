/*
 * Places a transparent QPlainTextEdit over a placeholder label and paints the rounded fill and
 * outline behind both. A change of the text updates the placeholder and, unless setText() caused
 * it, is passed on through textEdited. Theme and focus changes ask for a repaint, since the frame
 * is drawn in paintEvent() and not by the editor's style sheet.
 */
#include "Views/ZorvanPromptEditor.h"

#include "Support/AppTheme.h"
#include "Views/ThemedLabel.h"

#include <QApplication>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>

namespace {
constexpr int editorHorizontalPadding = 10;
constexpr int editorVerticalPadding = 8;
// The editor's padding plus its document margin of 4: 10 + 4 = 14 across and 8 + 4 = 12 down. The
// placeholder thus starts where typed text does, and these values must change together.
constexpr int placeholderHorizontalPadding = 14;
constexpr int placeholderVerticalPadding = 12;
constexpr qreal cornerRadius = 14;
} // namespace

ZorvanPromptEditor::ZorvanPromptEditor(const QString &placeholder, QWidget *parent) : QWidget(parent)
{
    setMinimumHeight(minimumEditorHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    // Created before the editor and therefore stacked beneath it; it shows through because the
    // editor's background is transparent.
    placeholderLabel =
        new ThemedLabel(placeholder, AppTheme::rowDetail(), ThemedLabel::Foreground::secondary, true, this);
    placeholderLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    placeholderLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    textEditor = new QPlainTextEdit(this);
    textEditor->setFont(AppTheme::body());
    textEditor->setFrameShape(QFrame::NoFrame);
    textEditor->setBackgroundVisible(false);
    textEditor->viewport()->setAutoFillBackground(false);
    textEditor->setAutoFillBackground(false);
    textEditor->document()->setDocumentMargin(4);
    // Tab moves on to the next control and types no tab character.
    textEditor->setTabChangesFocus(true);
    textEditor->setAccessibleName(placeholder);
    auto applyTheme = [this] {
        textEditor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: %1;"
                                                 " selection-background-color: %2; }")
                                      .arg(AppTheme::css(AppTheme::primaryText()),
                                           AppTheme::css(AppTheme::withOpacity(AppTheme::accent(), 0.35))));
        update();
    };
    applyTheme();
    AppTheme::onChange(this, applyTheme);

    connect(textEditor, &QPlainTextEdit::textChanged, this, [this] {
        updatePlaceholder();
        // textChanged also fires for setPlainText(), so the flag tells the user's edits from those
        // of setText().
        if (!settingText)
            Q_EMIT textEdited(textEditor->toPlainText());
    });
    setFocusProxy(textEditor);
    // The outline takes the accent while the editor has focus.
    connect(qApp, &QApplication::focusChanged, this, [this] { update(); });
    updatePlaceholder();
}

QString ZorvanPromptEditor::text() const
{
    return textEditor->toPlainText();
}

void ZorvanPromptEditor::setText(const QString &text)
{
    // setPlainText() resets the cursor and the undo history, so text that merely comes back from
    // the model while the user types must not reach it.
    if (textEditor->toPlainText() == text)
        return;
    settingText = true;
    textEditor->setPlainText(text);
    settingText = false;
    updatePlaceholder();
}

bool ZorvanPromptEditor::isPlaceholderShown() const
{
    // isHidden() reflects the label's own state; isVisible() would be false until the window is
    // shown.
    return !placeholderLabel->isHidden();
}

void ZorvanPromptEditor::updatePlaceholder()
{
    // Text made up of spaces or line breaks counts as blank here, though text() returns it
    // unchanged.
    placeholderLabel->setVisible(textEditor->toPlainText().trimmed().isEmpty());
}

void ZorvanPromptEditor::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    textEditor->setGeometry(rect().adjusted(editorHorizontalPadding, editorVerticalPadding, -editorHorizontalPadding,
                                            -editorVerticalPadding));
    const int labelWidth = width() - 2 * placeholderHorizontalPadding;
    // A long placeholder is cut at the lower padding: at the minimum height of 104 it gets at most
    // 104 - 24 = 80.
    placeholderLabel->setGeometry(
        placeholderHorizontalPadding, placeholderVerticalPadding, labelWidth,
        std::min(placeholderLabel->heightForWidth(labelWidth), height() - 2 * placeholderVerticalPadding));
}

void ZorvanPromptEditor::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the pen's width, so the one-wide outline falls inside the widget and on whole
    // pixels.
    const QPainterPath path =
        AppTheme::continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius);
    painter.fillPath(path, AppTheme::surfaceSecondary());
    const bool focused = textEditor->hasFocus();
    painter.setPen(QPen(focused ? AppTheme::withOpacity(AppTheme::accent(), 0.6) : AppTheme::border(), 1.0));
    painter.drawPath(path);
}
