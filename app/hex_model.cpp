/*
 * Serves a borrowed byte array to a Qt view as table cells and signals which cells to redraw when
 * the bytes, code page, highlights or half-typed digit change. Cell queries go through AddressOf,
 * which folds both halves of a row onto one address and rejects cells past length_; HexIndex and
 * TextIndex map back. No byte is cached here, so an attached view learns of a change only through
 * Reset or BytesChanged. Until the first Reset length_ is 0 and the table has no rows.
 */
#include "hex_model.h"

#include <QColor>

#include <algorithm>

namespace {

// Differences stand out in both halves; the text half is tinted so that it reads apart from the hex.
const QColor DifferenceColor(255, 196, 196);
const QColor TextColumnColor(242, 242, 236);

// Pads to at least `digits` and never cuts a longer value: 0x1A with 4 digits gives "001A".
QString UpperHex(std::uint32_t value, int digits) {
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

} // namespace

// The bytes are held by reference and must outlive the model. The flags cover ImageSize, not
// length_, so they need no resizing on Reset.
HexModel::HexModel(const ImageBytes &bytes, QObject *parent)
    : QAbstractTableModel(parent), bytes_(bytes), differs_(ImageSize, false) {}

void HexModel::Reset(std::uint32_t length) {
    beginResetModel();
    length_ = static_cast<std::uint32_t>(std::min<std::size_t>(length, ImageSize));
    std::fill(differs_.begin(), differs_.end(), false);
    pendingAddress_.reset();
    endResetModel();
}

void HexModel::SetCodePage(CodePage page) {
    if (page == page_)
        return;
    page_ = page;
    // Only the text half depends on the code page. An empty table has no last row to name, hence
    // the check.
    if (rowCount() > 0)
        emit dataChanged(index(0, TextColumn), index(rowCount() - 1, ColumnCount - 1), {Qt::DisplayRole});
}

void HexModel::BytesChanged(std::uint32_t address, std::uint32_t count) {
    if (count == 0 || address >= length_)
        return;
    // With length_ 40, address 30 and count 20, last is 39, so rows 1 to 2 are redrawn, full width
    // because both halves show the byte.
    const std::uint32_t last = std::min(address + count, length_) - 1;
    emit dataChanged(index(static_cast<int>(address / BytesPerRow), 0),
                     index(static_cast<int>(last / BytesPerRow), ColumnCount - 1));
}

void HexModel::SetDifferences(const std::vector<std::uint32_t> &addresses) {
    std::fill(differs_.begin(), differs_.end(), false);
    for (const std::uint32_t address : addresses)
        if (address < ImageSize)
            differs_[address] = true;
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1), {Qt::BackgroundRole});
}

void HexModel::SetPendingDigit(std::optional<std::uint32_t> address, int digit) {
    // The old cell is redrawn too, or it would keep showing its unfinished digit.
    const std::optional<std::uint32_t> before = pendingAddress_;
    pendingAddress_ = address;
    pendingDigit_ = digit;
    for (const std::optional<std::uint32_t> &changed : {before, address})
        if (changed && *changed < length_)
            emit dataChanged(HexIndex(*changed), HexIndex(*changed), {Qt::DisplayRole});
}

std::optional<std::uint32_t> HexModel::AddressOf(const QModelIndex &index) const {
    if (!index.isValid() || index.model() != this)
        return std::nullopt;
    // Row 2, column 21 gives 2 * 16 + 5 = 37, the same address as column 5.
    const auto address = static_cast<std::uint32_t>(index.row() * BytesPerRow + index.column() % BytesPerRow);
    if (address >= length_)
        return std::nullopt;
    return address;
}

QModelIndex HexModel::HexIndex(std::uint32_t address) const {
    return index(static_cast<int>(address / BytesPerRow), static_cast<int>(address % BytesPerRow));
}

QModelIndex HexModel::TextIndex(std::uint32_t address) const {
    return index(static_cast<int>(address / BytesPerRow),
                 TextColumn + static_cast<int>(address % BytesPerRow));
}

int HexModel::rowCount(const QModelIndex &parent) const {
    // Rounds up so that a partial last row is counted: 40 bytes make 3 rows, 0 bytes none.
    return parent.isValid() ? 0 : static_cast<int>((length_ + BytesPerRow - 1) / BytesPerRow);
}

int HexModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HexModel::data(const QModelIndex &index, int role) const {
    const std::optional<std::uint32_t> address = AddressOf(index);
    if (!address)
        return {};
    const std::uint8_t byte = bytes_[*address];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (IsTextColumn(index.column()))
            return QString(DisplayChar(byte, page_));
        // The address is set here, so an empty pendingAddress_ never matches. A pending digit 10
        // shows as "A_".
        if (pendingAddress_ == address)
            return UpperHex(static_cast<std::uint32_t>(pendingDigit_), 1) + QLatin1Char('_');
        return UpperHex(byte, 2);
    case Qt::ToolTipRole:
        return QStringLiteral("0x%1: 0x%2").arg(UpperHex(*address, 4), UpperHex(byte, 2));
    case Qt::BackgroundRole:
        // Tested before the text tint, so a difference shows in both halves.
        if (differs_[*address])
            return DifferenceColor;
        if (IsTextColumn(index.column()))
            return TextColumnColor;
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    default:
        return {};
    }
}

QVariant HexModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return UpperHex(static_cast<std::uint32_t>(section * BytesPerRow), 4);
    return UpperHex(static_cast<std::uint32_t>(section % BytesPerRow), 1);
}

Qt::ItemFlags HexModel::flags(const QModelIndex &index) const {
    // Cells after the last byte of a partial row cannot be selected.
    if (!AddressOf(index))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
