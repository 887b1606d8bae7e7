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

QString DataTitle();
QString DataNoImage();
QString DataReadOnly();

QString DataSave();
QString DataSaveAs();
QString DataFileMenu();
QString DataOpen();
QString DataLoadAt();
QString DataSaveSelection();
QString DataUndo();
QString DataRedo();
QString DataCodePageLabel();
QString DataAddressLabel();
QString DataGoTo();
QString DataFindLabel();
QString DataFindHex();
QString DataFindText();
QString DataFindBackward();
QString DataFindForward();
QString DataFillLabel();
QString DataFill();
QString DataAllDifferences();
QString DataPreviousDifference();
QString DataNextDifference();
QString DataTextHeader();
// The filter of the open and save dialogs: its first entry is Intel HEX, its second a binary file (as
// in the main window), its third Motorola S-record.
QString DataSaveFilter();

QString DataBadAddress();
QString DataBadHexBytes();
QString DataNoText();
QString DataNotFound();
QString DataBadFillByte();
QString DataNothingSelected();
QString DataNothingSelectedToSave();
QString DataLoadAtTitle();
// What the address asked for a load means for a file of this format.
QString DataLoadAtLabel(FileFormat format);
QString DataHexDigitsOnly();
QString DataNoDifferencesYet();
QString DataChipHoldsImage();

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
// A file placed at `offset` would reach past the image: its bytes would span [first, end).
QString PieceDoesNotFitText(std::uint64_t first, std::uint64_t end);
// "Загружено: 0x0100–0x01FF, 256 байт из data.bin."
QString PieceLoadedText(std::uint32_t first, std::uint32_t last, const QString &path);
QString PieceEmptyText(const QString &path);
QString SelectionSavedText(std::uint32_t first, std::uint32_t last, const QString &path);
