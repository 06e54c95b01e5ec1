#pragma once
// Test hooks: scripted answers for alerts and panels. Each alert or panel shown takes the next
// answer of its queue and is answered in a later event of the Qt loop, the way a user would answer
// it; with no answer queued it stays open. Every showing is recorded.

#include <QString>
#include <QStringList>

#include <vector>

namespace objc::testing {

struct ShownAlert {
    QString messageText;
    QString informativeText;
    long style = 0;
    QStringList buttons;      // in the order added
    QStringList destructive;  // titles of the buttons marked destructive
    QString defaultButton;    // title of the button that Return presses ("" for none)
    QString escapeButton;     // title of the button that Escape presses ("" for none)
    bool sheet = false;       // shown as a sheet of a window
    bool hasIcon = false;
};

struct ShownPanel {
    bool openPanel = false;
    QString message;
    bool extensionHidden = false;
    bool allowsMultipleSelection = false;
    QStringList nameFilters;  // the dialog's filters made from the allowed types
    bool chooseFolders = false;  // application bundles: folders with the allowed extensions
    bool sheet = false;
    bool refused = false;  // the scripted choice did not close the panel
};

// Alerts: press the button at this position (counted from 0 in the order added), or press Return
// or Escape.
void ScriptAlertButton(int position);
void ScriptAlertReturn();
void ScriptAlertEscape();

// Panels: Cancel, or choose these paths (absolute; several only where the panel allows it).
void ScriptPanelCancel();
void ScriptPanelChoose(const QStringList& paths);

const std::vector<ShownAlert>& ShownAlerts();
const std::vector<ShownPanel>& ShownPanels();
// Empties the queues and the records.
void ResetModals();

}  // namespace objc::testing
