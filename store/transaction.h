#pragma once

#include "store/connection.h"

#include <concepts>

namespace cylidex {

// Runs a group of writes as one transaction: commit() stores them all; leaving
// the scope without commit() (a refusal, or an exception in flight) rolls every
// one of them back. Guards nest: an inner guard joins the outer transaction.
class Transaction
{
public:
    explicit Transaction(Connection &connection);
    // A session's connection (TableSession, or any owner of one): the guard
    // needs only the connection, so it stands below the session.
    template <typename Session>
        requires requires(Session &s) { { s.connection() } -> std::same_as<Connection &>; }
    explicit Transaction(Session &session) : Transaction(session.connection())
    {
    }
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();
    // Ends the transaction at once, writing nothing (a refusal that must not
    // hold the write lock while its message is shown).
    void rollback();

private:
    Connection &m_connection;
    bool m_done = false;
};

} // namespace cylidex
