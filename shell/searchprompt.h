#pragma once

#include "shell/formhost.h"

#include <QString>
#include <vector>

namespace cylidex {

class Interaction;
class TableSession;

// One member of the search prompt family: the menu item, its table, its texts,
// the status tests on the found row and the form it opens.
struct SearchMember
{
    struct StatusTest
    {
        int ordinal;
        QString word;
        QString message;
        QString title;
    };

    QString menuItem;
    QString table;
    bool stockAndRateFirst; // the delivery member checks that stock and rate have a row
    QString emptyMessage;
    QString emptyTitle; // empty: the application title
    QString promptText;
    QString notFoundTitle;
    std::vector<StatusTest> statusTests;
    FormId target;
};

// The five members: book, dlivery, vconsumer, vbooking, vdelivery.
const std::vector<SearchMember> &searchMembers();
const SearchMember *searchMember(const QString &menuItem);

// Runs one member on the main window's own session: asks for the number, finds
// the record, applies the status tests and shows the target form. Only
// searchNo, message boxes and the form shown come out of it; nothing is
// written. A failure of the data source throws StoreError.
void runSearch(const SearchMember &member, TableSession &session, Interaction &ui, FormHost &host);

// The same command for a number the user chose from a list instead of typing
// it at the prompt: the same checks, messages and form, without the prompt.
void runSearchFor(const SearchMember &member, qint32 number, TableSession &session, Interaction &ui, FormHost &host);

} // namespace cylidex
