#pragma once

#include <QString>
#include <QWidget>

class QPlainTextEdit;
class ThemedLabel;

// The multi-line editor of the clean-up instructions, with a placeholder that
// shows behind it while the text is blank.
class ZorvanPromptEditor : public QWidget {
    Q_OBJECT
public:
    ZorvanPromptEditor(const QString &placeholder, QWidget *parent = nullptr);

    QString text() const;
    // Shows the text read from the model; does not emit `textEdited`.
    void setText(const QString &text);

    QPlainTextEdit *editor() const { return textEditor; }
    bool isPlaceholderShown() const;

    static constexpr int minimumEditorHeight = 104;
    QSize sizeHint() const override { return {320, minimumEditorHeight}; }

Q_SIGNALS:
    // Every keystroke hands on the whole text.
    void textEdited(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updatePlaceholder();

    QPlainTextEdit *textEditor = nullptr;
    ThemedLabel *placeholderLabel = nullptr;
    bool settingText = false;
};
