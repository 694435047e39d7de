#pragma once

#include "store/lookup.h"
#include "store/tablesession.h"

#include <initializer_list>

namespace cylidex {

// Reads the rows a handler is about to read, in one statement, and lets the
// session answer its reads of them from it until the scope ends: one round
// trip to a server instead of one a row.
class ReadAhead
{
public:
    ReadAhead(TableSession &session, std::initializer_list<Lookup> lookups) : m_session(session) { m_session.readAhead(lookups); }
    ~ReadAhead() { m_session.forgetReadAhead(); }
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

private:
    TableSession &m_session;
};

} // namespace cylidex
