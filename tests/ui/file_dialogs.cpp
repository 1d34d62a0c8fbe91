#include "file_dialogs.h"

#include <QLineEdit>
#include <QTimer>

namespace brimvo::test {

namespace {

// Types the name into the dialog's name box, as a user would; true once the
// dialog reads it back. The dialog's folder model still loading may select
// another file over it, so the caller types again on its next tick.
bool TypeName(QFileDialog* dialog, const std::string& path)
{
    const QString wanted = QString::fromStdString(path);
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(wanted);
    return dialog->selectedFiles() == QStringList{wanted};
}

}  // namespace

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
            opening->folder = dialog->directory().absolutePath();
        }
        if (path) {
            if (!TypeName(dialog, *path))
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
        if (!TypeName(dialog, *file))
            return;
        if (beforeAccept)
            beforeAccept();
        static_cast<QDialog*>(dialog)->accept();
    });
    poll_.start(10);
}

}  // namespace brimvo::test
