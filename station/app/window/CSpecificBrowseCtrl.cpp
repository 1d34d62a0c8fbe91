/*
 * Builds the browse control as a line edit with a "..." tool button beside it. The button opens a
 * file-open dialog and puts the picked path into the edit. The control keeps its filter in MFC
 * form and turns it into Qt's form only when the dialog opens.
 */
#include "CSpecificBrowseCtrl.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

namespace ostrevan {

QString QtFileFilter(const QString& filter)
{
    const QStringList parts = filter.split('|');
    QStringList names;
    // The filter is read as description|pattern pairs, and only the descriptions are kept. For
    // "Bin Files(*.bin)|*.bin|All Files(*.*)|*.*||" the split gives 6 parts. Parts 0 and 2 are
    // kept, part 4 is empty and skipped, and the result is "Bin Files(*.bin);;All Files(*.*)".
    for (qsizetype k = 0; k + 1 < parts.size(); k += 2)
        if (!parts[k].isEmpty())
            names << parts[k];
    return names.join(";;");
}

CSpecificBrowseCtrl::CSpecificBrowseCtrl(QWidget* parent) : QWidget(parent), m_Edit(new QLineEdit)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* browse = new QToolButton;
    browse->setText("...");
    connect(browse, &QToolButton::clicked, this, &CSpecificBrowseCtrl::OnBrowse);
    row->addWidget(m_Edit, 1);
    row->addWidget(browse);
    setFocusProxy(m_Edit);
}

QString CSpecificBrowseCtrl::text() const
{
    return m_Edit->text();
}

void CSpecificBrowseCtrl::setText(const QString& text)
{
    m_Edit->setText(text);
}

void CSpecificBrowseCtrl::OnBrowse()
{
    const QString path = QFileDialog::getOpenFileName(this, "打开文件", QString(), QtFileFilter(m_Filter));
    // A cancelled dialog returns an empty path, which leaves the edit's text as it was.
    if (!path.isEmpty())
        m_Edit->setText(path);
}

}  // namespace ostrevan
