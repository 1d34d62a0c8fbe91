#pragma once

// Answers a file dialog each time it opens, as a user would: the file's name
// typed into its name box, or the dialog cancelled when there is no file.
// Counts how often it opened.

#include <QTimer>

#include <functional>
#include <optional>
#include <string>

class QFileDialog;

namespace test {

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

}  // namespace test
