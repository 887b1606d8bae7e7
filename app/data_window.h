#pragma once

#include "image/memory_image.h"
#include "operations/operation_result.h"
#include "user_dialogs.h"

#include <QString>
#include <QWidget>

#include <vector>

// The data window, "Данные": the memory image as a person reads it, in rows of 16 bytes with the
// address, the bytes in hex and the text column, and where they change a few of them. It shows the
// image as the main window last gave it; its edits go to the same image (Write and Compare use them)
// and through the undo stack, so every edit can be taken back. Operations never touch the image:
// they take a copy of it, or give the chip's bytes back to the main window, which puts them in.
class DataWindow : public QWidget {
    Q_OBJECT
public:
    DataWindow(MemoryImage &image, UserDialogs &dialogs, QWidget *parent = nullptr);
    ~DataWindow() override;

    // The image was replaced under the window (a file loaded, a chip read): shows it afresh from its
    // first ImageLength bytes (bounded by ImageSize; none without a valid image), forgets the edits
    // and the differences, and takes the image as the content of `fileName` in `format` (an empty
    // name: the image belongs to no file).
    void ImageReplaced(const QString &fileName, FileFormat format);
    // Nothing can be edited or asked of the device while an operation runs; saving still can.
    void SetReadOnly(bool readOnly);
    // The image differs from its file: edited since it was loaded, read or saved.
    bool Modified() const;
    // Writes the image into its file, atomically and in the file's format; without a file, asks
    // for one as SaveAs does. False when it was not saved (cancelled, or the box told why).
    bool Save();
    // Asks for a name and a format (binary or Intel HEX) and saves there; the image belongs to that
    // file from then on.
    bool SaveAs();
    // Every byte a full compare found different from the chip: highlighted, counted and listed to
    // step through; an empty list: the chip held the image.
    void ShowDifferences(const std::vector<Difference> &differences);

signals:
    void ModifiedChanged(bool modified);
    // The image's bytes were changed here (an edit, an undo or a redo).
    void ImageEdited();
    // The image belongs to another file now, after a SaveAs.
    void FileChanged(const QString &fileName, FileFormat format);
    // The person chose a file to open in the given format: the main window's choice of a file, with
    // the format of the data window's dialog instead of its selector.
    void OpenWanted(const QString &fileName, FileFormat format);
    // The person asks for every difference between the image and the chip.
    void DifferencesWanted();

private:
    class Private;
    std::unique_ptr<Private> d_;
};
