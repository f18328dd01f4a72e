#include "lunar.h"
namespace lunar {
int LunarDate(int, int, int) { return 0; }
}
