#pragma once
// Brings a database made by an earlier build up to this build's structure:
// rights, indexes, change stamps, the report summaries and the search index,
// on the file and on the server.
#include "dm.h"

// Brings an old structure version up to date (1 -> 2), in one transaction;
// errors roll back silently.
void UpdateDataBase(TDM& dm = DM());
