#pragma once

#include "image/checksums.h"
#include "image/code_pages.h"
#include "image/memory_image.h"
#include "operations/operation_result.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// What the data window says: its controls, its status line and its notes, in Russian like the rest
// of the program.

inline const QString DataTitle = QStringLiteral("Данные");
inline const QString DataNoImage =
    QStringLiteral("Образа нет. Выберите файл или прочитайте микросхему в главном окне.");
inline const QString DataReadOnly = QStringLiteral("Идёт операция с микросхемой: правка недоступна.");

inline const QString DataSave = QStringLiteral("Сохранить");
inline const QString DataSaveAs = QStringLiteral("Сохранить как…");
inline const QString DataUndo = QStringLiteral("Отменить");
inline const QString DataRedo = QStringLiteral("Повторить");
inline const QString DataCodePageLabel = QStringLiteral("Кодировка:");
inline const QString DataAddressLabel = QStringLiteral("Адрес:");
inline const QString DataGoTo = QStringLiteral("Перейти");
inline const QString DataFindLabel = QStringLiteral("Найти:");
inline const QString DataFindHex = QStringLiteral("байты (hex)");
inline const QString DataFindText = QStringLiteral("текст");
inline const QString DataFindBackward = QStringLiteral("Назад");
inline const QString DataFindForward = QStringLiteral("Далее");
inline const QString DataFillLabel = QStringLiteral("Байт:");
inline const QString DataFill = QStringLiteral("Заполнить выделение");
inline const QString DataAllDifferences = QStringLiteral("Все различия");
inline const QString DataPreviousDifference = QStringLiteral("Предыдущее");
inline const QString DataNextDifference = QStringLiteral("Следующее");
inline const QString DataTextHeader = QStringLiteral("Текст");
// The filter of the save dialog: its first entry saves Intel HEX, its second a binary file.
inline const QString DataSaveFilter = QStringLiteral("Intel Hex|*.hex|Plain binary|*.*");

inline const QString DataBadAddress = QStringLiteral("Введите адрес в hex, например 1F0.");
inline const QString DataBadHexBytes = QStringLiteral("Введите байты в hex, например DE AD BE EF.");
inline const QString DataNoText = QStringLiteral("Введите текст для поиска.");
inline const QString DataNotFound = QStringLiteral("Не найдено.");
inline const QString DataBadFillByte = QStringLiteral("Введите один байт в hex, например FF.");
inline const QString DataNothingSelected = QStringLiteral("Выделите байты, которые заполнить.");
inline const QString DataHexDigitsOnly = QStringLiteral("Здесь вводятся цифры 0–9 и A–F.");
inline const QString DataNoDifferencesYet =
    QStringLiteral("Нажмите «Все различия», чтобы сравнить образ с микросхемой.");
inline const QString DataChipHoldsImage = QStringLiteral("Микросхема совпадает с образом.");

// The names in the code page selector, in the order of CodePage.
QStringList CodePageNames();
QString CodePageName(CodePage page);

// "Данные — data.bin*": the file's name, and a star while the image differs from it.
QString DataTitleText(const QString &fileName, bool modified);
// "Размер: 256 байт · CRC-32: 29058C73 · Сумма-8: 0x80 · Сумма-16: 0x7F80", and "чистая (все FF)"
// when every byte reads as erased.
QString ChecksumsText(const Checksums &checksums);
QString Sha256Text(const Checksums &checksums);
// "Выделено: 0x0010–0x001F, 16 байт · CRC-32: … · SHA-256: …".
QString SelectionText(std::uint32_t first, std::uint32_t last, const Checksums &checksums);

QString AddressPastEndText(std::uint32_t address, std::uint32_t length);
QString CharacterMissingText(QChar character, CodePage page);
// Where the bytes were found, and whether the search went round the end (or the beginning) for them.
QString FoundText(std::uint32_t address, bool wrapped, bool backward);

QString DifferenceCountText(std::size_t count);
// "01F0: в образе 0xAA, в микросхеме 0xBB".
QString DifferenceText(const Difference &difference);

QString SaveErrorText(const FileError &error, const QString &path);
