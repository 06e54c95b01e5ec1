#pragma once
// The labels and text fields of the settings windows' forms, made alike.

#include <QLabel>
#include <QLineEdit>

namespace FormControls {

// A single-line label, right-aligned so that it ends beside its field.
inline QLabel* RightLabel(const QString& text, const QString& name, int minimumWidth, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setMinimumWidth(minimumWidth);
    return label;
}

// A single-line text field without a length limit.
inline QLineEdit* TextField(const QString& name, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setMinimumHeight(22);
    return field;
}

}  // namespace FormControls
