#pragma once

#include "Platform/InputSourceProvider.h"
#include "Services/InputLanguageHint.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>

// Guesses the language the user is about to speak from the current keyboard
// input source: its language list first, then the words of its names.
class InputSourceLanguageDetector {
public:
    // The ICU identifier of the user's current locale (for example "de_DE").
    using LocaleIdentifierProvider = std::function<QString()>;

    // The provider is not owned and must outlive the detector. Without a locale
    // provider the system locale is asked on every call.
    explicit InputSourceLanguageDetector(const InputSourceProvider *inputSourceProvider,
                                         LocaleIdentifierProvider currentLocaleIdentifier = {});

    // Nothing when no source is selected or no language can be determined.
    std::optional<InputLanguageHint> currentLanguageHint() const;

    static QString systemLocaleIdentifier();

private:
    static const QStringList &twoLetterISOLanguageCodes();
    static const std::map<QString, QString> &explicitLanguageAliases();

    static std::optional<QString> normalizedISO639LanguageCode(const QString &text);
    static std::optional<QString> exactLanguageCode(const QStringList &languages);
    static std::optional<InputLanguageHint> makeLanguageHint(const QString &code, const QString &localeIdentifier);
    static std::optional<QString> normalizedSearchText(const QString &text);
    static std::map<QString, QString> localizedLanguageNames(const QString &localeIdentifier);
    static std::optional<QString> matchedLanguageCode(const QStringList &texts, const QString &localeIdentifier);

    const InputSourceProvider *inputSourceProvider;
    LocaleIdentifierProvider currentLocaleIdentifier;
};
