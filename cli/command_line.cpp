/*
 * Turns the words after the program's name into checked options, or into the first mistake found
 * in them. ParseCommandLine lets QCommandLineParser split the words, answers help and version,
 * then reads port, chip and format before it looks the command up in a table. The command decides
 * how many files may follow and which options fit it. Placement and numbering come last, because
 * they are judged against the chip, file, format and verify setting stored by then. The kind
 * becomes Run only after the last check; a mistake leaves through usage() with its text and
 * default options.
 */
#include "command_line.h"

#include "link/serial_port_layer.h"
#include "texts/cli_texts.h"
#include "texts/production_texts.h"

#include <QCommandLineParser>
#include <QFileInfo>

// A format given with -f wins over the name, so "dump.hex" with -f bin is binary. The empty result
// is kept apart from binary, so that a caller can tell a name that says nothing from one that says
// .bin.
std::optional<FileFormat> CliOptions::namedFormat() const {
    if (format)
        return format;
    static constexpr struct {
        const char *suffix;
        FileFormat format;
    } Suffixes[] = {
        {"hex", FileFormat::IntelHex},        {"ihx", FileFormat::IntelHex},
        {"s19", FileFormat::MotorolaSRecord}, {"s28", FileFormat::MotorolaSRecord},
        {"s37", FileFormat::MotorolaSRecord}, {"srec", FileFormat::MotorolaSRecord},
        {"mot", FileFormat::MotorolaSRecord}, {"bin", FileFormat::PlainBinary},
    };
    // The table holds lower-case suffixes, so the name's is lowered before the lookup. suffix()
    // takes what follows the last dot: "board.v2.HEX" gives "hex" and so Intel HEX, while "-" has
    // no suffix and matches no row.
    const QString suffix = QFileInfo(file).suffix().toLower();
    for (const auto &entry : Suffixes)
        if (suffix == QLatin1String(entry.suffix))
            return entry.format;
    return std::nullopt;
}

namespace {

// Kind is Usage by default, so setting the error is enough. The options read so far are dropped:
// the caller gets a fresh set of defaults.
ParsedCommandLine usage(const QString &error) {
    ParsedCommandLine parsed;
    parsed.error = error;
    return parsed;
}

// How many files a command takes after its name.
enum class Files { None, One, OneOrMore };

// One row ties the word typed to its command and to the number of files after it. That number also
// decides where the files go: to the logs for OneOrMore, to the single file name otherwise.
struct CommandRow {
    const char *name;
    CliCommand command;
    Files files;
};

constexpr CommandRow Commands[] = {
    {"info", CliCommand::Info, Files::None},          {"chips", CliCommand::Chips, Files::None},
    {"ports", CliCommand::Ports, Files::None},        {"read", CliCommand::Read, Files::One},
    {"write", CliCommand::Write, Files::One},         {"compare", CliCommand::Compare, Files::One},
    {"blank", CliCommand::Blank, Files::None},        {"erase", CliCommand::Erase, Files::None},
    {"report", CliCommand::Report, Files::OneOrMore},
};

// A COM number (any: a Windows adapter is often COM7), a device path, or the name of a file that is
// there (a link "com1" beside the user): anything else, "ttyUSB0" say, is a mistake better told now
// than as a missing device.
bool portNameAccepted(const QString &port) {
    if (NamedComNumber(port))
        return true;
    const QFileInfo file(port);
    // A name with a slash passes without a look at the disk, so an absent device is found only on
    // opening. exists() follows links and is false for one whose target is gone; isSymLink() still
    // lets that link through.
    return port.contains(QLatin1Char('/')) || file.exists() || file.isSymLink();
}

// --range and --offset, against the chip. Alignment matters only where the read-back is left out: a
// range that begins or ends inside a page has the rest of the page written back as read, and only
// the read-back proves those bytes kept.
std::optional<QString> readPlacement(const QCommandLineParser &parser, const QCommandLineOption &range,
                                     const QCommandLineOption &offset, CliOptions &o) {
    // The chip must have been stored before this runs: its capacity bounds both the range and the
    // offset, and its page size decides the alignment.
    const ChipSize &chip = SizeRow(o.chip);
    if (parser.isSet(range)) {
        const RangeParse parse = ParseAddressRange(parser.value(range), chip.capacity);
        if (parse.problem != RangeProblem::None)
            return CliText::BadRange(parser.value(range), parse.problem, chip.capacity);
        o.range = parse.range;
        if (!o.verify && !OnUnitBoundaries(*o.range, chip.pageSize))
            return CliText::RangeInsidePageWithoutVerify(*o.range, chip.pageSize);
    }
    if (parser.isSet(offset)) {
        bool overflow = false;
        const std::optional<std::uint64_t> value = ParseWholeNumber(parser.value(offset), overflow);
        if (!value && !overflow)
            return CliText::BadOffset(parser.value(offset));
        // An empty value gets this far only with overflow set, so overflow has to be tested first:
        // it keeps *value from being read when there is none. The offset counts from 0, so one
        // equal to the capacity is already past the last byte.
        if (overflow || *value >= chip.capacity)
            return CliText::OffsetPastChip(parser.value(offset), chip.capacity);
        // A name that tells no format counts as binary here: "a.dat" may have an offset, "a.hex"
        // may not, unless -f bin overrides its name. This needs the file and the format to be
        // stored already.
        if (o.namedFormat().value_or(FileFormat::PlainBinary) != FileFormat::PlainBinary)
            return CliText::OffsetNotBinary();
        // The cast loses nothing as long as the capacity fits 32 bits, since the value was just
        // found to be below it.
        o.offset = static_cast<std::uint32_t>(*value);
    }
    return std::nullopt;
}

} // namespace

