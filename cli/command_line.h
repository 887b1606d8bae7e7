#pragma once

#include "catalogue/chip_catalogue.h"
#include "image/memory_image.h"

#include <QString>
#include <QStringList>
#include <optional>

enum class CliCommand { Info, Chips, Ports, Read, Write, Compare, Blank, Erase };

// What the command line asks for, checked: every combination here is one the program can run.
struct CliOptions {
    CliCommand command = CliCommand::Info;
    QString commandName;
    QString file; // read, write, compare; "-" for read: standard output
    QString port = QStringLiteral("COM1");
    // Every -p as given, in order: several are several programmers, each a station of its own.
    // Empty when no -p was given (COM1).
    QStringList ports;
    // -p all: every USB serial port present is a station, found at the start of the run.
    bool allPorts = false;
    ChipPosition chip = StartUpChip;
    std::optional<FileFormat> format; // as given; otherwise taken from the file's name
    bool verify = true;
    bool twice = false;
    bool all = false;
    bool repeat = false;
    bool json = false;
    bool quiet = false;
    bool verbose = false;
    QString logFile;

    // More than one programmer, or -p all, which may find any number of them.
    bool stations() const { return allPorts || ports.size() > 1; }
    bool toStandardOutput() const { return command == CliCommand::Read && file == QLatin1String("-"); }
    // The format of the data file: as given, else Intel HEX for .hex and .ihx, plain binary otherwise.
    FileFormat fileFormat() const;
};

struct ParsedCommandLine {
    enum class Kind { Run, Help, Version, Usage };
    Kind kind = Kind::Usage;
    CliOptions options;
    QString error; // Usage: what is wrong, in the user's words
};

// Reads the arguments after the program's name. Options may stand before or after the command.
ParsedCommandLine ParseCommandLine(const QStringList &arguments);
