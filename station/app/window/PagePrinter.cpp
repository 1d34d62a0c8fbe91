/*
 * Prints a snapshot of a page widget. Print and PrintDirect both end in PrintCurrentPage, which
 * asks the callback for the page on each call. PrintPreview draws the same snapshot each time the
 * preview asks for pages. All of them use the one m_Printer, so settings chosen in any dialog
 * carry over to later commands.
 */
#include "PagePrinter.h"

#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QWidget>

namespace ostrevan {

PagePrinter::PagePrinter(std::function<QWidget*()> currentPage, QWidget* parent)
    : m_CurrentPage(std::move(currentPage)), m_Parent(parent)
{
    m_Printer.setPageOrientation(QPageLayout::Landscape);  // the pages are wider than tall
}

bool PagePrinter::PrintPicture(QWidget& page, QPrinter& printer)
{
    // The picture is the widget at its on-screen size; the printer's resolution only changes how
    // far it is scaled.
    const QPixmap picture = page.grab();
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const QRect paper = painter.viewport();
    // Takes the largest size inside the viewport that keeps the proportions, anchored top-left: an
    // 800×400 grab on a 2000×1500 viewport is drawn at 2000×1000.
    painter.drawPixmap(QRect(paper.topLeft(), picture.size().scaled(paper.size(), Qt::KeepAspectRatio)), picture);
    return painter.end();
}

bool PagePrinter::Print()
{
    QPrintDialog dialog(&m_Printer, m_Parent);
    if (dialog.exec() != QDialog::Accepted)
        return true;
    return PrintCurrentPage();
}

bool PagePrinter::PrintDirect()
{
    if (m_Printer.outputFormat() != QPrinter::NativeFormat || !m_Printer.outputFileName().isEmpty())
        return Print();
    return PrintCurrentPage();
}

bool PagePrinter::PrintCurrentPage()
{
    QWidget* page = m_CurrentPage();
    // A missing page makes this return false.
    return page != nullptr && PrintPicture(*page, m_Printer);
}

bool PagePrinter::PrintPreview()
{
    QWidget* page = m_CurrentPage();
    // Without a page there is nothing to preview, and this counts as success.
    if (page == nullptr)
        return true;
    QPrintPreviewDialog dialog(&m_Printer, m_Parent);
    if (m_Parent != nullptr)
        dialog.resize(m_Parent->window()->size() * 4 / 5);  // room to read the page
    // The preview's own pages always start; a print from the preview's
    // print button may not.
    bool started = true;
    // The slot gets whichever printer Qt passes, the preview's own or the one the operator prints
    // on. One failed start, on any call, makes the result false.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [page, &started](QPrinter* printer) {
        if (!PrintPicture(*page, *printer))
            started = false;
    });
    // The dialog's own result is ignored; only started decides the return value.
    dialog.exec();
    return started;
}

}  // namespace ostrevan
