#include "FormControls.h"

#include <QEvent>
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

}  // namespace

void SelectAllOnClick(QLineEdit* edit)
{
    edit->installEventFilter(new SelectAllFilter(edit));
}

}  // namespace brimvo
