#pragma once

#include "user_dialogs.h"

#include <memory>

class QFileDialog;
class QMessageBox;
class QWidget;

// The dialogs as the user sees them, on QMessageBox and QFileDialog.
class QtDialogs final : public UserDialogs {
public:
    explicit QtDialogs(QWidget *parent = nullptr) : parent_(parent) {}
    MsgDlgResult MessageDlg(const QString &text, MsgDlgType type) override;
    QString ChooseFileName(const QString &filter, int filterIndex) override;
    SaveFileAnswer ChooseSaveFileName(const QString &filter, int filterIndex,
                                      const QString &proposedName) override;
    SaveFileAnswer ChooseExistingFile(const QString &filter, int filterIndex) override;
    std::optional<QString> AskText(const QString &title, const QString &label, const QString &proposed) override;

    // The box and the file dialog as the two above show them, made but not shown.
    std::unique_ptr<QMessageBox> messageBox(const QString &text, MsgDlgType type) const;
    std::unique_ptr<QFileDialog> fileDialog(const QString &filter, int filterIndex) const;
    std::unique_ptr<QFileDialog> saveFileDialog(const QString &filter, int filterIndex,
                                                const QString &proposedName) const;

private:
    QWidget *parent_;
};
