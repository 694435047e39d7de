#pragma once

#include "shell/formhost.h"
#include "shell/waitnote.h"
#include "store/storeerror.h"

#include <QWidget>
#include <optional>

namespace cylidex {

// Base of every working form. The main window makes the form, runs its load
// step, puts it in a child window and runs its unload step however it closes.
class Form : public QWidget
{
    Q_OBJECT
public:
    explicit Form(FormContext &context, QWidget *parent = nullptr);
    ~Form() override;

    virtual FormId id() const = 0;

    // The load step; a failure of the data source inside it ends the program.
    virtual void Form_Load() {}
    // The unload step: runs once, however the form is closed.
    virtual void Form_Unload() {}

    // The number of the record the form shows, for forms that show one record.
    // A search prompt that succeeds for another number reopens such a form.
    virtual std::optional<qint32> recordNumber() const { return std::nullopt; }
    // Whether a prompt that succeeds for another number reopens this form for it
    // (otherwise the open form is only brought to the front).
    virtual bool reloadsForNewRecord() const { return false; }

    // Whether the form's lists take the room the main window has: its child
    // window then opens as large as its layout asks, within the client area,
    // and can be resized; other forms keep the fixed size of their design.
    virtual bool growsWithWindow() const { return false; }

    // Closes the form; its unload step runs.
    void unload();

    // Runs a handler: a failure of the data source inside it has rolled back its
    // transaction by the time it arrives here; its text is shown and the program
    // ends. A write that waited too long for another counter's lock has rolled
    // back too: the clerk is told so, and the form stays as it was for another
    // press; so does a value no column may hold, which was refused before it
    // was sent; so has one whose clerk gave up the wait (the note's Cancel),
    // with no message. Returns false when the handler failed.
    template <typename F>
    bool run(F &&handler)
    {
        try {
            WaitNote note(ui());
            handler();
            return true;
        } catch (const WaitCancelled &) {
            return false;
        } catch (const BusyError &) {
            showBusy();
            return false;
        } catch (const RefusedValueError &e) {
            showRefused(e.text());
            return false;
        } catch (const StoreError &e) {
            m_context.fatal(e.text());
            return false;
        }
    }

protected:
    FormContext &context() { return m_context; }
    Interaction &ui() { return m_context.ui; }
    FormHost &host() { return m_context.host; }

private:
    void showBusy();
    void showRefused(const QString &text);

    FormContext &m_context;
};

} // namespace cylidex
