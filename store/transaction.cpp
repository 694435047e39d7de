/*
 * Begins a transaction on construction and, unless m_done shows that it was already ended, rolls
 * it back on destruction.
 */
#include "store/transaction.h"

namespace cylidex {

Transaction::Transaction(Connection &connection)
    : m_connection(connection)
{
    m_connection.begin();
}

Transaction::~Transaction()
{
    if (!m_done && m_connection.isOpen())
        m_connection.rollback();
}

void Transaction::commit()
{
    // Set first, so no rollback follows if commit() throws.
    m_done = true;
    m_connection.commit();
}

void Transaction::rollback()
{
    if (m_done)
        return;
    m_done = true;
    if (m_connection.isOpen())
        m_connection.rollback();
}

} // namespace cylidex
