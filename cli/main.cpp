/*
 * Turns the arguments into either one printed answer or a run, and the outcome into the process's
 * exit status. The language is settled first, then the command is parsed; help, version and usage
 * errors end here, and only a command to run reaches the runner.
 */
#include "cli_runner.h"
#include "command_line.h"
#include "exit_status.h"
#include "texts/cli_texts.h"
#include "texts/console.h"
#include "texts/language.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char *argv[]) {
    PrepareStandardStreams();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ormis24-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORMIS24_VERSION));

    // The language is read from the arguments ahead of the parser, so that its help and its
    // errors are already in that language.
    const LanguageChoice language = ChooseLanguageFromCommandLine(QCoreApplication::arguments());
    InstallTranslations(application, language.language);
    // Checked once the translations are installed, so that this message can be translated too, and
    // ahead of the parser, so that an unknown language ends even a request for help with
    // ExitUsage.
    if (language.unknown) {
        std::fprintf(stderr, "ormis24-cli: %s\n",
                     UnknownLanguage(*language.unknown).toLocal8Bit().constData());
        return ExitUsage;
    }

    // The first argument, the program's own name, is left out.
    const ParsedCommandLine parsed = ParseCommandLine(QCoreApplication::arguments().mid(1));
    switch (parsed.kind) {
    case ParsedCommandLine::Kind::Help:
        std::fputs(CliText::Help().toLocal8Bit().constData(), stdout);
        return ExitDone;
    case ParsedCommandLine::Kind::Version:
        std::printf("ormis24-cli %s\n", ORMIS24_VERSION);
        return ExitDone;
    case ParsedCommandLine::Kind::Usage:
        std::fprintf(stderr, "ormis24-cli: %s\n", parsed.error.toLocal8Bit().constData());
        return ExitUsage;
    case ParsedCommandLine::Kind::Run:
        break;
    }
    CliRunner runner(parsed.options);
    return runner.run();
}
