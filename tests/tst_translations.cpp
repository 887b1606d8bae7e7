/*
 * Table-driven Qt Test cases check the path from command line and environment to displayed text.
 * The first two tests feed argument lists and made-up environments to LanguageOption and
 * ChooseLanguage, so the real environment of the test run plays no part in their rows. The
 * catalogue test parses each .ts file into Message records first and judges them after the whole
 * file has been read. The last test installs translations into the running application and looks
 * texts up through QCoreApplication, so it depends on the application object that the main macro
 * at the end creates.
 */
#include "texts/language.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

// Lets a Language travel in a QVariant, which is how the data tables hand it to QFETCH. It has to
// stand outside any namespace and before the first addColumn<Language>.
Q_DECLARE_METATYPE(Language)

// How the programs choose their language, the catalogues in translations/ as lupdate and the
// translator leave them, and the translators the programs install.
class tst_Translations : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds the tests through the private slots and pairs them by name: the _data slot
    // fills a table, then the slot without the suffix runs once for each row. Renaming one of a
    // pair without the other leaves QFETCH with no data.
    void languageOption_data();
    void languageOption();
    void choice_data();
    void choice();
    void catalogue_data();
    void catalogue();
    void installed_data();
    void installed();
};

namespace {

// "NAME=value" entries; a variable not listed is unset.
LanguageEnvironment environmentOf(const QStringList &entries) {
    QHash<QString, QString> values;
    // The split is at the first '=', so the rest of the entry belongs to the value even if it
    // holds another '='. "LANG=" gives the name LANG with an empty value. If a name is listed
    // twice, the later entry replaces the earlier.
    for (const QString &entry : entries)
        values.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    // The hash is captured by copy because the returned function outlives this call. A name that
    // is not in it yields a default-constructed QString.
    return [values](const QString &name) { return values.value(name); };
}

} // namespace

void tst_Translations::languageOption_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("given");
    // Compared only in rows where given is true; the others carry a placeholder QString(). A plain
    // literal such as "en" is stored as a QString by Qt Test, so it fits this column.
    QTest::addColumn<QString>("value");
    QTest::newRow("none") << QStringList{} << false << QString();
    QTest::newRow("other options") << QStringList{"read", "chip.hex", "--port", "COM2"} << false << QString();
    QTest::newRow("separate value") << QStringList{"--language", "en"} << true << "en";
    QTest::newRow("joined value") << QStringList{"--language=ru"} << true << "ru";
    QTest::newRow("after the command") << QStringList{"read", "chip.hex", "--language", "en"} << true << "en";
    QTest::newRow("joined, empty") << QStringList{"--language="} << true << "";
    // With nothing after it the option has no value and counts as not given, unlike "--language="
    // above, which is given with an empty value.
    QTest::newRow("no value at the end") << QStringList{"--help", "--language"} << false << QString();
    // The two spellings share one order: the joined "en" comes later and replaces the separate
    // "ru".
    QTest::newRow("the last one counts") << QStringList{"--language", "ru", "--language=en"} << true << "en";
    QTest::newRow("after --") << QStringList{"--", "--language", "en"} << false << QString();
    QTest::newRow("another option's name") << QStringList{"--languages=en"} << false << QString();
    // The search does not know which options take values, so an argument that reads --language=en
    // counts even where --port would take it as its own value.
    QTest::newRow("value of another option") << QStringList{"--port", "--language=en"} << true << "en";
    QTest::newRow("next argument taken as it is") << QStringList{"--language", "--help"} << true << "--help";
}

void tst_Translations::languageOption() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, given);
    QFETCH(QString, value);
    const std::optional<QString> found = LanguageOption(arguments);
    QCOMPARE(found.has_value(), given);
    // QCOMPARE leaves the function when it fails, so here found holds a value whenever given is
    // true. The condition keeps an empty optional from being dereferenced.
    if (given)
        QCOMPARE(*found, value);
}

