/*
 * Runs the search commands of the menu, which differ only in the rows of one table of texts, tests
 * and target forms. Both entry points go through runWith, which calls search and then closes the
 * session. search opens the tables one after another, gets a number from the prompt or the caller,
 * finds the record, applies the status tests and shows the form. It leaves at the first check that
 * fails. The number also goes into the shared hand-off as searchNo.
 */
#include "shell/searchprompt.h"

#include "shell/interaction.h"
#include "store/handoff.h"
#include "store/lookup.h"
#include "store/tablesession.h"
#include "store/values.h"

namespace cylidex {

const std::vector<SearchMember> &searchMembers()
{
    // Built at the first call and kept until the program ends, so pointers into it, as
    // searchMember returns them, stay valid.
    static const std::vector<SearchMember> members{
        {QStringLiteral("book"), QStringLiteral("consumer"), false, QStringLiteral("No consumer exits"), QString(),
         QStringLiteral("Enter the Consumer number"), QStringLiteral("Search"),
         {{col::consumer::cstat, QStringLiteral("Deleted"), QStringLiteral("Consumer already deleted"),
           QStringLiteral("error")}},
         FormId::Booking},
        {QStringLiteral("dlivery"), QStringLiteral("booking"), true, QStringLiteral("No booking exits"), QStringLiteral("Error"),
         QStringLiteral("Enter the booking number"), QStringLiteral("Error"),
         {{col::booking::stat, QStringLiteral("Delivered"), QStringLiteral("Booking already Delivered"),
           QStringLiteral("Error")},
          {col::booking::stat, QStringLiteral("Canceled"), QStringLiteral("Booking already cancled"),
           QStringLiteral("Cancel")}},
         FormId::Delivery},
        {QStringLiteral("vconsumer"), QStringLiteral("consumer"), false, QStringLiteral("No records"), QStringLiteral("Error"),
         QStringLiteral("Enter the Consumer number"), QStringLiteral("Error"),
         {{col::consumer::cstat, QStringLiteral("Deleted"), QStringLiteral("Consumer already deleted"),
           QStringLiteral("error")}},
         FormId::ConsumerV},
        {QStringLiteral("vbooking"), QStringLiteral("booking"), false, QStringLiteral("No records"), QStringLiteral("Error"),
         QStringLiteral("Enter the booking number"), QStringLiteral("Error"),
         {{col::booking::stat, QStringLiteral("Canceled"), QStringLiteral("Booking already canceled"),
           QStringLiteral("Cancel")}},
         FormId::Vbook},
        {QStringLiteral("vdelivery"), QStringLiteral("delivery"), false, QStringLiteral("No delivery exits"), QStringLiteral("Error"),
         QStringLiteral("Enter the delivery number"), QStringLiteral("Error"), {}, FormId::Deliveryv},
    };
    return members;
}

// The name is compared with its case; an unknown menu item gives null, which the caller has to
// test for.
const SearchMember *searchMember(const QString &menuItem)
{
    for (const SearchMember &m : searchMembers())
        if (m.menuItem == menuItem)
            return &m;
    return nullptr;
}

namespace {

// The command's steps up to showing a form or a message; the caller closes the
// session. A number chosen elsewhere (`chosen`) stands for the prompt's answer.
void search(const SearchMember &member, TableSession &session, Interaction &ui, FormHost &host,
            const std::optional<qint32> *chosen)
{
    // Each normal way out of this function leaves one table open, which runWith then closes.
    session.open();
    if (member.stockAndRateFirst) {
        // Whether stock, rate and the command's table hold a row: one statement.
        session.readAhead({Lookup::first(tables::stock), Lookup::first(tables::rate), Lookup::first(*tableByName(member.table))});
        // Stock is tested before rate, so with both tables empty the clerk is sent to the stock
        // form first.
        session.openTable(QStringLiteral("stock"));
        if (session.atEnd()) {
            ui.message(QStringLiteral("No stock"), QStringLiteral("Stock"));
            host.showForm(FormId::Stock);
            return;
        }
        session.closeTable();
        session.openTable(QStringLiteral("rate"));
        if (session.atEnd()) {
            ui.message(QStringLiteral("Price not set"), QStringLiteral("Price"));
            host.showForm(FormId::Vrate);
            return;
        }
        session.closeTable();
    }
    session.openTable(member.table);
    if (session.atEnd()) {
        ui.message(member.emptyMessage, member.emptyTitle);
        return;
    }
    // What was read is not used after the clerk's answer.
    session.forgetReadAhead();
    // Reset first, so that a number from an earlier search does not remain if this one finds
    // nothing to hold.
    HandOff &h = handOff();
    h.searchNo = 0;
    // A number beyond the 32-bit range cannot be held: it is a number with no record.
    const std::optional<qint32> number =
        chosen ? *chosen : roundToInt32(leadingNumber(ui.prompt(member.promptText, QStringLiteral("Search"))));
    // An answer of 3000000000 gives no value: searchNo stays 0, but the quiet return is skipped
    // and the clerk is told that no record was found.
    if (number) {
        h.searchNo = *number;
        if (h.searchNo == 0)
            return; // Cancel, an empty entry or letters: the command ends quietly
    }
    const bool found = number && session.find(numberColumn, h.searchNo);
    if (!found) {
        ui.message(QStringLiteral("No record found"), member.notFoundTitle);
        return;
    }
    // Tested in the order of the list, and the first match ends the command, so at most one
    // message appears.
    for (const SearchMember::StatusTest &test : member.statusTests) {
        if (equalsText(session.get(test.ordinal), test.word)) {
            ui.message(test.message, test.title);
            return;
        }
    }
    host.showFormFor(member.target, h.searchNo);
}

// The command, then the session closed however it ended.
void runWith(const SearchMember &member, TableSession &session, Interaction &ui, FormHost &host,
             const std::optional<qint32> *chosen)
{
    // Failures are passed on after the session is closed; the early returns in search come out
    // below like a full run.
    try {
        search(member, session, ui, host, chosen);
    } catch (...) {
        session.close();
        throw;
    }
    session.closeTable();
    session.close();
}

} // namespace

void runSearch(const SearchMember &member, TableSession &session, Interaction &ui, FormHost &host)
{
    runWith(member, session, ui, host, nullptr);
}

void runSearchFor(const SearchMember &member, qint32 number, TableSession &session, Interaction &ui, FormHost &host)
{
    // A null pointer means "ask the clerk", so the number is wrapped and its address passed; the
    // local outlives the call. A chosen 0 ends quietly, as at the prompt.
    const std::optional<qint32> chosen = number;
    runWith(member, session, ui, host, &chosen);
}

} // namespace cylidex
