#pragma once

#include "Platform/Accessibility.h"
#include "Platform/KeyEventPoster.h"
#include "Platform/Pasteboard.h"
#include "Services/TextInsertionTarget.h"

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// Types a transcript into another application: straight into its focused
// element through accessibility, else through the clipboard and the paste
// shortcut, putting the user's clipboard back afterwards.
class TextInsertionService {
public:
    TextInsertionService(std::shared_ptr<Accessibility> accessibility, std::shared_ptr<Pasteboard> pasteboard,
                         std::shared_ptr<KeyEventPoster> keyEventPoster);

    // Throws ZorvanError (accessibilityPermissionDenied, textInsertionFailed).
    // The object must outlive the returned task.
    QCoro::Task<void> insert(QString text, TextInsertionTarget target, bool restoreClipboard, bool replaceTriggerSpace);

    // The range of `text` to replace for a selection, in UTF-16 units; widened
    // over a space just before the selection when asked. None when the
    // selection does not lie within the text.
    static std::optional<Accessibility::TextRange>
    replacementRange(const QString &text, const Accessibility::TextRange &selectedRange, bool replaceTriggerSpace);

private:
    Accessibility::ElementPtr focusedElement(const RunningApplication &application);
    std::optional<QString> stringValue(const QString &attribute, const Accessibility::ElementPtr &element);
    std::optional<Accessibility::TextRange> selectedTextRange(const Accessibility::ElementPtr &element);
    bool hasTriggerSpaceBeforeSelection(const Accessibility::ElementPtr &element);
    bool replaceSelection(const QString &text, const Accessibility::ElementPtr &element, bool replaceTriggerSpace);
    QCoro::Task<void> paste(QString text, std::shared_ptr<RunningApplication> application, bool restoreClipboard,
                            bool deleteTriggerSpace);
    void sendDeleteBackward();
    void sendPasteShortcut();
    bool isSettable(const Accessibility::ElementPtr &element, const QString &attribute);

    std::shared_ptr<Accessibility> m_accessibility;
    std::shared_ptr<Pasteboard> m_pasteboard;
    std::shared_ptr<KeyEventPoster> m_keyEventPoster;
};
