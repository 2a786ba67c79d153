#include "run/run.h"
int run(int, char**) { return 1; }
