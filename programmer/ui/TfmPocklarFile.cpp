/*
 * Sets up an empty top-level window with a title and a starting size of 608 by 348.
 */
#include "TfmPocklarFile.h"

namespace brimvo {

TfmPocklarFile::TfmPocklarFile(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("fmPocklarFile"));
    setWindowTitle(QStringLiteral("Pocklar Details..."));
    resize(608, 348);
}

}  // namespace brimvo
