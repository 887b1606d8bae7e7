#include "qt_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

std::unique_ptr<QMessageBox> QtDialogs::messageBox(const QString &text, MsgDlgType type) const {
    auto box = std::make_unique<QMessageBox>(parent_);
    box->setText(text);
    switch (type) {
    case MsgDlgType::Error:
        box->setWindowTitle(QStringLiteral("Error"));
        box->setIcon(QMessageBox::Critical);
        box->setStandardButtons(QMessageBox::Ok);
        break;
    case MsgDlgType::Information:
        box->setWindowTitle(QStringLiteral("Information"));
        box->setIcon(QMessageBox::Information);
        box->setStandardButtons(QMessageBox::Ok);
        break;
    case MsgDlgType::Confirmation:
        box->setWindowTitle(QStringLiteral("Confirm"));
        box->setIcon(QMessageBox::Question);
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::Yes);
        box->setEscapeButton(QMessageBox::No);
        break;
    }
    return box;
}

MsgDlgResult QtDialogs::MessageDlg(const QString &text, MsgDlgType type) {
    const int answer = messageBox(text, type)->exec();
    if (type != MsgDlgType::Confirmation)
        return MsgDlgResult::Ok;
    return answer == QMessageBox::Yes ? MsgDlgResult::Yes : MsgDlgResult::No;
}

std::unique_ptr<QFileDialog> QtDialogs::fileDialog(const QString &filter, int filterIndex) const {
    // The filter comes as "Name|pattern|Name|pattern"; the dialog wants "Name (pattern)".
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << QStringLiteral("%1 (%2)").arg(parts[i],
                                                 parts[i + 1] == QLatin1String("*.*") ? "*" : parts[i + 1]);

    auto dialog = std::make_unique<QFileDialog>(parent_);
    // Qt's own dialog, not the desktop's: it speaks Russian like the rest of the program, where a
    // desktop's dialog would follow the session's language.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters(filters);
    if (filterIndex >= 1 && filterIndex <= filters.size())
        dialog->selectNameFilter(filters[filterIndex - 1]);
    return dialog;
}

QString QtDialogs::ChooseFileName(const QString &filter, int filterIndex) {
    const std::unique_ptr<QFileDialog> dialog = fileDialog(filter, filterIndex);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return {};
    return QFileInfo(dialog->selectedFiles().constFirst()).absoluteFilePath();
}
