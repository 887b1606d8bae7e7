/*
 * Builds the strings the data window shows, from plain labels to sentences filled with addresses,
 * sums and file names. Each call looks its text up through DataTexts::tr() and keeps nothing, so a
 * string requested after a translator is installed comes out translated. Numbers pass through
 * Hex() or Address() first and enter the sentence as finished strings. Markers are filled lowest
 * number first, so the order of the arg() calls has to follow the numbering in the text.
 */
#include "data_texts.h"

#include <QCoreApplication>

#include <QFileInfo>

namespace {
// The context the catalogues file these texts under.
struct DataTexts {
    // Supplies a static tr() whose context is the name given here. Catalogue entries are found by
    // that name plus the Russian source text, so changing either drops the translation and the
    // Russian shows instead.
    Q_DECLARE_TR_FUNCTIONS(DataTexts)
};
} // namespace

namespace {

// The digit count is a minimum: 0x1F0 with 4 digits gives 01F0, while 0x10000 still gives all
// five. Capitals are applied here, before a caller adds the prefix, which keeps the x of 0x small.
QString Hex(std::uint32_t value, int digits) {
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

// Addresses fill four digits: the largest image is 64 KiB.
QString Address(std::uint32_t address) {
    return QStringLiteral("0x") + Hex(address, 4);
}

} // namespace

QStringList CodePageNames() {
    return {QStringLiteral("Windows-1251"), QStringLiteral("ASCII"), QStringLiteral("CP866")};
}

QString CodePageName(CodePage page) {
    // The enumerator's value is the index into the list, so the two must keep the same order.
    // value() returns an empty string for an index outside the list instead of asserting.
    return CodePageNames().value(static_cast<int>(page));
}

QString DataTitleText(const QString &fileName, bool modified) {
    if (fileName.isEmpty())
        return DataTitle() + (modified ? QStringLiteral("*") : QString());
    // One arg() call with three strings substitutes them in a single pass, so a file name that
    // itself contains %2 is shown as it is.
    return QStringLiteral("%1 — %2%3")
        .arg(DataTitle(), QFileInfo(fileName).fileName(), modified ? QStringLiteral("*") : QString());
}

QString ChecksumsText(const Checksums &checksums) {
    QString text = DataTexts::tr("Размер: %1 байт · CRC-32: %2 · Сумма-8: 0x%3 · Сумма-16: 0x%4")
                       .arg(checksums.size)
                       .arg(Hex(checksums.crc32, 8), Hex(checksums.sum8, 2), Hex(checksums.sum16, 4));
    // The size test keeps an empty image from being reported as blank.
    if (checksums.size > 0 && checksums.erased)
        text += DataTexts::tr(" · чистая (все FF)");
    return text;
}

QString Sha256Text(const Checksums &checksums) {
    // toHex() gives small letters, unlike the capitals of Hex().
    return QStringLiteral("SHA-256: ") + QString::fromLatin1(checksums.sha256.toHex());
}

// Both ends are inclusive. The byte count comes from the checksums, so they must have been
// computed over exactly this selection.
QString SelectionText(std::uint32_t first, std::uint32_t last, const Checksums &checksums) {
    return DataTexts::tr("Выделено: %1–%2, %3 байт · CRC-32: %4 · SHA-256: %5")
        .arg(Address(first), Address(last))
        .arg(checksums.size)
        .arg(Hex(checksums.crc32, 8), QString::fromLatin1(checksums.sha256.toHex()));
}

QString AddressPastEndText(std::uint32_t address, std::uint32_t length) {
    // An empty image has no last address: length - 1 would wrap round to 0xFFFFFFFF. With 256
    // bytes the last address shown is 0x00FF.
    if (length == 0)
        return DataNoImage();
    return DataTexts::tr("Адрес %1 за концом образа. Последний адрес: %2.")
        .arg(Address(address), Address(length - 1));
}

// The character goes in before the code page name. Even a percent sign does no harm there, since
// the quote after it is no digit and forms no marker.
QString CharacterMissingText(QChar character, CodePage page) {
    return DataTexts::tr("Символа «%1» нет в кодировке %2. Выберите другую кодировку.")
        .arg(character)
        .arg(CodePageName(page));
}

QString FoundText(std::uint32_t address, bool wrapped, bool backward) {
    const QString found = DataTexts::tr("Найдено по адресу %1.").arg(Address(address));
    // The direction matters only after a wrap; otherwise backward is ignored. Both prefixes end in
    // a space because the found sentence is joined straight on.
    if (!wrapped)
        return found;
    return (backward ? DataTexts::tr("Поиск дошёл до начала и продолжен с конца. ")
                     : DataTexts::tr("Поиск дошёл до конца и продолжен с начала. ")) +
           found;
}

QString DifferenceCountText(std::size_t count) {
    return DataTexts::tr("Различий: %1").arg(count);
}

QString DifferenceText(const Difference &difference) {
    return DataTexts::tr("%1: в образе 0x%2, в микросхеме 0x%3")
        .arg(Hex(difference.address, 4), Hex(difference.expected, 2), Hex(difference.found, 2));
}

QString SaveErrorText(const FileError &error, const QString &path) {
    // Every kind other than CannotOpen gets the second text, which tells the user the previous
    // file is unchanged. A new kind for which that does not hold needs its own branch.
    if (error.kind == FileErrorKind::CannotOpen)
        return DataTexts::tr("Не могу создать файл %1. Проверьте, что папка есть и в неё можно писать.")
            .arg(path);
    return DataTexts::tr("Не удалось записать файл %1. Прежний файл не изменён. Проверьте место на диске "
                         "и сохраните снова.")
        .arg(path);
}

QString PieceDoesNotFitText(std::uint64_t first, std::uint64_t end) {
    // The end is exclusive, so the last address is one less, and it must be above zero. 512 bytes
    // placed at 0xFF00 end at 0x10100 and show as 0xFF00–0x100FF, with five digits.
    return DataTexts::tr("Файл занял бы адреса 0x%1–0x%2, а образ кончается на 0xFFFF. Укажите адрес меньше.")
        .arg(Hex(static_cast<std::uint32_t>(first), 4))
        .arg(Hex(static_cast<std::uint32_t>(end - 1), 4));
}

// Both addresses are inclusive, hence the + 1 in the count: 0x0100 to 0x01FF is 256 bytes. A load
// that brought no bytes has no such pair and is worded by PieceEmptyText(). The file name is
// filled in last, so percent signs in it are not taken for markers.
QString PieceLoadedText(std::uint32_t first, std::uint32_t last, const QString &path) {
    return DataTexts::tr("Загружено: %1–%2, %3 байт из %4.")
        .arg(Address(first), Address(last))
        .arg(last - first + 1)
        .arg(QFileInfo(path).fileName());
}

QString PieceEmptyText(const QString &path) {
    return DataTexts::tr("В файле %1 нет данных: образ не изменён.").arg(QFileInfo(path).fileName());
}

QString SelectionSavedText(std::uint32_t first, std::uint32_t last, const QString &path) {
    return DataTexts::tr("Сохранено: %1–%2, %3 байт в %4.")
        .arg(Address(first), Address(last))
        .arg(last - first + 1)
        .arg(QFileInfo(path).fileName());
}

QString DataTitle() {
    return DataTexts::tr("Данные");
}

QString DataNoImage() {
    return DataTexts::tr("Образа нет. Выберите файл или прочитайте микросхему в главном окне.");
}

QString DataReadOnly() {
    return DataTexts::tr("Идёт операция с микросхемой: правка недоступна.");
}

QString DataSave() {
    return DataTexts::tr("Сохранить");
}

QString DataSaveAs() {
    return DataTexts::tr("Сохранить как…");
}

QString DataUndo() {
    return DataTexts::tr("Отменить");
}

QString DataRedo() {
    return DataTexts::tr("Повторить");
}

QString DataCodePageLabel() {
    return DataTexts::tr("Кодировка:");
}

QString DataAddressLabel() {
    return DataTexts::tr("Адрес:");
}

QString DataGoTo() {
    return DataTexts::tr("Перейти");
}

QString DataFindLabel() {
    return DataTexts::tr("Найти:");
}

QString DataFindHex() {
    return DataTexts::tr("байты (hex)");
}

QString DataFindText() {
    return DataTexts::tr("текст");
}

QString DataFindBackward() {
    return DataTexts::tr("Назад");
}

QString DataFindForward() {
    return DataTexts::tr("Далее");
}

QString DataFillLabel() {
    return DataTexts::tr("Байт:");
}

QString DataFill() {
    return DataTexts::tr("Заполнить выделение");
}

QString DataAllDifferences() {
    return DataTexts::tr("Все различия");
}

QString DataPreviousDifference() {
    return DataTexts::tr("Предыдущее");
}

QString DataNextDifference() {
    return DataTexts::tr("Следующее");
}

QString DataTextHeader() {
    return DataTexts::tr("Текст");
}

QString DataSaveFilter() {
    // Not passed through tr(), so no catalogue can change the order of the entries or their
    // patterns.
    return QStringLiteral("Intel Hex|*.hex|Plain binary|*.*|Motorola S-record|*.s19 *.s28 *.s37 *.srec *.mot");
}

QString DataFileMenu() {
    return DataTexts::tr("Файл");
}

QString DataOpen() {
    return DataTexts::tr("Открыть…");
}

QString DataLoadAt() {
    return DataTexts::tr("Загрузить с адреса…");
}

QString DataSaveSelection() {
    return DataTexts::tr("Сохранить выделенное…");
}

QString DataLoadAtTitle() {
    return DataTexts::tr("Загрузить файл в образ");
}

QString DataLoadAtLabel(FileFormat format) {
    // Plain binary carries no addresses, so the number is where its first byte goes. Other formats
    // have addresses in their records, and the number is added to them: a record at 0x0100 with a
    // shift of 0x0200 lands at 0x0300.
    if (format == FileFormat::PlainBinary)
        return DataTexts::tr("Адрес в hex, куда лягут байты файла:");
    return DataTexts::tr("Сдвиг в hex к адресам записей файла (0 — по их адресам):");
}

QString DataNothingSelectedToSave() {
    return DataTexts::tr("Выделите байты, которые сохранить.");
}

QString DataBadAddress() {
    return DataTexts::tr("Введите адрес в hex, например 1F0.");
}

QString DataBadHexBytes() {
    return DataTexts::tr("Введите байты в hex, например DE AD BE EF.");
}

QString DataNoText() {
    return DataTexts::tr("Введите текст для поиска.");
}

QString DataNotFound() {
    return DataTexts::tr("Не найдено.");
}

QString DataBadFillByte() {
    return DataTexts::tr("Введите один байт в hex, например FF.");
}

QString DataNothingSelected() {
    return DataTexts::tr("Выделите байты, которые заполнить.");
}

QString DataHexDigitsOnly() {
    return DataTexts::tr("Здесь вводятся цифры 0–9 и A–F.");
}

QString DataNoDifferencesYet() {
    // Quotes the caption from DataAllDifferences(), so the two have to change together, in the
    // translations as well.
    return DataTexts::tr("Нажмите «Все различия», чтобы сравнить образ с микросхемой.");
}

QString DataChipHoldsImage() {
    return DataTexts::tr("Микросхема совпадает с образом.");
}
