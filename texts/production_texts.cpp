#include "production_texts.h"
#include "cli_texts.h"

#include <QCoreApplication>
#include <QStringList>

#include <cerrno>
#include <cstring>

namespace {
// The context the catalogues file these texts under.
struct ProductionTexts {
    Q_DECLARE_TR_FUNCTIONS(ProductionTexts)
};

QString EncodingNames() {
    return QStringLiteral("le, be, bcd, dec, hex");
}

// "1000, 1001, 1005" — at most the first ten, then how many more.
QString NumberList(const std::vector<std::uint64_t> &numbers) {
    constexpr std::size_t Shown = 10;
    QStringList list;
    for (std::size_t i = 0; i < numbers.size() && i < Shown; ++i)
        list << QString::number(numbers[i]);
    QString text = list.join(QStringLiteral(", "));
    if (numbers.size() > Shown)
        text += ProductionTexts::tr(" и ещё %n", nullptr, static_cast<int>(numbers.size() - Shown));
    return text;
}

QString Percent(const std::optional<double> &fraction) {
    return fraction ? QString::number(*fraction * 100.0, 'f', 1) + QStringLiteral(" %") : QStringLiteral("—");
}

QString FailureWord(ChipFailure failure) {
    switch (failure) {
    case ChipFailure::EmptySocket:
        return ProductionTexts::tr("пустая панель");
    case ChipFailure::NoConnection:
        return ProductionTexts::tr("нет связи");
    case ChipFailure::RefusedPage:
        return ProductionTexts::tr("отказ записи");
    case ChipFailure::VerifyMismatch:
        return ProductionTexts::tr("несовпадение при проверке");
    case ChipFailure::FileError:
        return ProductionTexts::tr("ошибка файла");
    case ChipFailure::Interrupted:
        return ProductionTexts::tr("прервано");
    case ChipFailure::Other:
        return ProductionTexts::tr("прочее");
    }
    return QString();
}

QString FiguresLine(const QString &name, const ReportFigures &figures) {
    QStringList kinds;
    for (const ChipFailure failure :
         {ChipFailure::EmptySocket, ChipFailure::NoConnection, ChipFailure::RefusedPage,
          ChipFailure::VerifyMismatch, ChipFailure::FileError, ChipFailure::Other})
        if (figures.failedWith(failure) > 0)
            kinds << QStringLiteral("%1 %2").arg(FailureWord(failure)).arg(figures.failedWith(failure));
    QString line = ProductionTexts::tr("%1: микросхем %2, прошли %3, не прошли %4")
                       .arg(name)
                       .arg(figures.tried)
                       .arg(figures.passed)
                       .arg(figures.failed());
    if (!kinds.isEmpty())
        line += QStringLiteral(" (") + kinds.join(QStringLiteral(", ")) + QLatin1Char(')');
    const int interrupted = figures.failedWith(ChipFailure::Interrupted);
    if (interrupted > 0)
        line += ProductionTexts::tr(", прервано %1").arg(interrupted);
    line += ProductionTexts::tr(", годных %1").arg(Percent(figures.yield()));
    if (const std::optional<double> rate = figures.chipsPerHour())
        line += ProductionTexts::tr(", %1 в час").arg(QString::number(*rate, 'f', 1));
    if (figures.firstNumber)
        line += ProductionTexts::tr(", номера %1–%2").arg(*figures.firstNumber).arg(*figures.lastNumber);
    return line;
}

} // namespace

