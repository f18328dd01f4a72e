#pragma once
// Chinese lunar calendar for the Gregorian years 1901 to 2050.
namespace lunar {
// Encoded lunar month and day of a Gregorian date: month*100 + day, negative
// inside a leap month, 0 outside the table.
int LunarDate(int year, int month, int day);
}
