#include "help_window.h"
#include "main_window.h"
#include "texts/console.h"
#include "texts/language.h"
#include "window_icon.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#ifndef Q_OS_WIN
#include <fontconfig/fontconfig.h>
#endif
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace {

// The desktop entry, the icon and the AppStream data are all named after it.
constexpr auto kApplicationId = "org.ormis24.ormis24";

// A platform named by -platform or QT_QPA_PLATFORM (offscreen, vnc, …) needs no display of its own,
// and -display names one. Windows always has its desktop.
bool displayAvailable(bool platformNamed) {
#ifdef Q_OS_WIN
    Q_UNUSED(platformNamed);
    return true;
#else
    if (platformNamed || qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return true;
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
#endif
}

// The program's own texts outside its windows are under "ormis24" in the catalogues.

// In the language chosen; the headings stay as Qt and help2man know them, in English, so that the
// manual pages in both languages are made from this text.
QString helpText() {
    return QStringLiteral("Usage: ormis24 [--help | --version] [--language ru|en] [QT-OPTIONS] [FILE]\n") +
           QCoreApplication::translate(
               "ormis24", "Ормис-24: управляющая программа программатора микросхем последовательной EEPROM\n"
                          "(серии 24, 25, 93C и 93S, от 128 байт до 64 КиБ). Записывает в микросхему файл\n"
                          "Intel HEX или двоичный файл, читает микросхему в файл, сравнивает микросхему с\n"
                          "файлом и показывает версию и серийный номер программатора.\n") +
           QStringLiteral("\n") +
           QCoreApplication::translate(
               "ormis24", "Программа работает в окне: ей нужен графический дисплей (DISPLAY или\n"
                          "WAYLAND_DISPLAY). Без дисплея её можно запустить под Xvfb: xvfb-run ormis24\n") +
           QStringLiteral("\n") +
           QCoreApplication::translate(
               "ormis24", "FILE, если задан, загружается при запуске, как если бы его выбрали кнопкой\n"
                          "«Выбрать». Формат — по содержимому: Intel HEX, если файл начинается с\n"
                          "двоеточия, Motorola S-record, если с буквы S и цифры, иначе двоичный; выбор\n"
                          "формата в окне показывает Intel HEX или двоичный. Если файла нет, это папка\n"
                          "или в нём ошибка, окно скажет об этом и ничего не создаст.\n") +
           QStringLiteral("\nOptions:\n") +
           QCoreApplication::translate("ormis24", "  -h, --help          показать эту справку и выйти\n") +
           QCoreApplication::translate("ormis24",
                                       "  --version           показать версию программы и выйти\n") +
           QCoreApplication::translate(
               "ormis24",
               "  --language ru|en    язык программы: ru (русский) или en (английский);\n"
               "                      без параметра — ORMIS24_LANGUAGE, а без неё — язык\n"
               "                      сеанса (LANGUAGE, LC_ALL, LC_MESSAGES, LANG): ru — русский,\n"
               "                      другие языки — английский, C и POSIX — русский\n") +
           QCoreApplication::translate(
               "ormis24",
               "  QT-OPTIONS          параметры, которые принимает всякая программа на Qt:\n"
               "                      -style, -stylesheet, -platform, -geometry, -display,\n"
               "                      -reverse и другие (man 7 qt6options)\n") +
           QStringLiteral("\nEnvironment:\n") +
           QCoreApplication::translate(
               "ormis24", "  ORMIS24_LANGUAGE    язык программы, ru или en, если не задан --language\n") +
           QCoreApplication::translate(
               "ormis24", "  ORMIS24_COM1, ORMIS24_COM2, ORMIS24_COM3, ORMIS24_COM4\n"
                          "                      устройство, которое открывает порт COM1, COM2, COM3 или\n"
                          "                      COM4 окна программы, например ORMIS24_COM1=/dev/ttyUSB0.\n"
                          "                      Без переменной порт COMn открывает n-й из последовательных\n"
                          "                      портов в системе: сначала USB-адаптеры (по коду\n"
                          "                      производителя, коду изделия и серийному номеру), затем\n"
                          "                      встроенные порты по имени; если портов меньше n —\n"
                          "                      /dev/ttyS<n-1>. Открыв устройство, порт остаётся за ним,\n"
                          "                      пока его не выберут в окне заново, даже если подключён\n"
                          "                      другой адаптер. Подсказка у каждого пункта выбора порта\n"
                          "                      показывает, что он откроет.\n") +
           QStringLiteral("\n") +
           QCoreApplication::translate(
               "ormis24", "Программатор подключён к последовательному порту, и пользователю нужен доступ к\n"
                          "нему на чтение и запись: в Debian для этого он должен входить в группу dialout\n"
                          "(sudo usermod -aG dialout $USER, затем войти в систему заново).\n");
}

// Qt's own options, which QGuiApplication and QApplication take out of the arguments themselves;
// the parser only has to know them, and which of them take a value, so that "-style fusion" is no
// file named "fusion". One or two dashes, as Qt takes them.
const char *const QtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger", "qwindowgeometry",
    "qwindowicon", "qwindowtitle", "session", "display", "name", "visual", "geometry", "title", "icon",
    "style", "stylesheet", "dialogs", "fontengine"};
const char *const QtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
// The only ones Qt also takes as "-style=fusion"; of the others Qt would leave "-platform=offscreen"
// unread, so the program refuses it rather than start on another platform than the one asked for.
const char *const QtOptionsWithEquals[] = {"style", "stylesheet", "qmljsdebugger", "dialogs", "fontengine"};

struct StartUp {
    std::optional<int> exitCode; // the program has nothing more to do
    QString file;                // the file to start with, if any
};

// The options are read before anything needs a display, so that --help and --version work
// anywhere, from a terminal with no graphical session as well as for help2man. The translators of
// the language chosen are in place by then.
StartUp handleCommandLine(const QStringList &arguments, const LanguageChoice &language) {
    QCommandLineParser parser;
    // "-version" as well as "--version", as Qt's own options are written.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    // Read already, by ChooseLanguageFromCommandLine; the parser only has to know it takes a value.
    const QCommandLineOption languageOption(QStringLiteral("language"), QString(), QStringLiteral("LANG"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(languageOption);
    for (const char *name : QtOptionsWithValue)
        parser.addOption(QCommandLineOption(QLatin1String(name), QString(), QStringLiteral("VALUE")));
    for (const char *name : QtFlags)
        parser.addOption(QCommandLineOption(QLatin1String(name)));

    auto fail = [](const QString &what) {
        std::fprintf(
            stderr, "ormis24: %s\n",
            qPrintable(QCoreApplication::translate("ormis24", "%1. Справка: ormis24 --help").arg(what)));
        return StartUp{2, {}};
    };
    // The argument as the user typed it, which the parser's own message does not give.
    auto typed = [&arguments](const QString &name) {
        for (const QString &argument : arguments.mid(1)) {
            QString bare = argument.section(QLatin1Char('='), 0, 0);
            while (bare.startsWith(QLatin1Char('-')))
                bare.remove(0, 1);
            if (argument.startsWith(QLatin1Char('-')) && bare == name)
                return argument.section(QLatin1Char('='), 0, 0);
        }
        return name;
    };
    auto takesValue = [](const QString &argument) {
        QString bare = argument.section(QLatin1Char('='), 0, 0);
        while (bare.startsWith(QLatin1Char('-')))
            bare.remove(0, 1);
        if (bare == QLatin1String("language"))
            return true;
        for (const char *name : QtOptionsWithValue)
            if (bare == QLatin1String(name))
                return true;
        return false;
    };

    for (const QString &argument : arguments.mid(1)) {
        if (!argument.startsWith(QLatin1Char('-')) || !argument.contains(QLatin1Char('=')))
            continue;
        QString bare = argument.section(QLatin1Char('='), 0, 0);
        while (bare.startsWith(QLatin1Char('-')))
            bare.remove(0, 1);
        const auto named = [&bare](const auto &names) {
            return std::any_of(std::begin(names), std::end(names),
                               [&bare](const char *name) { return bare == QLatin1String(name); });
        };
        if (named(QtOptionsWithValue) && !named(QtOptionsWithEquals))
            return fail(QCoreApplication::translate("ormis24", "значение параметра «%1» пишется через пробел: %1 %2")
                            .arg(argument.section(QLatin1Char('='), 0, 0), argument.section(QLatin1Char('='), 1)));
    }

    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return fail(QCoreApplication::translate("ormis24", "неизвестный параметр «%1»")
                            .arg(typed(unknown.constFirst())));
        // A value given to an option that takes none, or none to one that takes one.
        for (const QString &argument : arguments.mid(1)) {
            if (argument.startsWith(QLatin1Char('-')) && argument.contains(QLatin1Char('=')) &&
                !takesValue(argument))
                return fail(QCoreApplication::translate("ormis24", "у параметра «%1» не бывает значения")
                                .arg(argument.section(QLatin1Char('='), 0, 0)));
        }
        if (takesValue(arguments.constLast()) && !arguments.constLast().contains(QLatin1Char('=')))
            return fail(QCoreApplication::translate("ormis24", "у параметра «%1» нет значения")
                            .arg(arguments.constLast()));
        return fail(QCoreApplication::translate("ormis24", "неверные параметры"));
    }
    if (language.unknown)
        return fail(UnknownLanguage(*language.unknown));
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return fail(QCoreApplication::translate("ormis24", "лишний аргумент «%1»").arg(files.at(1)));
    if (parser.isSet(help)) {
        std::fputs(helpText().toUtf8().constData(), stdout);
        return {0, {}};
    }
    if (parser.isSet(version)) {
        std::puts("ormis24 " ORMIS24_VERSION);
        return {0, {}};
    }
    if (!displayAvailable(parser.isSet(QStringLiteral("platform")) || parser.isSet(QStringLiteral("display")))) {
        std::fputs(QCoreApplication::translate(
                       "ormis24", "ormis24: нет графического дисплея (не заданы DISPLAY и WAYLAND_DISPLAY).\n"
                                  "Запустите программу в графическом сеансе или под Xvfb: xvfb-run ormis24\n")
                       .toUtf8()
                       .constData(),
                   stderr);
        return {1, {}};
    }
    // A name as the desktop or the shell gave it, relative to where the program was started.
    return {std::nullopt, files.isEmpty() ? QString() : QFileInfo(files.constFirst()).absoluteFilePath()};
}

// Runs `then` once the watched window has been painted for the first time, in the next pass of
// the event loop, so that the controls are painted and the window flushed first.
class AfterFirstPaint final : public QObject {
public:
    explicit AfterFirstPaint(std::function<void()> then) : then_(std::move(then)) {}
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, qApp, then_);
        }
        return false;
    }

