/*
 * Translates how an operation ended into what the shell and the user get: an exit code, a sentence
 * on the failure, and the names of the port and programmer. Outcomes become codes through one
 * table, and the codes of several stations are reduced to one by a ranking. The functions keep no
 * state, but FailureText looks at the data file again when it could not be opened, so it belongs
 * right after the failure.
 */
#include "exit_status.h"

#include "image/file_reason.h"
#include "texts/cli_texts.h"
#include "texts/user_texts.h"

#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <iterator>

ExitCode ExitCodeOf(OperationOutcome outcome) {
    // A Refused operation is one the command line should never have started: a usage error.
    static constexpr struct {
        OperationOutcome outcome;
        ExitCode code;
    } Codes[] = {
        {OperationOutcome::Done, ExitDone},
        {OperationOutcome::Mismatch, ExitDiffers},
        {OperationOutcome::FileFailed, ExitFile},
        {OperationOutcome::Declined, ExitFile},
        {OperationOutcome::PortFailed, ExitPort},
        {OperationOutcome::NoConnection, ExitNoConnection},
        {OperationOutcome::NoChip, ExitNoChip},
        {OperationOutcome::WriteFailed, ExitChipRefused},
        {OperationOutcome::WriteProtected, ExitChipRefused},
        {OperationOutcome::Interrupted, ExitInterrupted},
    };
    const auto *row = std::find_if(std::begin(Codes), std::end(Codes),
                                   [&](const auto &entry) { return entry.outcome == outcome; });
    // An outcome without a row exits as a usage error, so a new outcome needs a row of its own.
    return row == std::end(Codes) ? ExitUsage : row->code;
}

int StrongerExit(int a, int b) {
    static constexpr int Order[] = {ExitInterrupted, ExitPort,    ExitNoConnection, ExitFile, ExitChipRefused,
                                    ExitNoChip,      ExitDiffers, ExitUsage,        ExitDone};
    // The rank is the place in Order, and the lowest wins: for 1 and 4 the ranks are 6 and 1, so 4
    // is returned. The size of the number says nothing: 3 beats 7. A code not listed ranks after
    // ExitDone, so it loses to every listed one.
    const auto rank = [](int code) {
        const auto *at = std::find(std::begin(Order), std::end(Order), code);
        return at - std::begin(Order);
    };
    return rank(a) <= rank(b) ? a : b;
}

QString SerialText(const ProgrammerIdentity &identity) {
    // Four bytes give eight digits, leading zeros kept.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(identity.serial.data()), 4).toHex())
        .toUpper();
}

QString FailureText(const OperationResult &result, const QString &file, const QString &openedPort) {
    const OperationOutcome outcome = result.outcome;
    if (outcome == OperationOutcome::Interrupted)
        return CliText::Interrupted();
    if (outcome == OperationOutcome::Mismatch) {
        switch (result.operation) {
        case OperationKind::Read:
            return CliText::ReadsDiffer(result.difference);
        case OperationKind::Write:
            // Two reads of a page that disagree say nothing sure about what was written, so this
            // is told apart from a failed verify.
            if (result.pagesReadUnsteady)
                return CliText::PageReadsDiffer(result.difference);
            return CliText::VerifyFailed(MismatchText(result.difference));
        default:
            return MismatchText(result.difference);
        }
    }
    const std::optional<UserMessage> message = OutcomeMessage(result);
    // An outcome without a message falls back to its name, so the text is not left blank.
    if (!message)
        return QString::fromLatin1(OutcomeName(outcome).data());
    if (outcome == OperationOutcome::FileFailed) {
        // The window's words, and after them what the window leaves to the person's eyes.
        QString detail;
        if (result.file.kind == FileErrorKind::BadHex)
            detail = CliText::HexErrorMeaning(result.file.hex.code);
        else if (result.file.kind == FileErrorKind::CannotOpen)
            detail = CliText::OpenFailureReason(OpenFailureOf(
                file, result.operation == OperationKind::Read ? FileAccess::Write : FileAccess::Read));
        return detail.isEmpty() ? QStringLiteral("%1: %2").arg(file, message->text)
                                : QStringLiteral("%1: %2 (%3)").arg(file, message->text, detail);
    }
    // "COM1" may not be the device the user thinks of: say which one was opened.
    if (outcome == OperationOutcome::NoConnection)
        return message->text + QLatin1Char(' ') + CliText::NoAnswerOn(openedPort);
    return message->text;
}

QString OpenedPortText(const QString &named, const QString &opened) {
    // canonicalFilePath() follows links to the end and is empty when the device is gone; then no
    // target is added.
    const QString device = QFileInfo(opened).canonicalFilePath();
    QStringList path;
    if (opened != named)
        path << opened;
    if (!device.isEmpty() && device != opened)
        path << device;
    // "COM1" opened as /dev/ttyS0 gives "COM1 (/dev/ttyS0)"; a link named and opened under the
    // same name shows just its target in the brackets.
    return path.isEmpty() ? named : QStringLiteral("%1 (%2)").arg(named, path.join(QStringLiteral(" → ")));
}
