#include "file_dialogs.h"

#include <QLineEdit>
#include <QTimer>

namespace brimvo::test {

std::shared_ptr<const FileDialogOpening> AnswerFileDialog(QFileDialog* dialog, std::optional<std::string> path)
{
    auto opening = std::make_shared<FileDialogOpening>();
    auto* poll = new QTimer(dialog);
    QObject::connect(poll, &QTimer::timeout, dialog, [dialog, poll, path, opening] {
        if (!dialog->isVisible())
            return;
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!opening->opened) {
            opening->opened = true;
            opening->name = name->text();
            opening->selected = dialog->selectedFiles();
        }
        if (path) {
            // Typed into the name box, as a user would. The dialog's folder
            // model still loading may select another file over it: type
            // again on the next tick until the dialog reads the name back.
            const QString wanted = QString::fromStdString(*path);
            name->setText(wanted);
            if (dialog->selectedFiles() != QStringList{wanted})
                return;
            poll->deleteLater();
            static_cast<QDialog*>(dialog)->accept();
        } else {
            poll->deleteLater();
            dialog->reject();
        }
    });
    poll->start(10);
    return opening;
}

}  // namespace brimvo::test