private:
    std::function<void()> then_;
};

} // namespace

int main(int argc, char *argv[]) {
    PrepareStandardStreams();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const LanguageChoice language = ChooseLanguageFromCommandLine(arguments);
    StartUp startUp;
    {
        // Translators need an application; the window's own cannot be made before we know there
        // is a display, so the command line gets one of its own, gone before the window's.
        QCoreApplication commandLine(argc, argv);
        InstallTranslations(commandLine, language.language);
        startUp = handleCommandLine(arguments, language);
        if (startUp.exitCode)
            return *startUp.exitCode;
    }
    // Fontconfig reads its configuration and font caches on first use, the largest single piece of
    // the start-up; Qt would do it when the window is first painted. It is thread-safe, so it is
    // done on another core while Qt starts and the window is built, and Qt then finds it done.
#ifndef Q_OS_WIN
    std::thread fontconfig([] { FcInit(); });
#endif

    QApplication application(argc, argv);
    for (const QString &missing : InstallTranslations(application, language.language))
        std::fputs(QCoreApplication::translate(
                       "ormis24",
                       "ormis24: не найден перевод %1: часть текстов будет не на языке программы.\n"
                       "Для перевода Qt (qtbase_ru.qm) установите пакет qt6-translations-l10n.\n")
                       .arg(missing)
                       .toUtf8()
                       .constData(),
                   stderr);
    QApplication::setApplicationName(QCoreApplication::translate("ormis24", "Ормис-24"));
    // Both windows take it; the desktop matches them to the desktop entry by its name.
    QApplication::setWindowIcon(QIcon(WindowIconPath()));
    QGuiApplication::setDesktopFileName(QLatin1String(kApplicationId));
#ifdef Q_OS_WIN
    // Windows has no DejaVu Sans, the font the window's fixed layout is measured in: it comes with
    // the program.
    const QDir fonts(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
    for (const QString &file : fonts.entryList({QStringLiteral("*.ttf")}, QDir::Files))
        QFontDatabase::addApplicationFont(fonts.filePath(file));
#endif
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    QApplication::setFont(font);

    TForm1 form1;
    // The help window is hidden until "?" is pressed. Laying out its text in its own font would
    // only delay the main window, so it is built once the main window has been painted.
    std::unique_ptr<TForm2> form2;
    AfterFirstPaint buildHelp([&] {
        form2 = std::make_unique<TForm2>();
        form1.setHelpWindow(form2.get());
    });
    form1.installEventFilter(&buildHelp);
    // With ORMIS24_STARTUP_PROBE set, the program says "shown" on standard output once the main
    // window has been painted for the first time, and quits. The benchmark times start-up with it
    // from outside, dynamic loading included.
    AfterFirstPaint probe([] {
        std::puts("shown");
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    if (qEnvironmentVariableIsSet("ORMIS24_STARTUP_PROBE"))
        form1.installEventFilter(&probe);
    form1.show();
    // The file given is chosen once the window is up and its start-up state set, as a choice in the
    // file dialog would be; a box that tells what went wrong then has its window to stand over.
    if (!startUp.file.isEmpty())
        QTimer::singleShot(0, &form1, [&form1, file = startUp.file] { form1.OpenGivenFile(file); });
#ifndef Q_OS_WIN
    fontconfig.join();
#endif
    application.exec();
    // The help window goes first; the main window must not reach it on the way out.
    form1.setHelpWindow(nullptr);
    return 0;
}
