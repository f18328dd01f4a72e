#pragma once
#include "checkout_post.h"

class TMemTable;

// One bill line of a document window's line table, as the postings take it.
// A table without the gift column gives ordinary lines.
TPosLine PosLineFromRow(const TMemTable& t, int row);
