#include "FormControls.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace brimvo {

namespace {

class SelectAllFilter : public QObject {
public:
    explicit SelectAllFilter(QLineEdit* edit) : QObject(edit), edit_(edit) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == edit_ && event->type() == QEvent::MouseButtonRelease)
            QTimer::singleShot(0, edit_, &QLineEdit::selectAll);
        return QObject::eventFilter(watched, event);
    }

private:
    QLineEdit* edit_;
};

class EmptyNameFilter : public QObject {
public:
    explicit EmptyNameFilter(QFileDialog* dialog) : QObject(dialog), dialog_(dialog) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == dialog_ && event->type() == QEvent::Show) {
            // The list and the detail view share one selection. A name box
            // emptied while the list still selects a file takes that file's
            // name back, and an empty name selects the folder itself: the
            // selection is cleared on both sides of emptying the name.
            auto* list = dialog_->findChild<QAbstractItemView*>(QStringLiteral("listView"));
            auto* name = dialog_->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (list != nullptr && name != nullptr) {
                list->clearSelection();
                name->clear();
                list->clearSelection();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QFileDialog* dialog_;
};

class CompletionHideFilter : public QObject {
public:
    explicit CompletionHideFilter(QFileDialog* dialog) : QObject(dialog), dialog_(dialog) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Return in the name box closes the dialog from inside the completion
        // list's own key handling, which hides the list only once the name
        // box has lost the focus; under X the focus moves later, so the
        // list would stay over the window and eat the next click.
        if (watched == dialog_ && event->type() == QEvent::Hide) {
            for (const QCompleter* completer : dialog_->findChildren<QCompleter*>())
                if (completer->popup()->isVisible())
                    completer->popup()->hide();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QFileDialog* dialog_;
};

}  // namespace

void HideCompletionWithDialog(QFileDialog* dialog)
{
    dialog->installEventFilter(new CompletionHideFilter(dialog));
}

void OpenWithEmptyName(QFileDialog* dialog)
{
    dialog->installEventFilter(new EmptyNameFilter(dialog));
}

void SelectAllOnClick(QLineEdit* edit)
{
    edit->installEventFilter(new SelectAllFilter(edit));
}

void CentreOnScreen(QWidget* box)
{
    const QScreen* screen = box->screen() != nullptr ? box->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    QRect frame = box->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    box->move(frame.topLeft());
}

}  // namespace brimvo