ParsedCommandLine ParseCommandLine(const QStringList &arguments) {
    QCommandLineParser parser;
    // Letters after a single dash are short options run together, and the rest of the word is the
    // value of one that takes a value: "-qv" is -q -v, and "-pCOM3" is -p COM3.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QCommandLineOption port(QStringList{"p", "port"}, QString(), "PORT");
    const QCommandLineOption chip(QStringList{"c", "chip"}, QString(), "CHIP");
    const QCommandLineOption format(QStringList{"f", "format"}, QString(), "FMT");
    const QCommandLineOption range("range", QString(), "RANGE");
    const QCommandLineOption offset("offset", QString(), "N");
    const QCommandLineOption noVerify("no-verify");
    const QCommandLineOption twice("twice");
    const QCommandLineOption all("all");
    const QCommandLineOption repeat("repeat");
    const QCommandLineOption log("log", QString(), "FILE");
    const QCommandLineOption json("json");
    const QCommandLineOption csv("csv");
    const QCommandLineOption serial("serial", QString(), "FIELD");
    const QCommandLineOption serialPrefix("serial-prefix", QString(), "TEXT");
    const QCommandLineOption serialStart("serial-start", QString(), "N");
    const QCommandLineOption serialStep("serial-step", QString(), "K");
    const QCommandLineOption serialLast("serial-last", QString(), "N");
    const QCommandLineOption serialFile("serial-file", QString(), "FILE");
    const QCommandLineOption serialReissue("serial-reissue");
    const QCommandLineOption quiet(QStringList{"q", "quiet"});
    const QCommandLineOption verbose(QStringList{"v", "verbose"});
    const QCommandLineOption help(QStringList{"h", "help"});
    const QCommandLineOption version("version");
    // Read by main() before the parser, for the language of what the parser says.
    const QCommandLineOption language("language", QString(), "LANG");
    parser.addOptions({port,          chip,         format,      range,      offset,     noVerify,
                       twice,         all,          repeat,      log,        json,       csv,
                       serial,        serialPrefix, serialStart, serialStep, serialLast, serialFile,
                       serialReissue, quiet,        verbose,     help,       version,    language});

    // QCommandLineParser takes its own first argument for the program's name.
    if (!parser.parse(QStringList{QStringLiteral("ormis24-cli")} + arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        // The parser gives unknown names without their dashes, so they are put back by length: "x"
        // is told as "-x", "speed" as "--speed".
        if (!unknown.isEmpty())
            return usage(
                CliText::UnknownOption((unknown.first().size() == 1 ? "-" : "--") + unknown.first()));
        return usage(CliText::MissingValue());
    }
    ParsedCommandLine parsed;
    // Help and version are answered before any value is checked, so "--help" works beside a bad
    // chip name or without a command. Help wins when both are given.
    if (parser.isSet(help)) {
        parsed.kind = ParsedCommandLine::Kind::Help;
        return parsed;
    }
    if (parser.isSet(version)) {
        parsed.kind = ParsedCommandLine::Kind::Version;
        return parsed;
    }

    CliOptions &o = parsed.options;
    // The options' values first: an option that took the command for its value ("--chip read
    // a.bin") is told as such, not as a command "a.bin".
    for (const QString &named : parser.values(port)) {
        // The word "all" is kept as a flag and never enters the list of ports, where it would be
        // taken for a device name.
        if (named.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
            o.allPorts = true;
            continue;
        }
        if (!portNameAccepted(named))
            return usage(CliText::BadPort(named));
        // One programmer cannot serve two stations: the second open would find the port held.
        if (o.ports.contains(named))
            return usage(CliText::PortTwice(named));
        o.ports << named;
    }
    // The values are counted as typed, not as stored, so "-p all -p COM3" is refused, and so is
    // "-p all" given twice.
    if (o.allPorts && parser.values(port).size() > 1)
        return usage(CliText::AllWithOtherPorts());
    // Without a named port, and with -p all too, the default COM1 stays in place.
    if (!o.ports.isEmpty())
        o.port = o.ports.first();
    if (parser.isSet(chip)) {
        const std::optional<ChipPosition> named = ParseChipName(parser.value(chip).toStdString());
        if (!named)
            return usage(CliText::BadChipName(parser.value(chip)));
        o.chip = *named;
    }
    if (parser.isSet(format)) {
        const QString name = parser.value(format).toLower();
        if (name == QLatin1String("hex"))
            o.format = FileFormat::IntelHex;
        else if (name == QLatin1String("bin"))
            o.format = FileFormat::PlainBinary;
        else if (name == QLatin1String("srec"))
            o.format = FileFormat::MotorolaSRecord;
        else
            return usage(CliText::BadFormat(parser.value(format)));
    }

    const QStringList positional = parser.positionalArguments();
    // value(0) gives an empty string when no command was typed. No row matches it, so the run ends
    // as an unknown command and not with an index out of range.
    o.commandName = positional.value(0);
    const CommandRow *row = nullptr;
    // Names are compared with their case, so "Read" is not "read".
    for (const CommandRow &candidate : Commands)
        if (o.commandName == QLatin1String(candidate.name))
            row = &candidate;
    if (!row)
        return usage(CliText::UnknownCommand(o.commandName));
    o.command = row->command;
    if (row->files != Files::None && positional.size() < 2)
        return usage(CliText::FileMissing(o.commandName));
    // The index named is that of the first word too many: 2 after a command with one file, so
    // "read a.bin b.bin" complains of b.bin, and 1 after a command with none.
    if (row->files != Files::OneOrMore && positional.size() > (row->files == Files::One ? 2 : 1))
        return usage(CliText::ExtraArgument(positional.value(row->files == Files::One ? 2 : 1)));
    if (row->files == Files::OneOrMore)
        o.logs = positional.mid(1);
    else
        o.file = positional.value(1);

    // Options that belong to one command only.
    const struct {
        const QCommandLineOption &option;
        const char *name;
        QList<CliCommand> commands;
    } specific[] = {
        {noVerify, "--no-verify", {CliCommand::Write, CliCommand::Erase}},
        {range,
         "--range",
         {CliCommand::Read, CliCommand::Write, CliCommand::Compare, CliCommand::Blank, CliCommand::Erase}},
        {offset, "--offset", {CliCommand::Write, CliCommand::Compare}},
        {repeat, "--repeat", {CliCommand::Write}},
        {twice, "--twice", {CliCommand::Read}},
        {all, "--all", {CliCommand::Compare}},
        {csv, "--csv", {CliCommand::Report}},
        {serial, "--serial", {CliCommand::Write}},
        {serialPrefix, "--serial-prefix", {CliCommand::Write}},
        {serialStart, "--serial-start", {CliCommand::Write}},
        {serialStep, "--serial-step", {CliCommand::Write}},
        {serialLast, "--serial-last", {CliCommand::Write}},
        {serialFile, "--serial-file", {CliCommand::Write}},
        {serialReissue, "--serial-reissue", {CliCommand::Write}},
        // The report reads logs; one it would append to is a mistake.
        {log,
         "--log",
         {CliCommand::Info, CliCommand::Chips, CliCommand::Ports, CliCommand::Read, CliCommand::Write,
          CliCommand::Compare, CliCommand::Blank, CliCommand::Erase}},
    };
    for (const auto &entry : specific)
        if (parser.isSet(entry.option) && !entry.commands.contains(o.command))
            return usage(CliText::OptionNotFor(QLatin1String(entry.name), o.commandName));
    // The read-back is on unless it is turned off. Both the range check and the numbering below
    // depend on this value, so it is set before them.
    o.verify = !parser.isSet(noVerify);
    o.repeat = parser.isSet(repeat);
    o.twice = parser.isSet(twice);
    o.all = parser.isSet(all);
    o.json = parser.isSet(json);
    o.quiet = parser.isSet(quiet);
    o.verbose = parser.isSet(verbose);
    o.logFile = parser.value(log);
    // A read to "-" sends the chip's bytes to standard output, so that stream cannot carry JSON as
    // well: "read - --json" is refused.
    if (o.json && o.toStandardOutput())
        return usage(CliText::JsonWithStandardOutput());
    // Several stations would mix their bytes in the one stream. With -p all this is refused even
    // if just one programmer would be found, since the number is not known yet.
    if (o.stations() && o.toStandardOutput())
        return usage(CliText::StandardOutputWithStations());
    // "--log=" counts as set but has an empty value, which in the options looks the same as no log
    // at all. It is refused so that a run does not go on without the log that was asked for.
    if (parser.isSet(log) && o.logFile.isEmpty())
        return usage(CliText::MissingValue());
    o.csv = parser.isSet(csv);
    if (o.csv && o.json)
        return usage(CliText::JsonWithCsv());
    // Must come after the chip, format, file and verify setting are stored, as it reads all four.
    if (const std::optional<QString> wrong = readPlacement(parser, range, offset, o))
        return usage(*wrong);

    // Every number handed out is recorded, and a number is used only once its chip verified: a
    // numbered write needs its file and its read-back.
    const struct {
        const QCommandLineOption &option;
        const char *name;
    } numbering[] = {{serialPrefix, "--serial-prefix"}, {serialStart, "--serial-start"},
                     {serialStep, "--serial-step"},     {serialLast, "--serial-last"},
                     {serialFile, "--serial-file"},     {serialReissue, "--serial-reissue"}};
    // The numbering options mean nothing without a field to put the number in, so one given alone
    // is told as a mistake instead of being ignored.
    if (!parser.isSet(serial)) {
        for (const auto &entry : numbering)
            if (parser.isSet(entry.option))
                return usage(CliText::NeedsSerialField(QLatin1String(entry.name)));
    } else {
        if (!parser.isSet(serialFile))
            return usage(CliText::SerialNeedsFile());
        // Start and last are handed on as empty texts when they are not given, so an empty value
        // typed by the user has to be caught here, while the two can still be told apart. The
        // prefix is left out of the list: an empty one is accepted.
        for (const QCommandLineOption *valued :
             {&serial, &serialStart, &serialStep, &serialLast, &serialFile})
            if (parser.isSet(*valued) && parser.value(*valued).isEmpty())
                return usage(CliText::MissingValue());
        if (!o.verify)
            return usage(CliText::SerialNeedsVerify());
        SerialOptionTexts texts;
        texts.field = parser.value(serial);
        texts.prefix = parser.value(serialPrefix);
        texts.start = parser.value(serialStart);
        // Set only when given, so that otherwise the step keeps the initial value
        // SerialOptionTexts has for it.
        if (parser.isSet(serialStep))
            texts.step = parser.value(serialStep);
        texts.last = parser.value(serialLast);
        const SerialPlanParse plan = ParseSerialPlan(texts);
        if (plan.error)
            return usage(ProductionText::SerialProblem(plan.error));
        // A plan stored here makes the write a production run, even without --repeat.
        o.serial = plan.plan;
        o.serialFile = parser.value(serialFile);
        o.serialReissue = parser.isSet(serialReissue);
    }
    parsed.kind = ParsedCommandLine::Kind::Run;
    return parsed;
}