void tst_Translations::choice_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<Language>("language");
    QTest::addColumn<QStringList>("unknown"); // the name the usage error tells of; none: no error

    const Language ru = Language::Russian;
    const Language en = Language::English;
    // Typed as a QStringList because a value streamed into a row must have exactly the type of its
    // column.
    const QStringList none;
    // The session's locale.
    QTest::newRow("nothing set") << none << none << ru << QStringList{};
    // The C and POSIX locales, with or without an encoding, give Russian just as an unset locale
    // does.
    QTest::newRow("LANG=C") << none << QStringList{"LANG=C"} << ru << QStringList{};
    QTest::newRow("LANG=POSIX") << none << QStringList{"LANG=POSIX"} << ru << QStringList{};
    QTest::newRow("LANG=C.UTF-8") << none << QStringList{"LANG=C.UTF-8"} << ru << QStringList{};
    QTest::newRow("LANG=ru_RU.UTF-8") << none << QStringList{"LANG=ru_RU.UTF-8"} << ru << QStringList{};
    QTest::newRow("LANG=ru") << none << QStringList{"LANG=ru"} << ru << QStringList{};
    // The language part before '_', '.' or '@' decides: ru_UA@latin is Russian by its "ru", while
    // uk_UA.UTF-8 below is not.
    QTest::newRow("LANG=ru_UA@latin") << none << QStringList{"LANG=ru_UA@latin"} << ru << QStringList{};
    QTest::newRow("LANG=en_US.UTF-8") << none << QStringList{"LANG=en_US.UTF-8"} << en << QStringList{};
    // A real locale in a language other than Russian gives English, not the default of the unset
    // case.
    QTest::newRow("LANG=de_DE") << none << QStringList{"LANG=de_DE"} << en << QStringList{};
    QTest::newRow("LANG=uk_UA.UTF-8") << none << QStringList{"LANG=uk_UA.UTF-8"} << en << QStringList{};
    QTest::newRow("LANG empty") << none << QStringList{"LANG="} << ru << QStringList{};
    QTest::newRow("LC_ALL beats LANG")
        << none << QStringList{"LC_ALL=en_US.UTF-8", "LANG=ru_RU.UTF-8"} << en << QStringList{};
    QTest::newRow("LC_ALL beats LANG, Russian")
        << none << QStringList{"LC_ALL=ru_RU.UTF-8", "LANG=en_US.UTF-8"} << ru << QStringList{};
    QTest::newRow("LC_ALL beats LC_MESSAGES")
        << none << QStringList{"LC_ALL=ru_RU.UTF-8", "LC_MESSAGES=en_GB.UTF-8"} << ru << QStringList{};
    QTest::newRow("LC_MESSAGES beats LANG")
        << none << QStringList{"LC_MESSAGES=en_GB", "LANG=ru_RU.UTF-8"} << en << QStringList{};
    // LC_ALL=C is a value that settles the locale, so the search does not go on to LANG. An empty
    // LC_ALL, two rows below, is passed over and LANG decides.
    QTest::newRow("LC_ALL=C beats LANG")
        << none << QStringList{"LC_ALL=C", "LANG=en_US.UTF-8"} << ru << QStringList{};
    QTest::newRow("LC_ALL empty counts as unset")
        << none << QStringList{"LC_ALL=", "LANG=en_US.UTF-8"} << en << QStringList{};
    QTest::newRow("other categories do not count")
        << none << QStringList{"LC_CTYPE=en_US.UTF-8", "LC_TIME=de_DE"} << ru << QStringList{};
    // LANGUAGE, gettext's list of languages in order.
    QTest::newRow("LANGUAGE=ru:en, LANG=en_US")
        << none << QStringList{"LANGUAGE=ru:en", "LANG=en_US.UTF-8"} << ru << QStringList{};
    QTest::newRow("LANGUAGE=en:ru, LANG=ru_RU")
        << none << QStringList{"LANGUAGE=en:ru", "LANG=ru_RU.UTF-8"} << en << QStringList{};
    // The first entry decides even if it is neither ru nor en: "de" gives English and the Russian
    // LANG is not consulted.
    QTest::newRow("LANGUAGE=de, LANG=ru_RU")
        << none << QStringList{"LANGUAGE=de", "LANG=ru_RU.UTF-8"} << en << QStringList{};
    QTest::newRow("LANGUAGE empty") << none << QStringList{"LANGUAGE=", "LANG=ru_RU.UTF-8"} << ru
                                    << QStringList{};
    // Empty entries are skipped, so in ":ru_RU:en" the first that counts is ru_RU.
    QTest::newRow("LANGUAGE empty first entry")
        << none << QStringList{"LANGUAGE=:ru_RU:en", "LANG=en_US.UTF-8"} << ru << QStringList{};
    QTest::newRow("LANGUAGE ignored under LANG=C")
        << none << QStringList{"LANGUAGE=en", "LANG=C"} << ru << QStringList{};
    QTest::newRow("LANGUAGE ignored under no locale")
        << none << QStringList{"LANGUAGE=en_US:en"} << ru << QStringList{};
    // LC_ALL hides LANG=en_US.UTF-8, which makes the effective locale C.UTF-8. LANGUAGE then has
    // no say and the result is Russian.
    QTest::newRow("LANGUAGE ignored under LC_ALL=C.UTF-8")
        << none << QStringList{"LANGUAGE=en", "LC_ALL=C.UTF-8", "LANG=en_US.UTF-8"} << ru << QStringList{};
    // ORMIS24_LANGUAGE.
    QTest::newRow("variable en beats the locale")
        << none << QStringList{"ORMIS24_LANGUAGE=en", "LANG=ru_RU.UTF-8"} << en << QStringList{};
    QTest::newRow("variable ru beats the locale")
        << none << QStringList{"ORMIS24_LANGUAGE=ru", "LC_ALL=en_US.UTF-8", "LANGUAGE=en"} << ru
        << QStringList{};
    // Unlike LANGUAGE, this variable works under the C locale too.
    QTest::newRow("variable en under LANG=C")
        << none << QStringList{"ORMIS24_LANGUAGE=en", "LANG=C"} << en << QStringList{};
    QTest::newRow("variable empty counts as unset")
        << none << QStringList{"ORMIS24_LANGUAGE=", "LANG=en_US.UTF-8"} << en << QStringList{};
    // An unknown name is reported and the choice falls through to the next source, here the
    // locale, so that the error itself has a language to appear in.
    QTest::newRow("variable names no language")
        << none << QStringList{"ORMIS24_LANGUAGE=fr", "LANG=en_US.UTF-8"} << en << QStringList{"fr"};
    // The option.
    QTest::newRow("option en") << QStringList{"--language", "en"} << none << en << QStringList{};
    QTest::newRow("option ru") << QStringList{"--language=ru"} << QStringList{"LANG=en_US.UTF-8"} << ru
                               << QStringList{};
    QTest::newRow("option beats variable")
        << QStringList{"--language", "en"} << QStringList{"ORMIS24_LANGUAGE=ru"} << en << QStringList{};
    QTest::newRow("option beats variable, Russian")
        << QStringList{"--language=ru"} << QStringList{"ORMIS24_LANGUAGE=en", "LANG=en_US.UTF-8"} << ru
        << QStringList{};
    QTest::newRow("bad option") << QStringList{"--language", "de"} << none << ru << QStringList{"de"};
    QTest::newRow("bad option, message in the variable's language")
        << QStringList{"--language", "de"} << QStringList{"ORMIS24_LANGUAGE=en"} << en << QStringList{"de"};
    QTest::newRow("bad option, message in the locale's language")
        << QStringList{"--language=fr"} << QStringList{"LANG=en_US.UTF-8"} << en << QStringList{"fr"};
    // Names are matched with regard to case: "EN" is reported as unknown and, with no environment
    // set, Russian remains.
    QTest::newRow("option in capitals") << QStringList{"--language=EN"} << none << ru << QStringList{"EN"};
    // An empty option is an error with an empty name, whereas an empty variable counts as unset.
    QTest::newRow("option empty") << QStringList{"--language="} << QStringList{"LANG=en_US.UTF-8"} << en
                                  << QStringList{""};
    // Both names are bad, so LANG picks the language, but only the option's "de" is reported.
    QTest::newRow("option bad, variable bad")
        << QStringList{"--language=de"} << QStringList{"ORMIS24_LANGUAGE=fr", "LANG=en_US.UTF-8"} << en
        << QStringList{"de"};
}

