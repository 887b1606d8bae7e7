#include "language.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

// The translators InstallTranslations puts in, told from any the application has of its own.
const auto kTranslatorName = "ormis24-translator";

// Set and not empty, as gettext counts a variable.
std::optional<QString> nonEmpty(const LanguageEnvironment &environment, const QString &name) {
    QString value = environment(name);
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

// "ru_RU.UTF-8", "ru@latin", "de": the language is what comes before the territory, the codeset
// and the modifier.
bool russianLocale(const QString &locale) {
    qsizetype end = 0;
    while (end < locale.size() && locale.at(end) != QLatin1Char('_') && locale.at(end) != QLatin1Char('.') &&
           locale.at(end) != QLatin1Char('@'))
        ++end;
    return locale.left(end).compare(QLatin1String("ru"), Qt::CaseInsensitive) == 0;
}

} // namespace

QString ProcessLanguageEnvironment(const QString &name) {
    return qEnvironmentVariable(name.toLocal8Bit().constData());
}

std::optional<Language> LanguageNamed(const QString &name) {
    if (name == QLatin1String("ru"))
        return Language::Russian;
    if (name == QLatin1String("en"))
        return Language::English;
    return std::nullopt;
}

Language SessionLanguage(const LanguageEnvironment &environment) {
    std::optional<QString> locale;
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = nonEmpty(environment, QLatin1String(name));
        if (locale)
            break;
    }
    if (!locale || *locale == QLatin1String("C") || *locale == QLatin1String("POSIX") ||
        locale->startsWith(QLatin1String("C.")))
        return Language::Russian;
    if (const std::optional<QString> priorities = nonEmpty(environment, QStringLiteral("LANGUAGE"))) {
        const QStringList entries = priorities->split(QLatin1Char(':'), Qt::SkipEmptyParts);
        if (!entries.isEmpty())
            return russianLocale(entries.constFirst()) ? Language::Russian : Language::English;
    }
    return russianLocale(*locale) ? Language::Russian : Language::English;
}

LanguageChoice ChooseLanguage(const std::optional<QString> &option, const LanguageEnvironment &environment) {
    LanguageChoice choice;
    for (const std::optional<QString> &named :
         {option, nonEmpty(environment, QStringLiteral("ORMIS24_LANGUAGE"))}) {
        if (!named)
            continue;
        if (const std::optional<Language> language = LanguageNamed(*named)) {
            choice.language = *language;
            return choice;
        }
        // The first name given decides; when it is wrong, the message is in the language the
        // session would otherwise get.
        if (!choice.unknown)
            choice.unknown = *named;
    }
    choice.language = SessionLanguage(environment);
    return choice;
}

QString UnknownLanguage(const QString &name) {
    return QCoreApplication::translate("Language", "неизвестный язык «%1»: ru или en").arg(name);
}

std::optional<QString> LanguageOption(const QStringList &arguments) {
    const QString option = QStringLiteral("--language");
    std::optional<QString> value;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--"))
            break;
        if (argument == option) {
            if (i + 1 < arguments.size())
                value = arguments.at(++i);
        } else if (argument.startsWith(option + QLatin1Char('='))) {
            value = argument.mid(option.size() + 1);
        }
    }
    return value;
}

LanguageChoice ChooseLanguageFromCommandLine(const QStringList &arguments) {
    return ChooseLanguage(LanguageOption(arguments.mid(1)), ProcessLanguageEnvironment);
}

QStringList InstallTranslations(QCoreApplication &application, Language language) {
    for (QTranslator *earlier : application.findChildren<QTranslator *>(QLatin1String(kTranslatorName),
                                                                        Qt::FindDirectChildrenOnly)) {
        QCoreApplication::removeTranslator(earlier);
        delete earlier;
    }
    struct Catalogue {
        QString name;
        QString folder;
        // The Russian plural forms: while the Russian texts have none, lrelease writes a catalogue
        // with no messages, which QTranslator refuses to load; there is nothing to miss then.
        bool mayHoldNothing = false;
    };
    QList<Catalogue> catalogues;
    if (language == Language::English) {
        catalogues << Catalogue{QStringLiteral("ormis24_en"), QStringLiteral(":/i18n")};
    } else {
        catalogues << Catalogue{QStringLiteral("ormis24_ru"), QStringLiteral(":/i18n"), true}
                   << Catalogue{QStringLiteral("qtbase_ru"),
                                QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    }
    QStringList missing;
    for (const Catalogue &catalogue : catalogues) {
        const QString file = catalogue.name + QStringLiteral(".qm");
        // Owned by the application, so it lives as long as the texts are needed.
        auto *translator = new QTranslator(&application);
        translator->setObjectName(QLatin1String(kTranslatorName));
        if (translator->load(file, catalogue.folder) && QCoreApplication::installTranslator(translator))
            continue;
        delete translator;
        if (!catalogue.mayHoldNothing || !QFileInfo::exists(catalogue.folder + QLatin1Char('/') + file))
            missing << file;
    }
    return missing;
}
