#pragma once

// Answers the window's modal file dialogs as a user would.

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>

namespace brimvo::test {

// What a file dialog offered when it opened: the text of its name box and
// the files Enter would take.
struct FileDialogOpening {
    bool opened = false;
    QString name;
    QStringList selected;
};

// Answers the next modal opening of the dialog: chooses path (typed into the
// name box) or cancels. The result notes what the dialog offered on opening.
std::shared_ptr<const FileDialogOpening> AnswerFileDialog(QFileDialog* dialog, std::optional<std::string> path);

}  // namespace brimvo::test
