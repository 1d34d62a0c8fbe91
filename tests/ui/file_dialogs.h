#pragma once

// Answers the window's modal file dialogs as a user would.

#include <QFileDialog>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brimvo::test {

// What a file dialog offered when it opened: the text of its name box, the
// files Enter would take and the folder it showed.
struct FileDialogOpening {
    bool opened = false;
    QString name;
    QStringList selected;
    QString folder;
};

// Answers the next modal opening of the dialog: chooses path (typed into the
// name box) or cancels. The result notes what the dialog offered on opening.
std::shared_ptr<const FileDialogOpening> AnswerFileDialog(QFileDialog* dialog, std::optional<std::string> path);

// Answers the dialog each time it opens, for as long as it lives: chooses
// file or cancels, and counts how often the dialog opened.
class FileDialogAnswer {
public:
    // beforeAccept runs just before the dialog closes with the file.
    FileDialogAnswer(QFileDialog* dialog, std::optional<std::string> file, std::function<void()> beforeAccept = {});

    int Opened() const { return opened_; }

private:
    QTimer poll_;
    int opened_ = 0;
    bool open_ = false;
};

}  // namespace brimvo::test