void tst_Translations::choice() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(Language, language);
    QFETCH(QStringList, unknown);
    // The arguments pass through LanguageOption first, so a row covers both functions together, as
    // "--language=ru" and "--language", "en" show.
    const LanguageChoice choice = ChooseLanguage(LanguageOption(arguments), environmentOf(environment));
    QCOMPARE(choice.language, language);
    // Turning the optional into a list of no or one entry keeps "no error" ({}) apart from
    // "unknown empty name" ({""}), which comparing bare strings would blur.
    QCOMPARE(choice.unknown ? QStringList{*choice.unknown} : QStringList{}, unknown);
}

namespace {

// One <message> of a catalogue.
struct Message {
    QString context;
    QString source;
    QString translationType; // "", "unfinished", "vanished", "obsolete"
    QStringList forms;       // the translation, or each of its plural forms
    bool plural = false;
};

// The placeholders QString::arg() and tr()'s plural forms fill in: %1 to %99, %L1, %n, %Ln.
QStringList placeholders(const QString &text) {
    // Up to two digits are taken greedily, so "%10" is one placeholder and not "%1" followed by a
    // zero. "%0" and a lone percent sign do not match.
    static const QRegularExpression placeholder(QStringLiteral("%L?(?:[1-9][0-9]?|n)"));
    QStringList found;
    for (const QRegularExpressionMatch &match : placeholder.globalMatch(text))
        found << match.captured();
    // Order and repetition are dropped, since a translation may rearrange or repeat values: "%2:
    // %1, %2" and "%1 %2" both give [%1, %2]. "%L1" and "%1" stay different.
    found.sort();
    found.removeDuplicates();
    return found;
}

} // namespace

