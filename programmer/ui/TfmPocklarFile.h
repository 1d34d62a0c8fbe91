#pragma once

// An empty window made at program start and never shown.

#include <QWidget>

namespace brimvo {

class TfmPocklarFile : public QWidget {
    Q_OBJECT
public:
    explicit TfmPocklarFile(QWidget* parent = nullptr);
};

}  // namespace brimvo
