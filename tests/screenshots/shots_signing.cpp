// The signing progress sheet, as the main window shows it while a run works.

#include "Screenshots.h"

#include "signing/SIgningProgressWindow.h"

namespace {

QWidget* ProgressSheet(Screenshots::Context&) {
    auto* sheet = new SIgningProgressWindow();
    sheet->show();
    return sheet;
}

}  // namespace

CVT_SCREENSHOT("signing-progress", ProgressSheet);
