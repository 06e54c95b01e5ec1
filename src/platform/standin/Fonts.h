#pragma once
// The toolkit font behind a platform font handle (NSFont), for the code that draws with it.

#include "objc/Runtime.h"

#include <QFont>

namespace objc::standin {

// The default font for nil or a handle that is no font.
QFont QFontFromNSFont(id font);

}  // namespace objc::standin
