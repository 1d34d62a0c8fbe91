#pragma once

// A file-browse edit: an edit with a browse button that opens a file-open
// dialog ("打开文件") with the control's file filter.

#include <QString>
#include <QWidget>

class QLineEdit;

namespace ostrevan {

// An MFC-style filter "Name(*.ext)|*.ext|...||" as Qt takes it:
// "Name(*.ext);;...".
QString QtFileFilter(const QString& filter);

class CSpecificBrowseCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CSpecificBrowseCtrl(QWidget* parent = nullptr);

    void SetFilter(const QString& filter) { m_Filter = filter; }
    const QString& Filter() const { return m_Filter; }
    QString text() const;
    void setText(const QString& text);
    QLineEdit* Edit() const { return m_Edit; }

    void OnBrowse();

private:
    QString m_Filter = "All Files (*.*)|*.*||";
    QLineEdit* m_Edit;
};

}  // namespace ostrevan
