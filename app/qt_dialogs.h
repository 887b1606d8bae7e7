#pragma once

#include "user_dialogs.h"

class QWidget;

// The dialogs as the user sees them, on QMessageBox and QFileDialog.
class QtDialogs final : public UserDialogs {
public:
    explicit QtDialogs(QWidget *parent = nullptr) : parent_(parent) {}
    MsgDlgResult MessageDlg(const QString &text, MsgDlgType type) override;
    QString ChooseFileName(const QString &filter, int filterIndex) override;

private:
    QWidget *parent_;
};
