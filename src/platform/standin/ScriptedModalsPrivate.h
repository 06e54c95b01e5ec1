#pragma once
// The queues and records behind ScriptedModals.h, shared by the alert and panel stand-ins.

#include "platform/standin/ScriptedModals.h"

#include <deque>

namespace objc::testing {

struct AlertAnswer {
    int position = -1;  // -1: Return, -2: Escape
};

struct PanelAnswer {
    bool choose = false;
    QStringList paths;
};

struct ModalScript {
    std::deque<AlertAnswer> alertAnswers;
    std::deque<PanelAnswer> panelAnswers;
    std::vector<ShownAlert> shownAlerts;
    std::vector<ShownPanel> shownPanels;
};

ModalScript& ModalScriptState();

}  // namespace objc::testing
