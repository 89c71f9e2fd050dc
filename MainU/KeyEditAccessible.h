// What screen readers are told about KeyEdit, the key field in RC4 mode and
// the digest field in MD5 mode.
//
// Qt calls every line edit editable, read-only ones too (it adds a read-only
// state beside the editable one), so a reader announces the digest as a field
// to type into. KeyEdit gets an interface of its own instead, over the line
// edit's public API: editable exactly when it is not read-only, with the
// editing part of the interface only then; the key never readable, the digest
// readable and selectable.
#pragma once

#include <QAccessibleInterface>
#include <QString>

class QObject;

// The factory for QAccessible::installFactory(): KeyEdit's interface, made
// for a line edit named KeyEdit on the main window; nothing for any other
// object, which keeps Qt's own.
QAccessibleInterface* KeyEditAccessible(const QString& className, QObject* object);
