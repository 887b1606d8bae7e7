/*
 * Builds the program's modal message boxes, file dialogs and text prompt, and turns each answer
 * into a plain value for the caller. The const builder methods return a dialog that is set up but
 * not yet shown; the asking methods run it with exec(), read the answer and let the dialog go on
 * return. File filters arrive as one "Name|pattern" string, whose order has to survive the
 * conversion because callers name a filter by its 1-based position.
 */
#include "qt_dialogs.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

std::unique_ptr<QMessageBox> QtDialogs::messageBox(const QString &text, MsgDlgType type) const {
    auto box = std::make_unique<QMessageBox>(parent_);
    // Messages name files, and a file may be named "<b>x.bin": the text is shown as it is.
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    switch (type) {
    case MsgDlgType::Error:
        box->setWindowTitle(QCoreApplication::translate("QtDialogs", "Ошибка"));
        box->setIcon(QMessageBox::Critical);
        box->setStandardButtons(QMessageBox::Ok);
        break;
    case MsgDlgType::Information:
        box->setWindowTitle(QCoreApplication::translate("QtDialogs", "Сообщение"));
        box->setIcon(QMessageBox::Information);
        box->setStandardButtons(QMessageBox::Ok);
        break;
    case MsgDlgType::Confirmation:
        box->setWindowTitle(QCoreApplication::translate("QtDialogs", "Подтверждение"));
        box->setIcon(QMessageBox::Question);
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Enter answers Yes, while Esc or closing the box counts as No.
        box->setDefaultButton(QMessageBox::Yes);
        box->setEscapeButton(QMessageBox::No);
        break;
    }
    return box;
}

MsgDlgResult QtDialogs::MessageDlg(const QString &text, MsgDlgType type) {
    // The temporary box lives to the end of this statement, so it outlasts the blocking exec().
    const int answer = messageBox(text, type)->exec();
    if (type != MsgDlgType::Confirmation)
        return MsgDlgResult::Ok;
    return answer == QMessageBox::Yes ? MsgDlgResult::Yes : MsgDlgResult::No;
}

namespace {

struct NameFilter {
    QString filter; // as the dialog shows it: "Intel Hex (*.hex)"
    QString suffix; // what a name typed without one gets: "hex", or none for "*.*"
};

// The filter comes as "Name|pattern|Name|pattern"; the dialog wants "Name (pattern)".
QList<NameFilter> nameFilters(const QString &filter) {
    // An empty filter splits into one empty part, which makes no pair and so gives an empty list.
    const QStringList parts = filter.split(QLatin1Char('|'));
    QList<NameFilter> filters;
    // Parts are taken in pairs, and a last name without a pattern is dropped: "A|*.a|B" gives one
    // filter.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString &pattern = parts[i + 1];
        const bool anything = pattern == QLatin1String("*.*");
        // Of several patterns ("*.s19 *.srec") the first gives the suffix.
        const QString first = pattern.section(QLatin1Char(' '), 0, 0);
        // "*.s19 *.srec" gives first "*.s19" and suffix "s19". Without the test for "*.*" the
        // suffix would become a literal "*".
        const QString suffix = !anything && first.startsWith(QLatin1String("*.")) ? first.mid(2) : QString();
        // "Plain binary|*.*" becomes "Plain binary (*)": as a wildcard "*.*" wants a dot in the
        // name, and "*" does not.
        filters << NameFilter{QStringLiteral("%1 (%2)").arg(parts[i], anything ? "*" : pattern), suffix};
    }
    return filters;
}

QStringList filterTexts(const QList<NameFilter> &filters) {
    QStringList texts;
    for (const NameFilter &filter : filters)
        texts << filter.filter;
    return texts;
}

} // namespace

std::unique_ptr<QFileDialog> QtDialogs::fileDialog(const QString &filter, int filterIndex) const {
    const QStringList filters = filterTexts(nameFilters(filter));
    auto dialog = std::make_unique<QFileDialog>(parent_);
    // Qt's own dialog, not the desktop's: it speaks Russian like the rest of the program, where a
    // desktop's dialog would follow the session's language.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // A name that does not exist yet is accepted too; ChooseExistingFile narrows this before it
    // shows the dialog.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters(filters);
    // The index is 1-based: 2 selects filters[1]. One out of range leaves the dialog's own initial
    // filter.
    if (filterIndex >= 1 && filterIndex <= filters.size())
        dialog->selectNameFilter(filters[filterIndex - 1]);
    return dialog;
}

// Returns an absolute path, or an empty string when the dialog is cancelled.
QString QtDialogs::ChooseFileName(const QString &filter, int filterIndex) {
    const std::unique_ptr<QFileDialog> dialog = fileDialog(filter, filterIndex);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return {};
    return QFileInfo(dialog->selectedFiles().constFirst()).absoluteFilePath();
}

SaveFileAnswer QtDialogs::ChooseExistingFile(const QString &filter, int filterIndex) {
    const std::unique_ptr<QFileDialog> dialog = fileDialog(filter, filterIndex);
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return {};
    // The position is turned back to 1-based: the second filter is found at 1 and returned as 2. A
    // filter not found gives -1, hence 0.
    const int chosen = static_cast<int>(dialog->nameFilters().indexOf(dialog->selectedNameFilter()));
    return {QFileInfo(dialog->selectedFiles().constFirst()).absoluteFilePath(), chosen + 1};
}

// An empty text that was accepted comes back as an empty string; only cancelling gives nullopt.
std::optional<QString> QtDialogs::AskText(const QString &title, const QString &label, const QString &proposed) {
    bool ok = false;
    const QString text = QInputDialog::getText(parent_, title, label, QLineEdit::Normal, proposed, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

std::unique_ptr<QFileDialog> QtDialogs::saveFileDialog(const QString &filter, int filterIndex,
                                                       const QString &proposedName) const {
    const QList<NameFilter> filters = nameFilters(filter);
    auto dialog = std::make_unique<QFileDialog>(parent_);
    // Qt's own dialog for the same reason as the open dialog's.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // In this mode Qt itself asks before an existing file is accepted, since DontConfirmOverwrite
    // is not set.
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters(filterTexts(filters));
    // The extension follows the format chosen, so that the name says what the file holds.
    QFileDialog *shown = dialog.get();
    // The handler holds its own copy of the filters, as the local list ends with this method while
    // the dialog lives on. With the dialog as context, the connection ends with it.
    QObject::connect(shown, &QFileDialog::filterSelected, shown, [shown, filters](const QString &selected) {
        for (const NameFilter &filter : filters)
            if (filter.filter == selected)
                shown->setDefaultSuffix(filter.suffix);
    });
    if (filterIndex >= 1 && filterIndex <= filters.size()) {
        dialog->selectNameFilter(filters[filterIndex - 1].filter);
        // The signal above reports a filter picked in the dialog, so the suffix for the starting
        // filter is set here.
        dialog->setDefaultSuffix(filters[filterIndex - 1].suffix);
    }
    if (!proposedName.isEmpty())
        dialog->selectFile(proposedName);
    return dialog;
}

SaveFileAnswer QtDialogs::ChooseSaveFileName(const QString &filter, int filterIndex,
                                             const QString &proposedName) {
    const std::unique_ptr<QFileDialog> dialog = saveFileDialog(filter, filterIndex, proposedName);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return {};
    const int chosen = static_cast<int>(dialog->nameFilters().indexOf(dialog->selectedNameFilter()));
    return {QFileInfo(dialog->selectedFiles().constFirst()).absoluteFilePath(), chosen + 1};
}