void tst_Translations::catalogue_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("translated"); // every message has its translation
    QTest::newRow("English") << "ormis24_en.ts"
                             << "en_US" << true;
    // The source texts are Russian already, so a message here may have no forms at all. Any form
    // that is present must still pass the same checks as in the English catalogue.
    QTest::newRow("Russian plural forms") << "ormis24_ru.ts"
                                          << "ru_RU" << false;
}

// As lupdate and the translator leave them: nothing to translate left over, nothing kept from texts
// gone from the sources, and every translation filling in the same values as its source.
void tst_Translations::catalogue() {
    QFETCH(QString, file);
    QFETCH(QString, language);
    QFETCH(bool, translated);
    // The macro must expand to a string literal, because it is joined with "/" at compile time.
    QFile catalogue(QStringLiteral(ORMIS24_TRANSLATIONS_DIR "/") + file);
    QVERIFY2(catalogue.open(QIODevice::ReadOnly), qPrintable(catalogue.fileName()));

    QXmlStreamReader xml(&catalogue);
    QList<Message> messages;
    QString context;
    bool root = false;
    // atEnd() also becomes true on a parse error, so a broken file ends the loop like a complete
    // one; hasError() afterwards tells them apart.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("TS")) {
            root = true;
            QCOMPARE(xml.attributes().value(QLatin1String("sourcelanguage")).toString(),
                     QStringLiteral("ru_RU"));
            QCOMPARE(xml.attributes().value(QLatin1String("language")).toString(), language);
        } else if (name == QLatin1String("name")) {
            // Holds for every message that follows until the next name element, since a context
            // gives its name ahead of its messages.
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            // Appended as soon as the element opens, with just its context and plural flag; the
            // child elements read later fill in the last entry. The values follow the field order
            // of Message, so reordering the fields breaks this.
            messages.append(
                Message{context,
                        {},
                        {},
                        {},
                        xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes")});
        } else if (name == QLatin1String("source")) {
            // last() must not be called on an empty list, which a source element outside any
            // message would cause.
            QVERIFY(!messages.isEmpty());
            messages.last().source = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            QVERIFY(!messages.isEmpty());
            // The attribute is read before the text because readElementText() moves the reader
            // past this element. On a plural message that call would also fail at the first child
            // element.
            messages.last().translationType = xml.attributes().value(QLatin1String("type")).toString();
            // A plural message holds its forms in <numerusform> elements, read next.
            if (!messages.last().plural)
                messages.last().forms << xml.readElementText();
        } else if (name == QLatin1String("numerusform")) {
            QVERIFY(!messages.isEmpty());
            messages.last().forms << xml.readElementText();
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // The language checks sit inside the TS branch, so well-formed XML without that element would
    // otherwise skip them unnoticed.
    QVERIFY(root);

    for (const Message &message : std::as_const(messages)) {
        const QString where = message.context + QStringLiteral(": ") + message.source;
        QVERIFY2(message.translationType != QLatin1String("unfinished"),
                 qPrintable("not translated: " + where));
        QVERIFY2(message.translationType != QLatin1String("vanished") &&
                     message.translationType != QLatin1String("obsolete"),
                 qPrintable("gone from the sources: " + where));
        // Catches any further type; the two checks above come first to give the known ones a
        // clearer message.
        QVERIFY2(message.translationType.isEmpty(), qPrintable(message.translationType + ": " + where));
        if (translated)
            QVERIFY2(!message.forms.isEmpty(), qPrintable("empty translation: " + where));
        for (const QString &form : message.forms) {
            QVERIFY2(!form.isEmpty(), qPrintable("empty translation: " + where));
            // Each plural form is held to the source separately: for a source with "%n", a form
            // that spells out "one" without "%n" gives [] against [%n] and fails. The message uses
            // one arg() call with three strings because the inserted lists themselves contain
            // "%1"; chained calls would replace those too.
            QVERIFY2(placeholders(form) == placeholders(message.source),
                     qPrintable(QStringLiteral("placeholders %1 in the source, %2 in «%3»")
                                    .arg(placeholders(message.source).join(QLatin1Char(' ')),
                                         placeholders(form).join(QLatin1Char(' ')), form)));
        }
    }
}

void tst_Translations::installed_data() {
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("text");
    // The lookup goes by the exact source text, so the spacing and the final newline must agree
    // with the catalogue, or the English row gets the Russian text back.
    const QString help = QStringLiteral("  -h, --help          показать эту справку и выйти\n");
    const QString unknownOption = QStringLiteral("неизвестный параметр «%1»");
    QTest::newRow("ru: --help") << Language::Russian << "ormis24" << help << help;
    QTest::newRow("en: --help") << Language::English << "ormis24" << help
                                << "  -h, --help          display this help and exit\n";
    QTest::newRow("ru: unknown option") << Language::Russian << "ormis24" << unknownOption << unknownOption;
    // The "%1" stays in the expected text, since translate() alone fills in no arguments.
    QTest::newRow("en: unknown option")
        << Language::English << "ormis24" << unknownOption << "unknown option “%1”";
    QTest::newRow("ru: another context") << Language::Russian << "Language" << help << help;
    // The same source under a context that lacks it comes back unchanged, which shows that the
    // context is part of the key.
    QTest::newRow("en: another context") << Language::English << "Language" << help << help;
}

// The translators main() installs, through what every text goes through.
void tst_Translations::installed() {
    QFETCH(Language, language);
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(QString, text);
    // Rows share one application object and alternate between the languages, so a Russian row
    // after an English one also fails if English texts are still in effect.
    const QStringList missing = InstallTranslations(*qApp, language);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1String(", "))));
    // The UTF-8 buffers are temporaries that live until the end of the full expression, long
    // enough for translate() to read them.
    QCOMPARE(QCoreApplication::translate(context.toUtf8().constData(), source.toUtf8().constData()), text);
    // Checks a text that the language code builds itself, with the name filled in, in the language
    // just installed.
    QCOMPARE(UnknownLanguage(QStringLiteral("de")), language == Language::English
                                                        ? QStringLiteral("unknown language “de”: ru or en")
                                                        : QStringLiteral("неизвестный язык «de»: ru или en"));
}

// Creates a QCoreApplication before running the tests, which gives installed() its qApp without
// needing a display. The moc include after it is required because a class with Q_OBJECT is defined
// in a .cpp file.
QTEST_GUILESS_MAIN(tst_Translations)
#include "tst_translations.moc"
