#pragma once
// Opening the shop's database as the settings say: the file with its key, or
// the server of the section "database".

// Opens the program's database with the key of the settings; on failure shows
// the engine's text titled "系统提示" and returns false.
bool ConnectDatabase();
