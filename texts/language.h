#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QCoreApplication;

// The language the programs speak. Russian is the language the texts are written in, and what a
// session that asks for nothing in particular gets; English comes from translations/ormis24_en.ts.
enum class Language { Russian, English };

// One environment variable's value, empty when it is not set: gettext too takes a variable set
// empty for one not set. The choice below reads the environment only through it, so that it can be
// given any environment at all.
using LanguageEnvironment = std::function<QString(const QString &name)>;

// The process's own environment.
QString ProcessLanguageEnvironment(const QString &name);

// "ru" or "en", as --language and ORMIS24_LANGUAGE take them; nothing for anything else.
std::optional<Language> LanguageNamed(const QString &name);

// What the session's locale asks for, the way gettext reads it: the locale is the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty. None, C and POSIX (C.UTF-8 too) mean Russian,
// LANGUAGE being ignored then as gettext ignores it; otherwise the first entry of LANGUAGE decides
// if it is set, else the locale's own language: ru is Russian, every other language English.
Language SessionLanguage(const LanguageEnvironment &environment);

struct LanguageChoice {
    Language language = Language::Russian;
    // What the option or ORMIS24_LANGUAGE named when it is no language we have: a usage error.
    // `language` is then what the rest would choose, for the message that says so.
    std::optional<QString> unknown;
};

// The value of --language if it was given, else ORMIS24_LANGUAGE if it is set and not empty, else
// the session's locale.
LanguageChoice ChooseLanguage(const std::optional<QString> &option, const LanguageEnvironment &environment);

// The usage error for a language we do not have, in the language of the translators installed.
QString UnknownLanguage(const QString &name);

// The value of "--language X" or "--language=X" among the arguments after the program's name,
// read before the command line is parsed, so that the parser's help and errors are already in the
// right language; the last one given counts. Nothing when the option is absent or has no value
// (the parser then says what is wrong). Arguments after "--" are not options.
std::optional<QString> LanguageOption(const QStringList &arguments);

// The option, ORMIS24_LANGUAGE and the locale of the process, for arguments as main() has them
// (the program's name first).
LanguageChoice ChooseLanguageFromCommandLine(const QStringList &arguments);

// Replaces the translators an earlier call installed with those of `language`: for English the
// program's catalogue built into the programs (:/i18n/ormis24_en.qm); for Russian the plural forms
// of the Russian texts (:/i18n/ormis24_ru.qm) and Qt's own Russian catalogue (qtbase_ru from
// Debian's qt6-translations-l10n), so that the standard buttons and Qt's file dialog speak Russian
// like the rest; Qt's own texts are English already. Returns the catalogues it could not load, by
// file name ("qtbase_ru.qm"); the program works on without them, with those texts untranslated.
QStringList InstallTranslations(QCoreApplication &application, Language language);