namespace ProductionText {

QString OptionName(SerialOption option) {
    switch (option) {
    case SerialOption::Field:
        return QStringLiteral("--serial");
    case SerialOption::Prefix:
        return QStringLiteral("--serial-prefix");
    case SerialOption::Start:
        return QStringLiteral("--serial-start");
    case SerialOption::Step:
        return QStringLiteral("--serial-step");
    case SerialOption::Last:
        return QStringLiteral("--serial-last");
    }
    return QString();
}

QString SerialProblem(const SerialError &error) {
    const QString option = OptionName(error.option);
    switch (error.problem) {
    case SerialProblem::None:
        break;
    case SerialProblem::BadFieldSyntax:
        return ProductionTexts::tr("%1 «%2»: нужно АДРЕС:КОДИРОВКА:ШИРИНА, например 0x10:le:4.")
            .arg(option, error.text);
    case SerialProblem::BadAddress:
        return ProductionTexts::tr("%1: адрес «%2» — не число; десятичное или 0x… шестнадцатеричное.")
            .arg(option, error.text);
    case SerialProblem::UnknownEncoding:
        return ProductionTexts::tr("%1: нет кодировки «%2»; есть %3.")
            .arg(option, error.text, EncodingNames());
    case SerialProblem::BadWidth:
        return ProductionTexts::tr("%1: ширина «%2» — нужно целое от 1 до %3.")
            .arg(option, error.text)
            .arg(error.limit);
    case SerialProblem::PrefixNotAscii:
        return ProductionTexts::tr(
                   "%1: в «%2» знак %3 — не печатный ASCII; допустимы латиница, цифры, знаки.")
            .arg(option, error.text)
            .arg(error.value + 1);
    case SerialProblem::PrefixTooLong:
        return ProductionTexts::tr("%1: префикс длиной %2 знаков, можно не больше %3.")
            .arg(option)
            .arg(error.value)
            .arg(error.limit);
    case SerialProblem::BadNumber:
        return ProductionTexts::tr("%1: «%2» — не целое неотрицательное число; десятичное или 0x….")
            .arg(option, error.text);
    case SerialProblem::NumberTooLarge:
        return ProductionTexts::tr("%1: «%2» больше 64 бит.").arg(option, error.text);
    case SerialProblem::MissingStart:
        return ProductionTexts::tr("с --serial нужен первый номер: --serial-start N.");
    case SerialProblem::ZeroStep:
        return ProductionTexts::tr("%1: шаг 0 выдал бы один номер всем микросхемам; нужен шаг от 1.")
            .arg(option);
    case SerialProblem::LastBelowStart:
        return ProductionTexts::tr("%1: последний номер %2 меньше первого %3.")
            .arg(option)
            .arg(error.value)
            .arg(error.limit);
    case SerialProblem::DoesNotFit:
        return ProductionTexts::tr(
                   "%1: номер %2 не помещается в поле; наибольший — %3. Увеличьте ширину поля.")
            .arg(option)
            .arg(error.value)
            .arg(error.limit);
    case SerialProblem::FieldOutsideChip:
        return ProductionTexts::tr("%1: поле номера кончается на адресе %2, за концом микросхемы (%3 байт).")
            .arg(option)
            .arg(error.value)
            .arg(error.limit);
    case SerialProblem::FieldPastImage:
        return ProductionTexts::tr(
                   "%1: поле номера кончается на адресе %2, а запись покрывает только %3 байт "
                   "файла; дополните файл до %2 байт или перенесите поле.")
            .arg(option)
            .arg(error.value)
            .arg(error.limit);
    case SerialProblem::FieldNotInRange:
        return ProductionTexts::tr(
                   "%1: поле номера на адресах %2–%3 лежит не целиком в записываемом диапазоне: номер "
                   "не был бы записан. Перенесите поле или возьмите диапазон, который его покрывает.")
            .arg(option)
            .arg(error.value)
            .arg(error.limit - 1);
    case SerialProblem::BadPageSize:
        return ProductionTexts::tr("%1: у микросхемы нет размера страницы.").arg(option);
    }
    return QString();
}

QString SystemReason(int error) {
    switch (error) {
    case ENOSPC:
        return ProductionTexts::tr("на диске нет места");
#ifdef EDQUOT // no disk quotas on Windows
    case EDQUOT:
        return ProductionTexts::tr("исчерпана дисковая квота");
#endif
    case EFBIG:
        return ProductionTexts::tr("файл достиг предельного размера");
    case EROFS:
        return CliText::OpenFailureReason(FileOpenFailure::ReadOnlyFileSystem);
    case EACCES:
        return CliText::OpenFailureReason(FileOpenFailure::NoPermission);
    case EPERM:
        return CliText::OpenFailureReason(FileOpenFailure::Immutable);
    case ENOENT:
        return CliText::OpenFailureReason(FileOpenFailure::NoSuchFolder);
    case ENOTDIR:
        return CliText::OpenFailureReason(FileOpenFailure::NotAFolder);
    case EISDIR:
        return CliText::OpenFailureReason(FileOpenFailure::IsAFolder);
    case EIO:
        return ProductionTexts::tr("ошибка ввода-вывода: диск неисправен или отключён");
    default:
        return ProductionTexts::tr("ошибка системы %1 (%2)")
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

QString NumbersFileProblem(const QString &path, const ::NumbersFileProblem &problem) {
    switch (problem.error) {
    case NumbersFileError::None:
        break;
    case NumbersFileError::CannotOpen:
        return ProductionTexts::tr("файл номеров %1 не открывается: %2.")
            .arg(path, SystemReason(problem.systemError));
    case NumbersFileError::NotARegularFile:
        return ProductionTexts::tr("файл номеров %1 — не обычный файл: номера в нём не сохранились бы.")
            .arg(path);
    case NumbersFileError::InUse:
        return ProductionTexts::tr(
                   "файл номеров %1 занят другим запуском; повторная выдача неопределённых номеров "
                   "возможна, только когда с файлом работает один запуск.")
            .arg(path);
    case NumbersFileError::NotANumbersFile:
        return ProductionTexts::tr("%1 — не файл номеров (строка %2); укажите другой файл или новое имя.")
            .arg(path)
            .arg(problem.line);
    case NumbersFileError::NewerFormat:
        return ProductionTexts::tr(
                   "файл номеров %1 в формате версии %2, которую эта программа не знает; обновите "
                   "программу.")
            .arg(path, problem.text);
    case NumbersFileError::DamagedLine:
        return ProductionTexts::tr(
                   "файл номеров %1 повреждён, строка %2: «%3». Исправьте строку или восстановите "
                   "файл из копии; ничего не записано.")
            .arg(path)
            .arg(problem.line)
            .arg(problem.text);
    case NumbersFileError::Contradiction:
        return ProductionTexts::tr(
                   "файл номеров %1, строка %2: номер %3 не может стать «%4» после своего прежнего "
                   "состояния; файл правили вручную? Ничего не записано.")
            .arg(path)
            .arg(problem.line)
            .arg(problem.number)
            .arg(problem.text);
    case NumbersFileError::Changed:
        return ProductionTexts::tr(
                   "файл номеров %1 укоротился во время работы: его изменила другая программа.")
            .arg(path);
    case NumbersFileError::CannotRead:
        return ProductionTexts::tr("файл номеров %1 не читается: %2.")
            .arg(path, SystemReason(problem.systemError));
    case NumbersFileError::CannotWrite:
        return ProductionTexts::tr(
                   "в файл номеров %1 не записать: %2. Следующая микросхема не программируется.")
            .arg(path, SystemReason(problem.systemError));
    case NumbersFileError::NotHeld:
        return ProductionTexts::tr("номер %1 не выдан этим запуском.").arg(problem.number);
    }
    return QString();
}

QString UnrecordedChip(const QString &path, std::uint64_t number, const ::NumbersFileProblem &problem) {
    return ProductionText::NumbersFileProblem(path, problem) + QLatin1Char(' ') +
           ProductionTexts::tr("Итог номера %1 не записан: отложите эту микросхему, её номер считается "
                               "неопределённым.")
               .arg(number);
}

QString NumbersExhausted(std::uint64_t next, std::uint64_t limit) {
    return ProductionTexts::tr("номера кончились: следующий, %1, больше последнего, %2. Микросхема не "
                               "программируется.")
        .arg(next)
        .arg(limit);
}

QString UncertainNumbers(const std::vector<std::uint64_t> &numbers, bool reissued) {
    if (reissued)
        return ProductionTexts::tr(
                   "номера без итога от прерванного запуска (%1) выдаются снова, как указано.")
            .arg(NumberList(numbers));
    return ProductionTexts::tr("номера без итога от прерванного запуска (%1) пропущены: их микросхемы могли "
                               "получить номер. Проверьте эти микросхемы; чтобы выдать номера снова — "
                               "--serial-reissue.")
        .arg(NumberList(numbers));
}

QString DroppedLine(const QString &path, std::int64_t line) {
    return ProductionTexts::tr(
               "файл номеров %1: недописанная последняя строка %2 (обрыв питания или полный диск) "
               "отброшена; по ней ничего не делалось.")
        .arg(path)
        .arg(line);
}

QString LogProblem(const ::LogProblem &problem) {
    switch (problem.kind) {
    case ::LogProblem::Kind::None:
        break;
    case ::LogProblem::Kind::CannotOpen: {
        const QString reason = CliText::OpenFailureReason(problem.failure);
        return reason.isEmpty() ? ProductionTexts::tr("журнал %1 не читается.").arg(problem.file)
                                : ProductionTexts::tr("журнал %1 не читается: %2.").arg(problem.file, reason);
    }
    case ::LogProblem::Kind::DamagedLine:
        return ProductionTexts::tr("журнал %1, строка %2 — не строка журнала: «%3».")
            .arg(problem.file)
            .arg(problem.line)
            .arg(problem.text);
    }
    return QString();
}

QString UnfinishedLogLine(const QString &file, std::int64_t line) {
    return ProductionTexts::tr("журнал %1: строка %2 не дописана (обрыв питания?) и не учтена.")
        .arg(file)
        .arg(line);
}

QString Report(const RunReport &report) {
    QStringList lines;
    for (const ReportFigures &station : report.stations())
        lines << FiguresLine(CliText::StationName(station.station, station.programmer.toLower()), station);
    const ReportFigures total = report.total();
    lines << FiguresLine(ProductionTexts::tr("всего"), total);
    for (const QString &sha : total.imageSha256)
        lines << ProductionTexts::tr("образ: SHA-256 %1").arg(sha);
    return lines.join(QLatin1Char('\n'));
}

} // namespace ProductionText
