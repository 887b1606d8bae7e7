#pragma once

#include "image/code_pages.h"
#include "image/image_bytes.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <optional>
#include <vector>

// The bytes of the data window as a table: a row of 16 bytes each, the bytes in hex in the first 16
// columns and the same bytes as text, a character each, in the next 16, so that a byte is a cell in
// either half and both halves select, move and copy alike. The row's header is its address.
//
// The model reads the bytes it is given and never writes them: the window changes them (through its
// undo stack) and tells the model which changed.
class HexModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int BytesPerRow = 16;
    static constexpr int TextColumn = BytesPerRow; // the first of the text columns
    static constexpr int ColumnCount = 2 * BytesPerRow;

    explicit HexModel(const ImageBytes &bytes, QObject *parent = nullptr);

    // Shows bytes [0, length) afresh; none for 0.
    void Reset(std::uint32_t length);
    std::uint32_t Length() const { return length_; }
    std::uint8_t ByteAt(std::uint32_t address) const { return bytes_[address]; }
    void SetCodePage(CodePage page);
    CodePage Page() const { return page_; }
    // The bytes [address, address + count) have changed.
    void BytesChanged(std::uint32_t address, std::uint32_t count);
    // The addresses to highlight as differing from the chip; none clears them.
    void SetDifferences(const std::vector<std::uint32_t> &addresses);
    // The first hex digit typed into a byte, shown in its cell until the second completes it.
    void SetPendingDigit(std::optional<std::uint32_t> address, int digit = 0);

    // The byte a cell stands for, in either half; nothing for a cell past the end.
    std::optional<std::uint32_t> AddressOf(const QModelIndex &index) const;
    QModelIndex HexIndex(std::uint32_t address) const;
    QModelIndex TextIndex(std::uint32_t address) const;
    static bool IsTextColumn(int column) { return column >= TextColumn; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    const ImageBytes &bytes_;
    std::uint32_t length_ = 0;
    CodePage page_ = CodePage::Windows1251;
    std::vector<bool> differs_;
    std::optional<std::uint32_t> pendingAddress_;
    int pendingDigit_ = 0;
};
