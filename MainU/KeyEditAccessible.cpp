/*
 * Qt asks the factory at the end for an interface, and KeyField answers from the line edit as it
 * is at that moment. It keeps no copy of the field's state, so when the mode box changes the echo
 * mode and the read-only flag, the same object changes its answers with them. Two tests decide
 * what is offered: masked() holds back the text, isReadOnly() holds back editing. Caret and
 * selection pass straight through in both modes.
 */
#include "KeyEditAccessible.h"

#include "MainForm.h"

#include <QAccessibleWidget>
#include <QLineEdit>

namespace {

class KeyField : public QAccessibleWidget,
                 public QAccessibleTextInterface,
                 public QAccessibleEditableTextInterface {
public:
    // The role stays the same for the object's life; state() is what tells the digest from the
    // key.
    explicit KeyField(QLineEdit* field) : QAccessibleWidget(field, QAccessible::EditableText) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (field()->isReadOnly())
            state.readOnly = true;
        else
            state.editable = true;
        if (masked())
            state.passwordEdit = true;
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text which) const override
    {
        // A masked value falls through to the base class, which knows nothing of the line edit's
        // text.
        if (which == QAccessible::Value && !masked())
            return field()->text();
        return QAccessibleWidget::text(which);
    }

    void setText(QAccessible::Text which, const QString& text) override
    {
        // QLineEdit::setText() works on a read-only field too, so this check is what keeps a
        // reader from overwriting the digest.
        if (which != QAccessible::Value)
            QAccessibleWidget::setText(which, text);
        else if (!field()->isReadOnly())
            field()->setText(text);
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The casts matter: each base sits at its own address inside the object, and the void
        // pointer must point at the base asked for.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return field()->isReadOnly() ? nullptr : static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The text, which for the key is nothing: its length and the caret's
    // place are all a reader learns of it.
    QString text(int startOffset, int endOffset) const override
    {
        if (masked() || startOffset > endOffset)
            return QString();
        // The end offset is exclusive: 2 and 5 give the three characters at 2, 3 and 4.
        return field()->text().mid(startOffset, endOffset - startOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                             int* end) const override
    {
        // The inherited search works on text(), which is empty for the key although
        // characterCount() is not, so the answer is given before it starts.
        if (masked())
            return nothing(start, end);
        return QAccessibleTextInterface::textBeforeOffset(offset, type, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                            int* end) const override
    {
        if (masked())
            return nothing(start, end);
        return QAccessibleTextInterface::textAfterOffset(offset, type, start, end);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override
    {
        if (masked())
            return nothing(start, end);
        return QAccessibleTextInterface::textAtOffset(offset, type, start, end);
    }
    int characterCount() const override { return static_cast<int>(field()->text().size()); }

    void selection(int index, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        // A line edit has at most one selection, number 0; for any other index, or none selected,
        // both offsets stay 0.
        if (index == 0 && field()->hasSelectedText()) {
            *startOffset = field()->selectionStart();
            *endOffset = field()->selectionEnd();
        }
    }
    int selectionCount() const override { return field()->hasSelectedText() ? 1 : 0; }
    // With room for only one selection, adding one replaces the one already there.
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int index) override
    {
        if (index == 0)
            field()->deselect();
    }
    void setSelection(int index, int startOffset, int endOffset) override
    {
        // QLineEdit wants a length, not an end: 3 to 7 becomes start 3, length 4.
        if (index == 0)
            field()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return field()->cursorPosition(); }
    void setCursorPosition(int position) override { field()->setCursorPosition(position); }

    // The caret's own rectangle, moved along the shown text (the mask's
    // characters for the key) from the caret to the character.
    QRect characterRect(int offset) const override
    {
        const QString shown = field()->displayText();
        if (offset < 0 || offset >= shown.size())
            return QRect();
        const QFontMetrics metrics(field()->font());
        const QRect caret = field()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        // With characters 8 pixels wide and the caret at position 5, x 43, character 2 lies at 43
        // + 16 - 40 = 19. Starting from the caret takes in any scrolling of the field.
        const int x = caret.x() + metrics.horizontalAdvance(shown.left(offset)) -
                      metrics.horizontalAdvance(shown.left(field()->cursorPosition()));
        const QRect rect(x, caret.y(), metrics.horizontalAdvance(shown.at(offset)), caret.height());
        // Accessibility works in screen coordinates, the line edit in its own; offsetAtPoint()
        // converts the other way.
        return QRect(field()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return field()->cursorPositionAt(field()->mapFromGlobal(point));
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        field()->setCursorPosition(endIndex);
        // The field keeps its caret in view, so the start goes last: it wins when the range is
        // wider than the field, and the caret stays there.
        field()->setCursorPosition(startIndex);
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
    }

    // Editing, offered only while the field is not read-only.
    void deleteText(int startOffset, int endOffset) override
    {
        field()->setSelection(startOffset, endOffset - startOffset);
        field()->del();
    }
    void insertText(int offset, const QString& text) override
    {
        field()->setCursorPosition(offset);
        field()->insert(text);
    }
    void replaceText(int startOffset, int endOffset, const QString& text) override
    {
        field()->setSelection(startOffset, endOffset - startOffset);
        // insert() takes the place of the selected text, so no separate deletion is needed.
        field()->insert(text);
    }

private:
    // The constructor accepts only a QLineEdit, so the cast needs no check.
    QLineEdit* field() const { return static_cast<QLineEdit*>(widget()); }
    // Any echo mode but Normal counts as masked, so a mode that shows nothing or shows text only
    // while editing also hides it.
    bool masked() const { return field()->echoMode() != QLineEdit::Normal; }
    static QString nothing(int* start, int* end)
    {
        *start = *end = -1;
        return QString();
    }
};

} // namespace

QAccessibleInterface* KeyEditAccessible(const QString& className, QObject* object)
{
    // All three must match: FileEdit has the same class and parent, and only its name sets it
    // apart. The name must therefore be set before the first request, or Qt makes and keeps its
    // own interface for the field.
    if (className != QLatin1String("QLineEdit") || object->objectName() != QLatin1String("KeyEdit") ||
        !qobject_cast<TMainForm*>(object->parent()))
        return nullptr;
    // Qt takes ownership of what a factory returns and deletes it with the object.
    return new KeyField(static_cast<QLineEdit*>(object));
}
