#include "file_dialog_answer.h"

#include <QFileDialog>
#include <QLineEdit>

namespace test {

FileDialogAnswer::FileDialogAnswer(QFileDialog* dialog, std::optional<std::string> file,
                                   std::function<void()> beforeAccept)
{
    QObject::connect(&poll_, &QTimer::timeout, [this, dialog, file, beforeAccept] {
        if (!dialog->isVisible()) {
            open_ = false;
            return;
        }
        if (!open_) {
            open_ = true;
            ++opened_;
        }
        if (!file) {
            dialog->reject();
            return;
        }
        // The dialog's folder model still loading may select another file
        // over the typed name: type again on the next tick until the dialog
        // reads the name back.
        const QString name = QString::fromStdString(*file);
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
        if (dialog->selectedFiles() != QStringList{name})
            return;
        if (beforeAccept)
            beforeAccept();
        static_cast<QDialog*>(dialog)->accept();
    });
    poll_.start(10);
}

}  // namespace test
