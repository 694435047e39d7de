#include "store/tablereads.h"

namespace cylidex {

QVector<qint64> keysUpTo(Connection &connection, QSqlQuery &query, qint64 lastKey, int limit)
{
    QVector<qint64> out;
    out.reserve(limit);
    connection.exec(query);
    while (query.next()) {
        const qint64 key = query.value(0).toLongLong();
        if (key > lastKey)
            break;
        out << key;
    }
    connection.finish(query);
    return out;
}

} // namespace cylidex
