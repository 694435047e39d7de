#pragma once

#include "store/connection.h"

#include <QStringList>

namespace cylidex {

// The indexes behind the consumer search, made by the set-up tool and kept
// current by the database itself; the program only reads them.
//
// SQLite: a contentless FTS5 table `consumer_search` with the trigram
// tokenizer, one row per consumer (its rowid is the consumer's row_id), filled
// and kept by triggers on `consumer`. Its column `body` holds the searched
// texts joined by blanks, case folded; `keyset` holds the pin code and the
// consumer number between marker characters, so that a phrase with the
// markers matches the whole value only. An index on `pin` serves the short
// queries. The letters the tokenizer does not fold as the search does are
// folded by the triggers first, through `consumer_search_stage`.
// PostgreSQL: the pg_trgm and btree_gin extensions, the folding function
// "dbo"."search_fold", a GIN index on the row's block of row identities
// (bucketExpression) together with the trigrams of the same joined texts
// folded, a b-tree index on `pin`, and a GIN index on `pin` together with
// the trigrams (a whole pin code with a name). The block lets a search
// read the matches of the first rows only, block by block in row order,
// instead of every match in the table.
namespace searchindex {

// The SQL expression of the joined searched texts of a consumer row; `prefix`
// names the row ("new.", "old." or "" for the table itself). A word holds no
// blank, so it can never match across two fields.
QString bodyExpression(Backend backend, const QString &prefix = QString());

// The searched texts of a row as the index holds them, case folded (see
// casefold.h): PostgreSQL folds them with a function of the set-up tool's,
// "dbo"."search_fold"; on SQLite the triggers fold what the trigram index
// does not fold itself (ß, the dotted and dotless i, letters its tables lack)
// and the index folds the rest, so the expression is bodyExpression() there.
QString foldedBodyExpression(Backend backend, const QString &prefix = QString());

// PostgreSQL: the block of row identities a row belongs to, as the search
// index holds it: row_id / bucketRows. `prefix` names the row ("c.").
inline constexpr int bucketRows = 16384;
QString bucketExpression(const QString &prefix = QString());
// The keyset text of a row (SQLite only).
QString keysetExpression(const QString &prefix = QString());

// The marker characters around the pin code and the consumer number in keyset.
inline constexpr QChar pinOpen{0x01}, pinClose{0x02}, numberOpen{0x03}, numberClose{0x04};

// Creates whichever search indexes are missing (and fills a new FTS table from
// the rows already there), each in its own transaction, and makes an index
// made for another case folding again. Returns what it made.
QStringList createMissing(Connection &connection);

// After many rows were written at once: merges the FTS index into one
// segment (SQLite: a search then reads each term once instead of once for
// every segment, about twice as fast at a million rows), or moves the GIN
// index's pending entries into the index (PostgreSQL).
void optimize(Connection &connection);

// Empties the FTS table together with the consumer table (SQLite; nothing to
// do on PostgreSQL, whose indexes follow the table).
void emptyWithConsumers(Connection &connection);

} // namespace searchindex
} // namespace cylidex
