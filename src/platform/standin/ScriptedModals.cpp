/*
 * Holds the one ModalScript of the process: the Script functions append answers to its queues, and
 * the code that shows panels takes them and adds records through ModalScriptState.
 */
#include "platform/standin/ScriptedModals.h"

#include "platform/standin/ScriptedModalsPrivate.h"

namespace objc::testing {

namespace {
ModalScript& Script() {
    static ModalScript script;
    return script;
}
}  // namespace

ModalScript& ModalScriptState() {
    return Script();
}

void ScriptAlertButton(int position) {
    Script().alertAnswers.push_back({position});
}

void ScriptAlertReturn() {
    Script().alertAnswers.push_back({-1});
}

void ScriptAlertEscape() {
    Script().alertAnswers.push_back({-2});
}

void ScriptPanelCancel() {
    Script().panelAnswers.push_back({false, {}});
}

void ScriptPanelChoose(const QStringList& paths) {
    Script().panelAnswers.push_back({true, paths});
}

const std::vector<ShownAlert>& ShownAlerts() {
    return Script().shownAlerts;
}

const std::vector<ShownPanel>& ShownPanels() {
    return Script().shownPanels;
}

// Assigns in place, so references from ShownAlerts and ShownPanels stay bound and see empty lists.
void ResetModals() {
    Script() = ModalScript();
}

}  // namespace objc::testing
