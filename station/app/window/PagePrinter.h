#pragma once

// Print (with the print dialog), direct print (on the printer as it is set)
// and print preview of the view's current page: each printed page is a
// picture of the page as it shows, scaled to fit the paper.

#include <functional>

#include <QPrinter>

class QWidget;

namespace ostrevan {

class PagePrinter {
public:
    // currentPage gives the page to print; dialogs open over parent.
    PagePrinter(std::function<QWidget*()> currentPage, QWidget* parent);

    // The printer every command prints on: the system's default printer in
    // landscape until the print dialog changes it.
    QPrinter& Printer() { return m_Printer; }

    // Each returns false when the printer could not be started; a print
    // dialog that the operator cancels is no failure.
    bool Print();
    // On the printer as it is set; a printer set to print into a file goes
    // through the print dialog, which names the file (and asks before it
    // replaces one).
    bool PrintDirect();
    // The preview dialog, from which the operator may print.
    bool PrintPreview();

    // Paints a picture of page on printer as one sheet; false when the
    // printer cannot be started.
    static bool PrintPicture(QWidget& page, QPrinter& printer);

private:
    bool PrintCurrentPage();

    std::function<QWidget*()> m_CurrentPage;
    QWidget* m_Parent;
    QPrinter m_Printer;
};

}  // namespace ostrevan
