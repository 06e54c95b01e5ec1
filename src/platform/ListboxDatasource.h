#pragma once
// An object that describes its own list row: the list's column headers and its cells, in column order.

#include "platform/ListboxColumnData.h"

#include <QStringList>

#include <vector>

class ListboxDatasource {
public:
    virtual ~ListboxDatasource() = default;
    virtual QStringList ListboxColumnHeaders() const = 0;
    virtual std::vector<ListboxColumnData> ListboxColumns() const = 0;
};
